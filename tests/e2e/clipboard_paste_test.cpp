// What Ctrl+V does with what another program put on the X clipboard (with xclip): a picture, BMP or
// PNG, becomes verts at the mouse; a model text is added at the mouse; a scene text replaces the
// scene and leaves the window's size and fullscreen as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "e2e/view_program.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "engine/reset.h"
#include "save/write.h"

namespace {

using namespace e2e;

bool HaveXclip() { return std::system("command -v xclip >/dev/null 2>&1") == 0; }

// The picture: 60 x 40 pixels of white with a black block of 20 x 20 a little left of and above
// the middle. At the new scene's snapsize 10 and linewidth 1 a cell is 10 x 10 pixels: 6 x 4
// cells, four of them black, which become one obj of four verts joined by six rods.
constexpr int32_t kWidth = 60, kHeight = 40;
bool Black(int32_t x, int32_t y) { return x >= 20 && x < 40 && y >= 10 && y < 30; }  // y from the bottom

std::vector<uint8_t> PictureBmp() {
    bmptest::BmpSpec s;
    s.width = kWidth, s.height = kHeight;
    s.value = [](int32_t x, int32_t y) { return Black(x, y) ? 0x000000u : 0xFFFFFFu; };
    return bmptest::WriteBmp(s);
}

// The same picture as a PNG: 8-bit RGB rows in stored (uncompressed) deflate blocks.
uint32_t Crc(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
}
void PutBig32(std::vector<uint8_t>& o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<uint8_t>(v >> s));
}
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    PutBig32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBig32(png, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}
std::vector<uint8_t> PicturePng() {
    std::vector<uint8_t> raw;
    for (int32_t row = 0; row < kHeight; ++row) {
        raw.push_back(0);  // no filter
        const int32_t y = kHeight - 1 - row;
        for (int32_t x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) raw.push_back(Black(x, y) ? 0 : 255);
    }
    std::vector<uint8_t> z{0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(n & 0xFF), z.push_back(n >> 8), z.push_back(~n & 0xFF), z.push_back((~n >> 8) & 0xFF);
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    }
    PutBig32(z, b << 16 | a);
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, kWidth), PutBig32(header, kHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

// Two verts joined by a rod, as the selection's model text, or as a whole scene's text that asks
// for fullscreen and a maximised window.
std::string TwoVerts(bool scene) {
    ResetScene();
    const int32_t obj = NewObj(nullptr);
    const int32_t a = NewVert(obj, -50, 0, nullptr), b = NewVert(obj, 50, 0, nullptr);
    NewRod(a, b, nullptr);
    SceneStates kept = shell.states;
    shell.states.fullscreen = 1;
    shell.states.width = -1, shell.states.height = -1;
    int32_t length = 0;
    char* text = nullptr;
    if (scene) {
        text = MakeModel(&length);
    } else {
        SelectAll();
        text = MakeModelSel(&length);
    }
    std::string out = text ? std::string(text, static_cast<size_t>(length)) : std::string();
    FreeModelText(text);
    shell.states = kept;
    ResetScene();
    return out;
}

struct PasteCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* target;   // the clipboard's type; empty: text
    bool asks;            // a scene text: the program asks, and Yes replaces the scene
    const char* counts;   // the panel after Ctrl+A
    const char* title;
    std::vector<int32_t> xs;  // x × 1000 of the verts, in any order
};

class ClipboardPasteTest : public ViewProgramTest {
protected:
    void SetUp() override {
        ViewProgramTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveXclip()) GTEST_SKIP() << "xclip is not installed";
    }
    // Another program takes the clipboard with `bytes` offered as `target`, and the program hears
    // of it before the keys that follow.
    void Offer(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& target) {
        const std::string file = folder_ + "/" + name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        const std::string type = target.empty() ? "" : " -t " + target;
        ASSERT_EQ(std::system(("xclip -selection clipboard" + type + " -i '" + file + "' >/dev/null 2>&1").c_str()), 0);
    }
    std::string VertX(int32_t v) { return Client("app+101 " + std::to_string(v)); }
    void Paste(const PasteCase& c);
};

// A new program each time: Ctrl+V at the mouse at 0,0, then Ctrl+A.
void ClipboardPasteTest::Paste(const PasteCase& c) {
    ASSERT_NO_FATAL_FAILURE(StartNew());
    const int32_t before[4] = {left_, top_, width_, height_};
    ASSERT_NO_FATAL_FAILURE(Offer("clip", c.bytes, c.target));
    ASSERT_TRUE(PointAt(0, 0));
    Xdo("key ctrl+v");
    if (c.asks) {
        uint32_t question = 0;
        for (int waited = 0; waited < 10000 && !question; waited += 50, plat::SleepMs(50))
            if (uint32_t w = plat::FindDesktopWindowTitled("Rev Aruz", program_.pid); w && w != window_) question = w;
        ASSERT_NE(question, 0u) << "Paste did not ask how to load the scene text";
        Keys(question, "y");
    }
    ASSERT_TRUE(WaitForTitle(window_, c.title, 10000)) << plat::DesktopWindowTitle(window_);
    Focus();
    Xdo("key ctrl+a");
    EXPECT_EQ(WaitShown("160", c.counts), c.counts);
    // The order of the verts inside one obj is the import's own: the places are compared.
    Client("app+613");
    std::vector<int32_t> xs;
    for (size_t v = 0; v < c.xs.size(); ++v) xs.push_back(std::atoi(VertX(static_cast<int32_t>(v)).c_str()));
    std::vector<int32_t> want = c.xs;
    std::sort(xs.begin(), xs.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(xs, want);
    // The window keeps its size and stays out of fullscreen: the view stands where it stood.
    ASSERT_TRUE(WaitViewSettled());
    const int32_t after[4] = {left_, top_, width_, height_};
    EXPECT_TRUE(std::equal(before, before + 4, after))
        << "the view moved from " << before[0] << "," << before[1] << " " << before[2] << "x" << before[3] << " to "
        << after[0] << "," << after[1] << " " << after[2] << "x" << after[3];
}

TEST_F(ClipboardPasteTest, APictureAModelTextAndASceneTextPasteAsTheirKindsDo) {
    const std::string model = TwoVerts(false), scene = TwoVerts(true);
    // The picture's cells stand 10 apart around the mouse at 0,0: columns -30 .. 20, rows -20 .. 10.
    const std::vector<int32_t> picture{-10000, 0, -10000, 0};
    const PasteCase cases[] = {
        {"BMP picture", PictureBmp(), "image/bmp", false, "4V 6R", "<New scene>* - Rev Aruz", picture},
        {"PNG picture", PicturePng(), "image/png", false, "4V 6R", "<New scene>* - Rev Aruz", picture},
        {"model text", {model.begin(), model.end()}, "", false, "2V 1R", "<New scene>* - Rev Aruz", {-50000, 50000}},
        {"scene text", {scene.begin(), scene.end()}, "", true, "2V 1R", "<Clipboard scene> - Rev Aruz",
         {-50000, 50000}},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Paste(c);
    }
}

}  // namespace
