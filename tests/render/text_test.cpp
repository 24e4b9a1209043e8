// Text bitmaps: the BMP layout, the size table on the installed faces, limits, the text boxes'
// frames, selection, caret and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/opcodes.h"
#include "model/shell.h"
#include "platform/column.h"
#include "platform/image.h"
#include "render/text.h"

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint32_t U16(const uint8_t* p) { return p[0] | p[1] << 8; }

// A bitmap file made by the builders, freed at the end of the test.
struct Bitmap {
    uint8_t* file = nullptr;
    uint32_t size = 0;
    int32_t w = 0, h = 0;  // as reported
    ~Bitmap() { plat::FreeAligned(file); }
    int32_t FileWidth() const { return static_cast<int32_t>(U32(file + 18)); }
    int32_t FileHeight() const { return static_cast<int32_t>(U32(file + 22)); }
    // Pixel (x, y) with y = 0 the top row, as 0xRRGGBB.
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* p = file + 54 + (FileHeight() - 1 - y) * plat::BmpStride(FileWidth()) + 3 * x;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    int32_t Count(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        int32_t n = 0;
        for (int32_t y = std::max(0, y0); y < std::min(y1, FileHeight()); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(x1, FileWidth()); ++x) n += At(x, y) == colour;
        return n;
    }
    int32_t CountNot(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        return (std::min(x1, FileWidth()) - std::max(0, x0)) * (std::min(y1, FileHeight()) - std::max(0, y0)) -
               Count(colour, x0, y0, x1, y1);
    }
};

class TextBitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = shell.states;
        shell.states.zoom = 8;
        shell.states.cleartext = 0;
        shell.states.showverts = 1;
    }
    void TearDown() override { shell.states = saved; }

    void Text(Bitmap& b, const std::string& s, int32_t symbol, int32_t quoted, int32_t wlimit = 0, int32_t hlimit = 0) {
        b.w = wlimit;
        b.h = hlimit;
        b.file = TextToBitmap(s.data(), static_cast<int32_t>(s.size()), &b.size, symbol, quoted, &b.w, &b.h);
    }
    void Box(Bitmap& b, const char* vtext, int32_t wlimit = 0, int32_t hlimit = 0) {
        b.w = wlimit;
        b.h = hlimit;
        b.file = TextBoxToBitmap(vtext, &b.size, &b.w, &b.h);
    }
    SceneStates saved;
};

// The fields of a text box header, with a readable default: a focused 14-column edit box of one
// row, size 4 (16-pixel cells, 8-pixel columns), black on white.
struct BoxSpec {
    char focus = ':';
    int32_t width = 14;
    char kind = ' ';
    int32_t rows = 1;
    char mode = 'n';
    char align = '0';
    char state = 'e';
    int32_t italic = 0, bold = 0, underline = 0;
    int32_t fontsize = 4;
    const char* text = "000000";
    const char* back = "FFFFFF";
    int32_t anchor = 0, caret = 0;
    std::string content = "abcdef";
};

struct VertText {
    char bytes[1024] = {};
};

VertText MakeBox(const BoxSpec& s) {
    VertText t;
    char head[64];
    std::snprintf(head, sizeof head, "<tb%c%03d%c%02d%c%c%c%d%d%d %02d %.6s %.6s %03d %03d %02d>", s.focus,
                  s.width, s.kind, s.rows, s.mode, s.align, s.state, s.italic, s.bold, s.underline, s.fontsize,
                  s.text, s.back, s.anchor, s.caret, 4);
    EXPECT_EQ(std::strlen(head), 45u);
    std::memcpy(t.bytes, head, 45);
    std::memcpy(t.bytes + 45, "name", 4);
    std::memcpy(t.bytes + 49, s.content.data(), s.content.size());
    return t;
}

TEST(BmpFileTest, HeaderFieldsAndRowStride) {
    uint32_t size = 0;
    uint8_t* f = plat::NewBmpFile(5, 3, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(plat::BmpStride(5), 16u);
    EXPECT_EQ(size, 102u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f + 2), 102u);
    EXPECT_EQ(U32(f + 6), 0u);
    EXPECT_EQ(U32(f + 10), 54u);
    EXPECT_EQ(U32(f + 14), 40u);
    EXPECT_EQ(U32(f + 18), 5u);
    EXPECT_EQ(U32(f + 22), 3u);
    EXPECT_EQ(U16(f + 26), 1u);
    EXPECT_EQ(U16(f + 28), 24u);
    for (int i = 30; i < 54; ++i) EXPECT_EQ(f[i], 0) << i;
    // Our own reader takes it back.
    int32_t w = 0, h = 0;
    uint8_t* pixels = plat::DecodeBmp(f, size, &w, &h);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    plat::FreeAligned(pixels);
    plat::FreeAligned(f);
    EXPECT_EQ(plat::NewBmpFile(0, 3, &size), nullptr);
    EXPECT_EQ(plat::NewBmpFile(plat::kBmpMaxSide + 1, 1, &size), nullptr);
}

