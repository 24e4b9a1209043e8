/*
 * Draws one off-screen frame of the scene and either hands it to a print job or wraps it as a JPEG
 * in a one-page PDF file. For printing, the dialog fills in the page data, PlanPrint turns them
 * into frame size, zoom and placement, and the drawn pixels go to the printer. The PDF route skips
 * the planning: it settles the file name, draws at a fixed size and builds the file in memory
 * before writing it. Both routes reach the drawing through the replaceable functions in
 * `printing`, and both lean on scope objects, so each early return still frees the pixels,
 * restores the cursor and resumes the physics.
 */
#include "render/print.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "editor/viewmessage.h"
#include "engine/pause.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/shell.h"
#include "platform/column.h"
#include "render/record.h"
#include "save/files.h"

PrintState printing;

namespace {

constexpr int32_t kPdfJpegQuality = 90;

// The physics is held for the whole operation, the print dialog included, and resumes at its end
// when it ran before.
struct PhysicsHeld {
    int32_t wasrunning;
    PhysicsHeld() : wasrunning(PausePhysics(0)) {}
    ~PhysicsHeld() { ResumeAfterEdit(wasrunning); }
    // A copy would resume the physics twice, so copying is ruled out.
    PhysicsHeld(const PhysicsHeld&) = delete;
    PhysicsHeld& operator=(const PhysicsHeld&) = delete;
};

// While the frame is drawn the view says so and the cursor is busy; both come back, whatever
// happens in between.
struct PrintingShown {
    // Declared after PhysicsHeld in both callers, so it is destroyed first: the cursor and message
    // are back before the physics resumes.
    PrintingShown() {
        SetViewMessage("Printing...");
        SetBusyCursor(1);
    }
    ~PrintingShown() {
        SetBusyCursor(0);
        SetViewMessage("Printing...done.");
        ClearViewMessage();
    }
    PrintingShown(const PrintingShown&) = delete;
    PrintingShown& operator=(const PrintingShown&) = delete;
};

// The off-screen frame's pixels, freed when it goes.
struct FramePixels {
    uint8_t* pixels = nullptr;
    FramePixels(int32_t w, int32_t h, float zoom, float x, float y)
        : pixels(printing.offscreenframe ? printing.offscreenframe(w, h, zoom, x, y) : nullptr) {}
    ~FramePixels() { plat::FreeAligned(pixels); }
    FramePixels(const FramePixels&) = delete;
    FramePixels& operator=(const FramePixels&) = delete;
};

// The numbers are passed as long, so formats must use %ld. One call yields at most 159 characters;
// snprintf returns the untruncated length, hence the min, and longer text has to be split over
// several calls.
void Append(std::vector<uint8_t>& out, const char* format, long a = 0, long b = 0, long c = 0) {
    char text[160];
    int n = std::snprintf(text, sizeof text, format, a, b, c);
    if (n > 0) out.insert(out.end(), text, text + std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

bool EndsWithPdf(const std::string& s) {
    // At least one character must precede the extension, so ".pdf" alone does not count, while
    // "A.PDF" does.
    if (s.size() < 5) return false;
    std::string tail = s.substr(s.size() - 4);
    for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".pdf";
}

}  // namespace

int32_t PrintResolution(int32_t quality) {
    // A resolution given as a number is capped, so 600 yields 300; the code -4 is the one way to
    // reach 600.
    if (quality > 0) return std::min(quality, 300);
    switch (quality) {
        case -1: return 75;
        case -2: return 150;
        case -4: return 600;
        default: return 300;
    }
}

PrintLayout PlanPrint(int32_t mode, const plat::PrinterPage& page, int32_t viewwidth, int32_t viewheight, float zoom,
                      float x, float y) {
    PrintLayout l{};
    l.e = PrintResolution(page.quality);
    l.pagew = page.landscape ? kPageHeight : kPageWidth;
    l.pageh = page.landscape ? kPageWidth : kPageHeight;
    if (mode == 1) {
        l.zoom = 8, l.x = 0, l.y = 0;
    } else {
        // The scale fits the width first and falls back to the height. A 1000 x 2000 view on the
        // 2240 x 3200 page gives 2.24, but 2000 * 2.24 = 4480 is too tall, so it becomes 3200 /
        // 2000 = 1.6. A view without a size keeps 1.
        double s = 1;
        if (viewwidth > 0 && viewheight > 0) {
            s = static_cast<double>(l.pagew) / viewwidth;
            if (viewheight * s > l.pageh) s = static_cast<double>(l.pageh) / viewheight;
        }
        l.zoom = static_cast<float>(static_cast<double>(zoom) * s * l.e / 300);
        l.x = x, l.y = y;
    }
    l.framew = static_cast<int32_t>(l.pagew * static_cast<double>(l.e) / 300 + 0.5);
    l.frameh = static_cast<int32_t>(l.pageh * static_cast<double>(l.e) / 300 + 0.5);
    l.pixelspermetre = static_cast<int32_t>(l.e * 100 / 2.54 + 0.5);
    // Converts frame pixels to printer dots, each axis by its own resolution: 2240 pixels at e =
    // 300 on a 600 dpi printer become 4480.
    double dw = static_cast<int32_t>(static_cast<double>(l.framew) * page.dpix / l.e + 0.5);
    double dh = static_cast<int32_t>(static_cast<double>(l.frameh) * page.dpiy / l.e + 0.5);
    // Both sides are divided by the same factor, which keeps the proportions: 4480 x 6400 with a
    // printwidth of 4200 becomes 4200 x 6000. The height test below can only shrink further, so
    // the width still fits after it. A limit of 0 is not applied.
    if (page.printwidth > 0 && dw > page.printwidth) {
        double f = dw / page.printwidth;
        dw = static_cast<int32_t>(dw / f + 0.5), dh = static_cast<int32_t>(dh / f + 0.5);
    }
    if (page.printheight > 0 && dh > page.printheight) {
        double f = dh / page.printheight;
        dw = static_cast<int32_t>(dw / f + 0.5), dh = static_cast<int32_t>(dh / f + 0.5);
    }
    l.dw = static_cast<int32_t>(dw);
    l.dh = static_cast<int32_t>(dh);
    // Centred on the whole sheet, then shifted, because positions count from the printable area's
    // corner: (4960 - 4200) / 2 = 380, less an offset of 100, gives 280.
    l.left = static_cast<int32_t>((page.pagewidth - l.dw) * 0.5 + 0.5 - page.offsetx);
    l.top = static_cast<int32_t>((page.pageheight - l.dh) * 0.5 + 0.5 - page.offsety);
    return l;
}

std::vector<uint8_t> BuildPdf(const uint8_t* jpeg, size_t length, int32_t width, int32_t height) {
    std::vector<uint8_t> out;
    out.reserve(length + 1024);
    // Indexed by object number; entry 0 stays unused because the table's first line is written
    // literally. Each offset must be taken just before its object is appended, so object 1 starts
    // at 9, right after the header.
    long offsets[7] = {};
    char content[96];
    // Built ahead of object 5, whose /Length needs its byte count. The matrix stretches the unit
    // square of the image over the whole MediaBox.
    std::snprintf(content, sizeof content, "q %d 0 0 %d 0 0 cm /Im0 Do Q\n", width, height);
    Append(out, "%%PDF-1.3\n");
    offsets[1] = static_cast<long>(out.size());
    Append(out, "1 0 obj\n<< /Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n");
    offsets[2] = static_cast<long>(out.size());
    Append(out, "2 0 obj\n<< /Type /Pages\n/Kids [3 0 R]\n/Count 1\n>>\nendobj\n");
    offsets[3] = static_cast<long>(out.size());
    Append(out, "3 0 obj\n<< /Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 %ld %ld ]\n/Resources 4 0 R\n/Contents 5 0 R\n>>\nendobj\n",
           width, height);
    offsets[4] = static_cast<long>(out.size());
    Append(out, "4 0 obj\n<<\n/ProcSet [ /PDF /ImageC ]\n/XObject << /Im0 6 0 R >>\n>>\nendobj\n");
    offsets[5] = static_cast<long>(out.size());
    Append(out, "5 0 obj\n<< /Length %ld >>\nstream\n", static_cast<long>(std::strlen(content)));
    out.insert(out.end(), content, content + std::strlen(content));
    Append(out, "endstream\nendobj\n");
    offsets[6] = static_cast<long>(out.size());
    Append(out, "6 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Name /Im0\n/Width %ld\n/Height %ld\n/BitsPerComponent 8\n",
           width, height);
    Append(out, "/ColorSpace /DeviceRGB\n/Length %ld\n/Filter /DCTDecode\n>>\nstream\n", static_cast<long>(length));
    if (jpeg && length) out.insert(out.end(), jpeg, jpeg + length);
    Append(out, "\nendstream\nendobj\n");
    long xref = static_cast<long>(out.size());
    Append(out, "xref\n0 7\n0000000000 65535 f \n");
    // Each entry has to be exactly 20 bytes, the space before the newline included, because
    // readers find entries by multiplication.
    for (int i = 1; i <= 6; ++i) Append(out, "%010ld 00000 n \n", offsets[i]);
    Append(out, "trailer\n<<\n/Size 7\n/Root 1 0 R\n>>\nstartxref\n%ld\n", xref);
    Append(out, "%%%%EOF\n");
    return out;
}

bool PdfFileName(const char* name, const std::string& scenepath, std::string* out) {
    if (name && *name) {
        // The name comes from a scene: a bare file name, in the current folder, and nothing else.
        std::string s(name);
        // Read as unsigned, so bytes from 0x80 up, as in UTF-8 names, are not mistaken for control
        // characters.
        for (unsigned char ch : s)
            if (ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\') return false;
        if (!EndsWithPdf(s)) s += ".pdf";
        if (s.size() > static_cast<size_t>(kPdfNameBytes - 1)) return false;
        *out = s;
        return true;
    }
    // A path that begins with '<' is treated like an empty one, as no file to name the PDF after.
    if (!scenepath.empty() && scenepath[0] != '<') {
        // The scene's file with its last three characters (its extension) replaced, but never
        // the scene's own file.
        std::string s = scenepath.size() >= 3 ? scenepath.substr(0, scenepath.size() - 3) + "pdf" : scenepath;
        // "box.pdf" would map to itself and overwrite the scene, so it becomes "box.pdf.pdf".
        if (s == scenepath) s += ".pdf";
        if (s.size() > static_cast<size_t>(kPdfNameBytes - 1)) return false;
        *out = s;
        return true;
    }
    *out = "RevAruz.pdf";
    return true;
}

int32_t PrintScene(int32_t mode) {
    PhysicsHeld held;
    plat::PrinterPage page;
    plat::PrintJob* job = printing.chooseprinter ? printing.chooseprinter(app.mainwindow, &page) : nullptr;
    if (!job) return 0;
    PrintingShown shown;
    const SceneStates& s = shell.states;
    PrintLayout l = PlanPrint(mode, page, app.viewwidth, app.viewheight, s.zoom, s.x, s.y);
    FramePixels frame(l.framew, l.frameh, l.zoom, l.x, l.y);
    if (!frame.pixels) {
        // Nothing was drawn: no page rather than a blank one, and the caller hears of it.
        plat::CancelPrintJob(job);
        return 0;
    }
    char docname[600];
    std::snprintf(docname, sizeof docname, "%s - %s", shell.scenepath.empty() ? "<New scene>" : FileTitle(shell.scenepath.c_str()),
                  "Rev Aruz");
    return plat::PrintPicture(job, docname, frame.pixels, l.framew, l.frameh, l.left, l.top, l.dw, l.dh) ? 1 : 0;
}

int32_t ExportPdf(const char* name) {
    std::string path;
    // Checked before anything is paused or drawn, so a refused name has no visible effect.
    if (!PdfFileName(name, shell.scenepath, &path)) return 0;
    PhysicsHeld held;
    PrintingShown shown;
    FramePixels frame(kPageWidth, kPageHeight, 8, 0, 0);
    std::vector<uint8_t> jpeg;
    if (!frame.pixels || !EncodeJpegImage(frame.pixels, kPageWidth, kPageHeight, kPdfJpegQuality, &jpeg)) return 0;
    std::vector<uint8_t> pdf = BuildPdf(jpeg.data(), jpeg.size(), kPageWidth, kPageHeight);
    // The viewer is started only once the file has been written whole.
    if (WriteWholeFile(pdf.data(), pdf.size(), path.c_str()) && printing.openfile) printing.openfile(path.c_str());
    return 0;
}
