// Printing and the PDF: the page arithmetic, the PDF's bytes and its name, and both exports end to
// end with a synthetic off-screen frame (a file printer stands in for the print dialog).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/viewmessage.h"
#include "jpeg_decode.h"
#include "main/layout.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/column.h"
#include "render/print.h"
#include "render/record.h"

namespace fs = std::filesystem;

namespace {

// Each byte becomes one char, zeros included, so a position found in the string is also a byte
// offset in the vector.
std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The shell returns a non-zero status when the command does not exist, so a missing qpdf skips its
// checks and does not fail them.
bool HaveQpdf() { return std::system("qpdf --version > /dev/null 2>&1") == 0; }

// qpdf's verdict on the file: 0 when it finds nothing wrong.
int QpdfCheck(const fs::path& p) { return std::system(("qpdf --check '" + p.string() + "' > /dev/null 2>&1").c_str()); }

// Red top-left, green top-right, blue bottom-left, white bottom-right; bottom-up B, G, R rows.
uint32_t Quadrant(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The middle column and row belong to the right and bottom halves: with w = 64, x = 31 is left
    // and x = 32 is right. y counts from the top.
    bool right = x >= w / 2, bottom = y >= h / 2;
    return !bottom ? (right ? 0x00FF00 : 0xFF0000) : (right ? 0xFFFFFF : 0x0000FF);
}

// The caller owns the buffer. It comes from plat::AllocateAligned and has to go back through
// plat::FreeAligned.
uint8_t* QuadrantFrame(int32_t w, int32_t h) {
    uint32_t stride = PaddedRowBytes(w);
    auto* px = static_cast<uint8_t*>(plat::AllocateAligned(size_t{stride} * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t c = Quadrant(x, y, w, h);
            // Picture row y is stored h - 1 - y rows into the buffer. For 64 x 32 the stride is
            // 192, so the top row starts at 31 * 192 = 5952.
            uint8_t* p = px + size_t{stride} * (h - 1 - y) + 3 * x;
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    return px;
}

// Compares each 8-bit channel by itself, to leave room for JPEG loss. 0xFF0000 and 0xF50800 differ
// by 10 and 8 and are near; 0xF20000 is 13 away in red and is not.
bool Near(uint32_t a, uint32_t b, int32_t tolerance = 12) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int32_t((a >> s) & 0xFF) - int32_t((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

// A positive quality is a resolution capped at 300, so 72 stays and 1200 becomes 300. The codes -1
// to -4 are looked up instead, and 0 or an unknown code such as -5 falls back to 300.
TEST(PrintLayoutTest, ResolutionCodes) {
    struct {
        int32_t quality, e;
    } cases[] = {{0, 300}, {72, 72}, {300, 300}, {600, 300}, {1200, 300}, {-1, 75}, {-2, 150}, {-3, 300}, {-4, 600}, {-5, 300}};
    for (auto c : cases) EXPECT_EQ(PrintResolution(c.quality), c.e) << c.quality;
}

TEST(PrintLayoutTest, FramingFittingAndPlacement) {
    // An A4 sheet at 300 dpi with a printable area inset by 40 and 54 pixels.
    plat::PrinterPage a4;
    a4.quality = 300;
    a4.dpix = a4.dpiy = 300;
    a4.pagewidth = 2480, a4.pageheight = 3508;
    a4.printwidth = 2400, a4.printheight = 3400;
    a4.offsetx = 40, a4.offsety = 54;
    // dpi and printwidth replace the A4 values. framew and frameh are the pixels rendered, dw and
    // dh the printer dots covered: at quality -4 the frame doubles to 4480 x 6400 but still covers
    // 2240 x 3200 dots at 300 dpi. A fitted zoom is the view's zoom times frame size over view
    // size, 2240 / 640 = 3.5 in portrait. In the last case 2240 pixels at 300 dpi need 4480 dots
    // at 600; only 4000 fit, so the height shrinks with it, 6400 * 4000 / 4480 = 5714.
    struct Case {
        const char* name;
        int32_t mode, quality;
        bool landscape;
        int32_t dpi, printwidth;
        float zoom;
        int32_t framew, frameh, dw, dh;
    } cases[] = {
        {"640 x 480 fitted, portrait at 300", 0, 300, false, 300, 2400, 3.5f * 2, 2240, 3200, 2240, 3200},
        {"high quality renders at 600", 0, -4, false, 300, 2400, 7.0f * 2, 4480, 6400, 2240, 3200},
        {"fixed framing at 600 keeps zoom 8", 1, -4, false, 300, 2400, 8, 4480, 6400, 2240, 3200},
        {"a positive 600 renders at 300", 0, 600, false, 300, 2400, 3.5f * 2, 2240, 3200, 2240, 3200},
        {"landscape fits the height", 0, 300, true, 300, 3400, float(2240.0 / 480 * 2), 3200, 2240, 3200, 2240},
        {"wider than the printable area: both shrink", 0, 300, false, 600, 4000, 3.5f * 2, 2240, 3200, 4000, 5714},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, so no case inherits another's changes and a4 is still the plain sheet after the
        // loop.
        plat::PrinterPage page = a4;
        page.quality = c.quality;
        page.landscape = c.landscape;
        page.dpix = page.dpiy = c.dpi;
        page.printwidth = c.printwidth;
        // High enough that the width decides the size in portrait: the tallest result, 5714, stays
        // below 6000.
        page.printheight = c.landscape ? 2400 : 6000;
        // The view is 640 x 480 at zoom 2 and position (10, -5). Mode 0 takes these over; mode 1
        // ignores them and uses zoom 8 at (0, 0).
        PrintLayout l = PlanPrint(c.mode, page, 640, 480, 2, 10, -5);
        EXPECT_FLOAT_EQ(l.zoom, c.zoom);
        EXPECT_EQ(l.framew, c.framew);
        EXPECT_EQ(l.frameh, c.frameh);
        EXPECT_EQ(l.dw, c.dw);
        EXPECT_EQ(l.dh, c.dh);
        EXPECT_EQ(l.x, c.mode == 1 ? 0.f : 10.f);
        EXPECT_EQ(l.y, c.mode == 1 ? 0.f : -5.f);
        // The image is centred on the whole sheet, but left is measured from the printable area,
        // hence the subtracted offset. The cast cuts towards zero, which matters once the image is
        // wider than the sheet: (2480 - 4000) * 0.5 + 0.5 - 40 = -799.5 gives -799.
        EXPECT_EQ(l.left, static_cast<int32_t>((page.pagewidth - l.dw) * 0.5 + 0.5 - page.offsetx));
    }
    PrintLayout l = PlanPrint(0, a4, 640, 480, 2, 0, 0);
    // (2480 - 2240) / 2 = 120 from the sheet's edge, less the offset of 40. The top is (3508 -
    // 3200) / 2 = 154 less 54.
    EXPECT_EQ(l.left, 80);
    EXPECT_EQ(l.top, 100);
    // 300 dots per inch divided by 0.0254 metres per inch is 11811.02.
    EXPECT_EQ(l.pixelspermetre, 11811);
}

TEST(PdfTest, LayoutOffsetsAndQpdf) {
    uint8_t* px = QuadrantFrame(64, 32);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpegImage(px, 64, 32, 90, &jpeg));
    plat::FreeAligned(px);
    // The page size is passed separately from the JPEG: the page and the image matrix below follow
    // 2240 x 3200, although the picture is 64 x 32.
    std::vector<uint8_t> pdf = BuildPdf(jpeg.data(), jpeg.size(), 2240, 3200);
    std::string s = Text(pdf);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(s.rfind("%PDF-1.3\n", 0), 0u);
    EXPECT_NE(s.find("/MediaBox [ 0 0 2240 3200 ]"), std::string::npos);
    // The 33 bytes are the 32 characters from q to Q and the newline before endstream. Other page
    // sizes with more or fewer digits change this length.
    EXPECT_NE(s.find("<< /Length 33 >>\nstream\nq 2240 0 0 3200 0 0 cm /Im0 Do Q\nendstream\n"), std::string::npos);
    EXPECT_NE(s.find("/Length " + std::to_string(jpeg.size()) + "\n/Filter /DCTDecode"), std::string::npos);
    // Every cross-reference entry points at its object, startxref at the word xref.
    size_t xref = s.rfind("xref\n0 7\n");
    ASSERT_NE(xref, std::string::npos);
    for (int i = 1; i <= 6; ++i) {
        // The two heading lines take 5 + 4 = 9 bytes and each entry 20. Entry 0 is no object of
        // the file, so object 1 has its entry at xref + 29.
        size_t entry = xref + 9 + 20 * i;
        long offset = std::strtol(s.substr(entry, 10).c_str(), nullptr, 10);
        // Eight characters cover "1 0 obj" and its newline, which holds as long as object numbers
        // have one digit.
        EXPECT_EQ(s.compare(offset, 8, std::to_string(i) + " 0 obj\n"), 0) << i;
        // Ten digits of offset and these ten characters make up the fixed 20-byte entry; a reader
        // finds entries by multiplying, so no byte may be missing.
        EXPECT_EQ(s.substr(entry + 10, 10), " 00000 n \n");
    }
    size_t startxref = s.rfind("startxref\n");
    EXPECT_EQ(std::strtol(s.c_str() + startxref + 10, nullptr, 10), static_cast<long>(xref));
    EXPECT_EQ(s.substr(s.size() - 6), "%%EOF\n");
    // The byte checks above have already run by now, so a skip loses just the outside check.
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    fs::path file = fs::temp_directory_path() / ("revaruz_pdf_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".pdf");
    ASSERT_EQ(WriteWholeFile(pdf.data(), pdf.size(), file.c_str()), 1);
    EXPECT_EQ(QpdfCheck(file), 0);
    fs::remove(file);
}

TEST(PdfTest, FileNames) {
    // A given name wins over the scene's path. It gets ".pdf" unless it already ends so in either
    // case, and a bare ".pdf" counts as a name without an extension. Without a name the scene's
    // last three characters are replaced, or ".pdf" is added when the path is too short, as with
    // "ab".
    struct Case {
        const char* name;
        const char* scene;
        const char* file;  // null: refused
    } cases[] = {
        {"scene", "", "scene.pdf"},
        {"Out.PDF", "/home/u/x.raz", "Out.PDF"},
        {".pdf", "", ".pdf.pdf"},
        {"a.pdf.txt", "", "a.pdf.txt.pdf"},
        {"", "dir/demo.raz", "dir/demo.pdf"},
        {"", "/work/demo.duz", "/work/demo.pdf"},
        {"", "/work/a.b/scene", "/work/a.b/scpdf"},  // the last three characters, whatever they are
        {"", "/work/x.txt.pdf", "/work/x.txt.pdf.pdf"},  // never the scene's own file
        {"", "ab", "ab.pdf"},
        {"", "", "RevAruz.pdf"},
        {"", "<Clipboard scene>", "RevAruz.pdf"},
        {"../up", "", nullptr},
        {"/etc/x", "", nullptr},
        {"dir\\x", "", nullptr},
        {"line\nbreak", "", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        bool ok = PdfFileName(c.name, c.scene, &out);
        // Refusal shows in the return value; the name is compared only for accepted cases.
        EXPECT_EQ(ok, c.file != nullptr) << c.name << " | " << c.scene;
        if (c.file) {
            EXPECT_EQ(out, c.file) << c.name << " | " << c.scene;
        }
    }
    std::string out;
    EXPECT_FALSE(PdfFileName(std::string(508, 'n').c_str(), "", &out));  // 512 with ".pdf"
    // 507 characters and ".pdf" make 511, the longest name accepted.
    EXPECT_TRUE(PdfFileName(std::string(507, 'n').c_str(), "", &out));
    EXPECT_EQ(out.size(), 511u);
    // A null name is handled like an empty one: the scene decides, and without a scene the default
    // name is used.
    EXPECT_TRUE(PdfFileName(nullptr, "", &out));
    EXPECT_EQ(out, "RevAruz.pdf");
    // 1 + 506 + 4 = 511 characters, and swapping "raz" for "pdf" keeps the length. One more is
    // refused below, so the limit also covers names taken from the scene.
    EXPECT_TRUE(PdfFileName(nullptr, "/" + std::string(506, 'n') + ".raz", &out));
    EXPECT_EQ(out.size(), 511u);
    EXPECT_FALSE(PdfFileName(nullptr, "/" + std::string(507, 'n') + ".raz", &out));
}

// Runs each export in a folder of its own, with a synthetic frame and a recorder for the viewer.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("revaruz_export_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left, so that a file found later was
        // written by this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The exports are given relative names, which therefore land in this folder.
        fs::current_path(dir);
        // A copy of all the hooks, taken before they are replaced; TearDown puts it back for the
        // tests that follow.
        saved = printing;
        opened.clear();
        frames.clear();
        // The lambda captures nothing and reaches the recorder through the static vector. It
        // returns a new buffer on each call.
        printing.offscreenframe = [](int32_t w, int32_t h, float zoom, float x, float y) {
            frames.push_back({w, h, zoom, x, y});
            return QuadrantFrame(w, h);
        };
        printing.openfile = [](const char* path) {
            opened.push_back(path);
            return true;
        };
        shell.scenepath.clear();
    }
    void TearDown() override {
        printing = saved;
        // The process leaves the folder before it is deleted; otherwise its current folder would
        // no longer exist.
        fs::current_path(old);
        fs::remove_all(dir);
    }
    struct FrameAsked {
        int32_t w, h;
        float zoom, x, y;
    };
    fs::path old, dir;
    PrintState saved;
    // Static members outlive a single test, which is why SetUp empties both vectors.
    static inline std::vector<std::string> opened;
    static inline std::vector<FrameAsked> frames;
};

TEST_F(ExportTest, PdfHoldsTheFixedFrameAndIsOpened) {
    EXPECT_EQ(ExportPdf("scene"), 0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].w, 2240);
    EXPECT_EQ(frames[0].h, 3200);
    EXPECT_EQ(frames[0].zoom, 8);
    EXPECT_EQ(frames[0].x, 0);
    ASSERT_TRUE(fs::exists(dir / "scene.pdf"));
    EXPECT_EQ(opened, std::vector<std::string>{"scene.pdf"});
    std::vector<uint8_t> pdf = Slurp(dir / "scene.pdf");
    std::string s = Text(pdf);
    // The JPEG's bytes begin right after this text, so the index is moved past it below.
    size_t image = s.find("/Filter /DCTDecode\n>>\nstream\n");
    ASSERT_NE(image, std::string::npos);
    image += std::strlen("/Filter /DCTDecode\n>>\nstream\n");
    // The image is the last object before the cross-reference table. Searching from the end for
    // the whole sequence avoids a chance match inside the compressed bytes.
    size_t end = s.rfind("\nendstream\nendobj\nxref");
    ASSERT_NE(end, std::string::npos);
    DecodedJpeg j = DecodeJpeg(pdf.data() + image, end - image);
    ASSERT_EQ(j.w, 2240);
    ASSERT_EQ(j.h, 3200);
    // One point in each quadrant, well away from the borders at x = 1120 and y = 1600 where JPEG
    // blurs the colours.
    for (auto [x, y] : {std::pair{500, 700}, std::pair{1700, 700}, std::pair{500, 2500}, std::pair{1700, 2500}})
        EXPECT_TRUE(Near(j.At(x, y), Quadrant(x, y, 2240, 3200))) << x << "," << y << " " << std::hex << j.At(x, y);
    if (HaveQpdf()) {
        EXPECT_EQ(QpdfCheck(dir / "scene.pdf"), 0);
    }
}

TEST_F(ExportTest, RefusedNamesAndMissingFramesWriteNothing) {
    // ExportPdf returned 0 for the successful export too, so the result says nothing here; the
    // frames, files and opened paths are what count.
    EXPECT_EQ(ExportPdf("../escape"), 0);
    EXPECT_TRUE(frames.empty());  // refused before anything is drawn
    printing.offscreenframe = nullptr;
    EXPECT_EQ(ExportPdf("nothing"), 0);
    EXPECT_FALSE(fs::exists(dir / "nothing.pdf"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.pdf"));
    EXPECT_TRUE(opened.empty());
    // Without a name, beside the scene's file.
    printing = saved;
    // This hook does not record its calls. It is needed because restoring the saved hooks also
    // dropped the one from SetUp.
    printing.offscreenframe = [](int32_t w, int32_t h, float, float, float) { return QuadrantFrame(w, h); };
    printing.openfile = [](const char* path) {
        opened.push_back(path);
        return true;
    };
    shell.scenepath = (dir / "demo.raz").string();
    ExportPdf(nullptr);
    EXPECT_TRUE(fs::exists(dir / "demo.pdf"));
    shell.scenepath.clear();
}

TEST_F(ExportTest, PrintGoesToTheChosenPrinter) {
    // Takes the dialog's place: the file printer fills in the page and its job is handed to
    // PrintScene.
    printing.chooseprinter = [](plat::UiWindow, plat::PrinterPage* page) {
        return plat::FilePrinter("printed.pdf", false, 300, page);
    };
    EXPECT_EQ(PrintScene(1), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].w, 2240);
    EXPECT_EQ(frames[0].h, 3200);
    EXPECT_EQ(frames[0].zoom, 8);
    ASSERT_TRUE(fs::exists(dir / "printed.pdf"));
    EXPECT_GT(fs::file_size(dir / "printed.pdf"), 1000u);
    if (HaveQpdf()) {
        EXPECT_EQ(QpdfCheck(dir / "printed.pdf"), 0);
    }
    // Landscape gives the wide frame.
    printing.chooseprinter = [](plat::UiWindow, plat::PrinterPage* page) {
        return plat::FilePrinter("wide.pdf", true, 300, page);
    };
    EXPECT_EQ(PrintScene(1), 1);
    // The vector was not cleared after the first print, so the landscape frame is the second
    // entry.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].w, 3200);
    EXPECT_EQ(frames[1].h, 2240);
    // A cancelled dialog prints nothing; a frame that cannot be drawn neither.
    printing.chooseprinter = [](plat::UiWindow, plat::PrinterPage*) -> plat::PrintJob* { return nullptr; };
    // A null job means cancelled. The unchanged frame count shows that nothing was drawn for it.
    EXPECT_EQ(PrintScene(0), 0);
    EXPECT_EQ(frames.size(), 2u);
    printing.chooseprinter = [](plat::UiWindow, plat::PrinterPage* page) {
        return plat::FilePrinter("blank.pdf", false, 300, page);
    };
    printing.offscreenframe = nullptr;
    EXPECT_EQ(PrintScene(0), 0);
}

// The print quality the printer is set to decides the frame's resolution: a quality code as its
// table says, dots per inch up to 300.
TEST_F(ExportTest, ThePrintQualitySetsTheFramesResolution) {
    // Sizes scale from 2240 x 3200 at 300 dpi: at 75 dpi, 2240 * 75 / 300 = 560 and 3200 * 75 /
    // 300 = 800. A plain 600 is capped at 300, unlike the high quality code.
    struct {
        int32_t quality, framew, frameh;
    } cases[] = {{plat::kQualityDraft, 560, 800},   {plat::kQualityLow, 1120, 1600}, {plat::kQualityMedium, 2240, 3200},
                 {plat::kQualityHigh, 4480, 6400}, {600, 2240, 3200},               {150, 1120, 1600}};
    // Static so that the lambda without captures can read it; each round sets it before printing.
    static int32_t quality = 0;
    printing.chooseprinter = [](plat::UiWindow, plat::PrinterPage* page) {
        return plat::FilePrinter("quality.pdf", false, quality, page);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        quality = c.quality;
        frames.clear();
        // Without this, the file of the round before could satisfy the size check.
        fs::remove(dir / "quality.pdf");
        ASSERT_EQ(PrintScene(1), 1);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].w, c.framew);
        EXPECT_EQ(frames[0].h, c.frameh);
        EXPECT_EQ(frames[0].zoom, 8);  // the fixed framing keeps its zoom at every resolution
        EXPECT_GT(fs::file_size(dir / "quality.pdf"), 1000u);
    }
}

// The print dialog comes first: "Printing..." and the busy cursor only once a printer is chosen,
// and a cancelled dialog leaves the view as it was, without "Printing...done.".
TEST_F(ExportTest, PrintingIsShownOnlyAfterThePrintDialog) {
    struct Seen {
        bool message;
        std::string text;
        int32_t busy;
    };
    // Snapshots taken at the two moments that matter, when the dialog opens and when the frame is
    // drawn. Looking after PrintScene returns would miss the passing message.
    static std::vector<Seen> atdialog, atframe;
    atdialog.clear(), atframe.clear();
    static bool choose = false;
    // The return type is written out because the two branches yield a job pointer and nullptr.
    printing.chooseprinter = [](plat::UiWindow, plat::PrinterPage* page) -> plat::PrintJob* {
        atdialog.push_back({app.hasviewmessage, app.viewmessage, mainwnd.busy});
        return choose ? plat::FilePrinter("chosen.pdf", false, 75, page) : nullptr;
    };
    printing.offscreenframe = [](int32_t w, int32_t h, float, float, float) {
        atframe.push_back({app.hasviewmessage, app.viewmessage, mainwnd.busy});
        return QuadrantFrame(w, h);
    };
    // Compared against the starting value, since the busy count is shared and need not be zero
    // here.
    const int32_t busy = mainwnd.busy;
    SetViewMessage("Graphics disabled: Server mode.");
    choose = false;
    EXPECT_EQ(PrintScene(0), 0);
    ASSERT_EQ(atdialog.size(), 1u);
    EXPECT_EQ(atdialog[0].text, "Graphics disabled: Server mode.");
    EXPECT_EQ(atdialog[0].busy, busy);
    EXPECT_TRUE(atframe.empty());
    EXPECT_TRUE(app.hasviewmessage);
    EXPECT_EQ(app.viewmessage, "Graphics disabled: Server mode.");
    choose = true;
    EXPECT_EQ(PrintScene(0), 1);
    ASSERT_EQ(atdialog.size(), 2u);
    EXPECT_EQ(atdialog[1].text, "Graphics disabled: Server mode.");
    EXPECT_EQ(atdialog[1].busy, busy);
    ASSERT_EQ(atframe.size(), 1u);
    EXPECT_EQ(atframe[0].text, "Printing...");
    // One level deeper while drawing; the last check shows that the level is given back.
    EXPECT_EQ(atframe[0].busy, busy + 1);
    EXPECT_FALSE(app.hasviewmessage);  // "Printing...done.", then no message
    EXPECT_EQ(mainwnd.busy, busy);
}

}  // namespace