TEST_F(TextBitmapTest, FacesAreTheMetricCompatibleFamilies) {
    EXPECT_STREQ(plat::FontFamilyName(plat::FontFace::Sans), "Liberation Sans");
    EXPECT_STREQ(plat::FontFamilyName(plat::FontFace::Serif), "Liberation Serif");
    EXPECT_STREQ(plat::FontFamilyName(plat::FontFace::Mono), "Liberation Mono");
    // The monospaced face's cells: 0.6 em wide, so a 96-pixel cell is 51 or 52 pixels wide.
    plat::FontSpec glyph{plat::FontFace::Mono, 96, 0, true, false, false, false};
    int32_t cx = plat::MeasureTextWidth(glyph, "X", 1);
    EXPECT_GE(cx, 50);
    EXPECT_LE(cx, 52);
    EXPECT_EQ(plat::MeasureFont(glyph).height, 96);
}

TEST_F(TextBitmapTest, SizeTable) {
    struct Case {
        const char* name;
        std::string text;
        int32_t symbol, quoted, cleartext;
        float zoom;
        int32_t w, h;
    } cases[] = {
        {"short symbol", "IF", 1, 0, 0, 8, 240, 240},
        {"glyph at zoom 1", "X", 0, 0, 0, 1, 64, 128},
        {"glyph sized at zoom 16", "X", 0, 0, 3, 16, 128, 256},
        {"glyph sized at zoom 1", "X", 0, 0, 3, 1, 8, 16},
        {"label", "abc", 0, 1, 0, 8, 64, 64},
        {"label of height 20", std::string("\x01\x14" "abc", 5), 0, 1, 0, 8, 32, 32},
        {"label of height 20 sized at zoom 4", std::string("\x01\x14" "abc", 5), 0, 1, 3, 4, 16, 16},
        {"empty label", "", 0, 1, 0, 8, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.states.cleartext = c.cleartext;
        shell.states.zoom = c.zoom;
        Bitmap b;
        Text(b, c.text, c.symbol, c.quoted);
        ASSERT_NE(b.file, nullptr);
        EXPECT_EQ(b.w, c.w);
        EXPECT_EQ(b.h, c.h);
        EXPECT_EQ(b.FileWidth(), c.w);
        EXPECT_EQ(b.FileHeight(), c.h);
        EXPECT_EQ(b.size, 54 + plat::BmpStride(c.w) * c.h);
    }
}

TEST_F(TextBitmapTest, SymbolSidesOfEveryOpcode) {
    // Every name gets a square of 240, or the power of two of its bold width plus 20.
    plat::FontSpec font{plat::FontFace::Sans, 60, 0, true, false, false, false};
    int32_t widest = 0;
    for (int32_t i = 0; i < kOpcodeCount; ++i) {
        const char* name = opcodes[i].name;
        Bitmap b;
        Text(b, name, 1, 0);
        ASSERT_NE(b.file, nullptr) << name;
        int32_t cx = plat::MeasureTextWidth(font, name, static_cast<int32_t>(std::strlen(name))) + 20;
        widest = std::max(widest, cx);
        int32_t side = std::max(240, static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(cx))));
        EXPECT_EQ(b.w, side) << name;
        EXPECT_EQ(b.h, side) << name;
        // The name is drawn in its colour, and nothing else but white.
        EXPECT_GT(b.Count(kSymbolTextColour, 0, 0, b.w, b.h), 0) << name;
        EXPECT_EQ(b.Count(kSymbolTextColour, 0, 0, b.w, b.h) + b.Count(0xFFFFFF, 0, 0, b.w, b.h), b.w * b.h) << name;
    }
    EXPECT_LE(widest, 512);
    // A name wider than 256 with its margin gets the next power of two.
    Bitmap wide;
    Text(wide, "WWWWWWWW", 1, 0);
    EXPECT_EQ(wide.w, 512);
    EXPECT_EQ(wide.h, 512);
}

TEST_F(TextBitmapTest, HiddenVertLabelsAndLimits) {
    Bitmap hidden;
    shell.states.showverts = 0;
    Text(hidden, std::string("\x02\x14" "abc", 5), 0, 1);
    ASSERT_NE(hidden.file, nullptr);
    EXPECT_EQ(hidden.w, 1);
    EXPECT_EQ(hidden.h, 1);
    EXPECT_EQ(hidden.At(0, 0), 0xFFFFFFu);
    shell.states.showverts = 1;
    Bitmap shown;
    Text(shown, std::string("\x02\x14" "abc", 5), 0, 1);
    EXPECT_EQ(shown.h, 32);

    // Over a limit: no bitmap, but the size is reported.
    Bitmap wide;
    Text(wide, "X", 0, 0, 32, 1024);
    EXPECT_EQ(wide.file, nullptr);
    EXPECT_EQ(wide.w, 64);
    EXPECT_EQ(wide.h, 128);
    Bitmap tall;
    Text(tall, "X", 0, 0, 1024, 64);
    EXPECT_EQ(tall.file, nullptr);
    Bitmap fits;
    Text(fits, "X", 0, 0, 64, 128);
    EXPECT_NE(fits.file, nullptr);
    // A zoom that asks for a picture beyond any texture is refused without one being made.
    shell.states.cleartext = 3;
    shell.states.zoom = 4000;
    Bitmap huge;
    Text(huge, "X", 0, 0);
    EXPECT_EQ(huge.file, nullptr);
}

TEST_F(TextBitmapTest, GlyphRowsRunBottomUp) {
    Bitmap b;
    Text(b, "_", 0, 0);
    ASSERT_NE(b.file, nullptr);
    // An underscore sits at the foot of its cell, below the picture's middle...
    int32_t top = 0;
    while (top < b.h && b.Count(kLabelTextColour, 0, top, b.w, top + 1) == 0) ++top;
    ASSERT_LT(top, b.h);
    EXPECT_GT(top, b.h / 2);
    // ... so in the file its rows come among the first.
    int32_t inked = 0;
    for (int32_t r = 0; r < b.h / 2; ++r)
        for (int32_t x = 0; x < b.w; ++x) inked += b.file[54 + r * plat::BmpStride(b.w) + 3 * x] == 0xC8;
    EXPECT_GT(inked, 0);
}

TEST_F(TextBitmapTest, TextBoxSizeAndEdge) {
    Bitmap b;
    VertText t = MakeBox(BoxSpec{});
    Box(b, t.bytes);
    ASSERT_NE(b.file, nullptr);
    // 16 columns of 8 pixels; 16 pixels a line and a quarter cell, rounded to 16-pixel steps.
    EXPECT_EQ(b.w, 128);
    EXPECT_EQ(b.FileWidth(), 128);
    EXPECT_GE(b.h, 18);
    EXPECT_LE(b.h, 20);
    // The edge: light along the top, dark along the bottom (the file's first row).
    EXPECT_EQ(b.At(b.w / 2, 0), 0xE3E3E3u);
    EXPECT_EQ(b.At(b.w / 2, b.h - 1), 0x696969u);
    const uint8_t* bottom = b.file + 54 + 3 * (b.w / 2);
    EXPECT_EQ(bottom[0], 0x69);
}

TEST_F(TextBitmapTest, SelectionCaretAndAfterSelection) {
    struct Case {
        const char* name;
        int32_t anchor, caret;
        char focus;
        int32_t selfrom, selto;  // selected characters, -1 none
        int32_t caretat;         // character position of the white slot, -1 none
    } cases[] = {
        {"selection 1 to 3, caret after it", 3, 6, ':', 1, 4, 4},
        {"selection from the first character", 4, 2, ':', 0, 2, 0},
        {"no focus: no caret", 3, 6, ' ', 1, 4, -1},
        {"caret of 1 shows none", 0, 1, ':', -1, -1, -1},
        {"anchor and caret past the content are held at its end", 999, 999, ':', -1, -1, 6},
        {"anchor past the content selects to its end", 999, 5, ':', 3, 6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxSpec s;
        s.state = 'x';  // no frame, so every pixel is background, text, selection or caret
        s.text = "0000FF";
        s.anchor = c.anchor;
        s.caret = c.caret;
        s.focus = c.focus;
        VertText t = MakeBox(s);
        Bitmap b;
        Box(b, t.bytes);
        ASSERT_NE(b.file, nullptr);
        const int32_t cw = 8, x0 = cw;  // left alignment starts one cell in
        int32_t sel = b.Count(kSelectionBackColour, 0, 0, b.w, b.h);
        if (c.selfrom < 0) {
            EXPECT_EQ(sel, 0);
        } else {
            EXPECT_GT(sel, 0);
            EXPECT_EQ(b.Count(kSelectionBackColour, 0, 0, x0 + cw * c.selfrom, b.h), 0);
            EXPECT_EQ(b.Count(kSelectionBackColour, x0 + cw * c.selto, 0, b.w, b.h), 0);
            // Selected glyphs are black; the unselected ones keep the text colour.
            EXPECT_GT(b.Count(0x000000, x0 + cw * c.selfrom, 0, x0 + cw * c.selto, b.h), 0);
            EXPECT_EQ(b.Count(0x0000FF, x0 + cw * c.selfrom + 2, 0, x0 + cw * c.selto - 2, b.h), 0);
        }
        if (c.selto >= 0 && c.selto < 6) { EXPECT_GT(b.Count(0x0000FF, x0 + cw * c.selto, 0, x0 + cw * 6, b.h), 0); }
        // The caret is the box without it, inverted over four columns: black on the white ground.
        s.focus = ' ';
        VertText plain = MakeBox(s);
        Bitmap without;
        Box(without, plain.bytes);
        ASSERT_NE(without.file, nullptr);
        ASSERT_EQ(without.FileWidth(), b.FileWidth());
        const int32_t caretcolumn = c.caretat < 0 ? -1 : x0 + cw * c.caretat;
        int32_t differing = 0, inverted = 0;
        for (int32_t y = 0; y < b.h; ++y)
            for (int32_t x = 0; x < b.w; ++x) {
                const bool slot = caretcolumn >= 0 && x >= caretcolumn - 2 && x < caretcolumn + 2;
                const uint32_t want = slot ? ~without.At(x, y) & 0xFFFFFFu : without.At(x, y);
                differing += b.At(x, y) != want;
                inverted += slot && b.At(x, y) == 0x000000 && without.At(x, y) == 0xFFFFFF;
            }
        EXPECT_EQ(differing, 0);
        if (caretcolumn >= 0) { EXPECT_GT(inverted, b.h); }
        // Nothing is drawn past the content but the caret.
        EXPECT_EQ(b.CountNot(0xFFFFFF, x0 + cw * 6 + 2, 0, b.w, b.h), 0);
    }
}

// The caret inverts what lies under it: black on a white box (which the colour key makes clear,
// so a white caret would not show at all), light on a dark one; 2 pixels wide and 4 short of each
// end under sizing.
TEST_F(TextBitmapTest, TheCaretInvertsTheBoxOnLightAndDarkBacks) {
    struct Case {
        const char* back;
        uint32_t backcolour, caretcolour;
        int32_t cleartext;
    } cases[] = {
        {"FFFFFF", 0xFFFFFF, 0x000000, 0},
        {"202020", 0x202020, 0xDFDFDF, 0},
        {"FFFFFF", 0xFFFFFF, 0x000000, 1},
        {"102040", 0x102040, 0xEFDFBF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.back) + (c.cleartext ? " sizing" : ""));
        shell.states.cleartext = c.cleartext;
        BoxSpec s;
        s.state = 'x';
        s.back = c.back;
        s.content = "";
        s.caret = 2;  // before the first cell: column 8 at 8-pixel cells
        VertText t = MakeBox(s);
        Bitmap b;
        Box(b, t.bytes);
        ASSERT_NE(b.file, nullptr);
        const int32_t cw = 8, px = cw, half = c.cleartext ? 1 : 2, inset = c.cleartext ? 4 : 0;
        EXPECT_EQ(b.Count(c.caretcolour, px - half, inset, px + half, b.h - inset), 2 * half * (b.h - 2 * inset));
        EXPECT_EQ(b.Count(c.caretcolour, 0, 0, b.w, b.h), 2 * half * (b.h - 2 * inset));
        EXPECT_EQ(b.Count(c.backcolour, 0, 0, b.w, b.h), b.w * b.h - 2 * half * (b.h - 2 * inset));
    }
}

TEST_F(TextBitmapTest, DisabledLookAndBlankBoxes) {
    struct Case {
        const char* name;
        char mode, state;
        const char* back;
        std::string content;
        uint32_t expected;  // the background well inside the box
    } cases[] = {
        {"disabled dark edit box is lightened then dimmed", 'd', 'e', "202020", "", 0x808080},
        {"disabled white edit box", 'd', 'e', "FFFFFF", "", 0xCCCCCC},
        {"content 2 disables", 'n', 'e', "FFFFFF", "\x02", 0xCCCCCC},
        {"normal edit box keeps its colour", 'n', 'e', "123456", "", 0x123456},
        {"disabled plain text keeps its back colour", 'd', 'x', "123456", "", 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxSpec s;
        s.mode = c.mode;
        s.state = c.state;
        s.back = c.back;
        s.content = c.content;
        s.caret = 3;
        VertText t = MakeBox(s);
        Bitmap b;
        Box(b, t.bytes);
        ASSERT_NE(b.file, nullptr);
        EXPECT_EQ(b.At(b.w / 2, b.h / 2), c.expected);
        // A disabled box shows no caret where an enabled one has it, at 14 to 18.
        if (c.mode == 'd' || c.content == "\x02") { EXPECT_EQ(b.CountNot(c.expected, 14, 2, 18, b.h - 2), 0); }
    }
    for (auto [mode, content] : {std::pair{'h', std::string("abc")}, std::pair{'n', std::string("\x01")}}) {
        BoxSpec s;
        s.mode = mode;
        s.content = content;
        VertText t = MakeBox(s);
        Bitmap b;
        Box(b, t.bytes);
        ASSERT_NE(b.file, nullptr);
        EXPECT_EQ(b.w, 1);
        EXPECT_EQ(b.h, 1);
        EXPECT_EQ(b.At(0, 0), 0xFFFFFFu);
    }
}

TEST_F(TextBitmapTest, ButtonsAndTheirGlyphs) {
    const int32_t cw = 8;
    auto make = [](char kind, char state, char mode) {
        BoxSpec s;
        s.kind = kind;
        s.state = state;
        s.mode = mode;
        s.back = "FFFFFF";
        s.text = "0000FF";
        s.rows = 2;
        return MakeBox(s);
    };
    {
        // A push button paints its face over the back colour; pushed, its text moves up and left.
        VertText up = make(' ', 'b', 'n'), down = make(' ', 'p', 'n');
        Bitmap a, b;
        Box(a, up.bytes);
        Box(b, down.bytes);
        ASSERT_NE(a.file, nullptr);
        ASSERT_NE(b.file, nullptr);
        EXPECT_EQ(a.At(a.w - 4, a.h / 2), 0xF0F0F0u);
        auto firstink = [](const Bitmap& m) {
            for (int32_t x = 0; x < m.w; ++x)
                if (m.Count(0x0000FF, x, 0, x + 1, m.h) > 0) return x;
            return -1;
        };
        EXPECT_EQ(firstink(b), firstink(a) - 1);
        // Disabled, it is drawn flat: one shadow ring and no highlight.
        VertText flat = make(' ', 'b', 'd');
        Bitmap f;
        Box(f, flat.bytes);
        EXPECT_EQ(f.At(f.w / 2, 0), 0xA0A0A0u);
        EXPECT_EQ(f.At(f.w / 2, f.h - 1), 0xA0A0A0u);
    }
    for (char kind : {'c', 'k', 'r', 's'}) {
        SCOPED_TRACE(kind);
        VertText t = make(kind, 'b', 'n');
        Bitmap b;
        Box(b, t.bytes);
        ASSERT_NE(b.file, nullptr);
        // The glyph: a square of the box's height half a cell in; the text starts past it.
        int32_t gx = cw / 2, side = b.h, mid = gx + side / 2;
        bool checked = kind == 'k' || kind == 's';
        EXPECT_EQ(b.At(mid, b.h / 2) == 0x000000, checked);
        EXPECT_EQ(b.Count(0x0000FF, 0, 0, cw + side, b.h), 0);
        EXPECT_GT(b.Count(0x0000FF, cw + side, 0, b.w, b.h), 0);
        if (kind == 'c' || kind == 'k') { EXPECT_EQ(b.At(gx, b.h / 2), 0xA0A0A0u); }
        // Inactive when disabled: the face colour inside, a grey mark.
        VertText d = make(kind, 'b', 'd');
        Bitmap g;
        Box(g, d.bytes);
        EXPECT_EQ(g.At(mid, 3), 0xF0F0F0u);
        if (checked) { EXPECT_EQ(g.At(mid, g.h / 2), 0xA0A0A0u); }
    }
}

TEST_F(TextBitmapTest, Alignment) {
    const int32_t cw = 8;
    for (char align : {'0', '1', '2'}) {
        SCOPED_TRACE(align);
        BoxSpec s;
        s.state = 'x';
        s.align = align;
        s.text = "0000FF";
        s.content = "abc";
        s.anchor = 2;
        s.caret = 3;  // the first character selected
        VertText t = MakeBox(s);
        Bitmap b;
        Box(b, t.bytes);
        ASSERT_NE(b.file, nullptr);
        int32_t left = align == '0' ? cw : align == '1' ? b.w - cw - 3 * cw : b.w / 2 - 3 * cw / 2;
        EXPECT_EQ(b.CountNot(0xFFFFFF, 0, 0, left, b.h), 0);
        EXPECT_EQ(b.CountNot(0xFFFFFF, left + 3 * cw + 1, 0, b.w, b.h), 0);
        // The selection stays over the first character whatever the alignment.
        EXPECT_GT(b.Count(kSelectionBackColour, left, 0, left + cw, b.h), 0);
        EXPECT_EQ(b.Count(kSelectionBackColour, left + cw, 0, b.w, b.h), 0);
    }
}

TEST_F(TextBitmapTest, SizingPointsAndClampedHeaders) {
    BoxSpec s;
    // Sizing at zoom 16: the 16-pixel cell becomes 32.
    shell.states.cleartext = 3;
    shell.states.zoom = 16;
    VertText t = MakeBox(s);
    Bitmap sized;
    Box(sized, t.bytes);
    ASSERT_NE(sized.file, nullptr);
    EXPECT_EQ(sized.w, 256);
    // Points at zoom 4: drawn at half size but reported at the unscaled one.
    shell.states.cleartext = 2;
    shell.states.zoom = 4;
    Bitmap points;
    Box(points, t.bytes);
    ASSERT_NE(points.file, nullptr);
    EXPECT_EQ(points.w, 128);
    EXPECT_EQ(points.FileWidth(), 64);
    shell.states.cleartext = 0;
    shell.states.zoom = 8;

    // Headers that ask for the largest box: refused by the limits or our own, never drawn.
    s.width = 999;
    s.rows = 99;
    s.fontsize = 99;
    s.content = "x";
    VertText big = MakeBox(s);
    Bitmap limited, unlimited;
    Box(limited, big.bytes, 4096, 4096);
    EXPECT_EQ(limited.file, nullptr);
    EXPECT_GT(limited.w, 4096);
    Box(unlimited, big.bytes);
    EXPECT_EQ(unlimited.file, nullptr);

    // Non-digit fields and a size of 0 are held to drawable values.
    VertText odd = MakeBox(BoxSpec{});
    std::memcpy(odd.bytes + 8, "zz", 2);   // rows
    std::memcpy(odd.bytes + 17, "00", 2);  // font size
    Bitmap o;
    Box(o, odd.bytes);
    EXPECT_NE(o.file, nullptr);
    // A name length that puts the content outside the text gives no bitmap.
    VertText far = MakeBox(BoxSpec{});
    std::memcpy(far.bytes + 42, "\xff\xff", 2);
    Bitmap n;
    Box(n, far.bytes);
    EXPECT_EQ(n.file, nullptr);
    // Content that runs to the end of the text without a NUL is read only inside it.
    VertText full = MakeBox(BoxSpec{});
    std::memset(full.bytes + 49, 'm', 1024 - 49);
    Bitmap f;
    Box(f, full.bytes);
    EXPECT_NE(f.file, nullptr);
}

TEST(TextBoxColourTest, HexFieldsBecomeColourRefs) {
    struct Case {
        const char* hex;
        uint32_t expected;
    } cases[] = {
        {"FF0000", 0x000000FF}, {"00FF00", 0x0000FF00}, {"0000FF", 0x00FF0000},
        {"a1B2c3", 0x00C3B2A1}, {"1z2345", 0x00452301},  // a pair ends at its first non-hex byte
    };
    for (const Case& c : cases) {
        BoxSpec s;
        s.text = c.hex;
        s.back = c.hex;
        VertText t = MakeBox(s);
        EXPECT_EQ(TextBoxTextColour(t.bytes), c.expected) << c.hex;
        EXPECT_EQ(TextBoxBackColour(t.bytes), c.expected) << c.hex;
    }
}

}  // namespace
