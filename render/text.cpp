#include "render/text.h"

#include <algorithm>
#include <bit>

#include "logics/textbox.h"
#include "model/machine.h"
#include "model/shell.h"
#include "platform/column.h"
#include "platform/image.h"

namespace {

// [SECTION] Common

bool Sizing() { return (shell.states.cleartext & kClearTextSized) != 0; }
bool Points() { return !Sizing() && (shell.states.cleartext & ~kClearTextSized) != 0; }

// A height drawn at its size on screen: the text sizes are those of zoom 8.
int32_t ZoomedHeight(int32_t height) {
    return std::max(1, static_cast<int32_t>(static_cast<double>(shell.states.zoom) * 0.125 * height + 0.5));
}

int32_t PowerOfTwo(int32_t v) { return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::max(1, v)))); }

void Report(int32_t* width, int32_t* height, int32_t w, int32_t h) {
    if (width) *width = w;
    if (height) *height = h;
}

// The caller's limits, 0 for none.
struct Limits {
    int32_t w, h;
};
Limits LimitsOf(const int32_t* width, const int32_t* height) { return {width ? *width : 0, height ? *height : 0}; }

// Whether the picture of w x h passes the caller's limits and our own.
bool WithinLimits(Limits limits, int32_t w, int32_t h) {
    if (w > kTextBitmapMaxSide || h > kTextBitmapMaxSide) return false;
    if (limits.w != 0 && w > limits.w) return false;
    if (limits.h != 0 && h > limits.h) return false;
    return true;
}

uint8_t* CanvasToBitmap(const plat::TextCanvas& canvas, int32_t w, int32_t h, uint32_t* size) {
    if (!canvas.Valid()) return nullptr;
    uint32_t bytes = 0;
    uint8_t* file = plat::NewBmpFile(w, h, &bytes);
    if (!file) return nullptr;
    canvas.ReadRowsBottomUp(file + plat::kBmpHeaderBytes, plat::BmpStride(w));
    if (size) *size = bytes;
    return file;
}

// One white pixel: nothing left to see once white is made transparent.
uint8_t* BlankBitmap(uint32_t* size, int32_t* width, int32_t* height) {
    Report(width, height, 1, 1);
    uint32_t bytes = 0;
    uint8_t* file = plat::NewBmpFile(1, 1, &bytes);
    if (!file) return nullptr;
    std::fill(file + plat::kBmpHeaderBytes, file + plat::kBmpHeaderBytes + 3, uint8_t{0xFF});
    if (size) *size = bytes;
    return file;
}

uint32_t Channel(uint32_t rgb, int32_t shift) { return (rgb >> shift) & 0xFF; }

// The disabled look of a colour: dark colours are lightened first, then every channel takes 80 %.
uint32_t Dimmed(uint32_t rgb) {
    uint32_t r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    if (r < 128 && g < 128 && b < 128) r += 128, g += 128, b += 128;
    auto dim = [](uint32_t c) { return static_cast<uint32_t>(c * 0.8); };
    return dim(r) << 16 | dim(g) << 8 | dim(b);
}

uint32_t SwapRedBlue(uint32_t rgb) { return Channel(rgb, 16) | Channel(rgb, 8) << 8 | Channel(rgb, 0) << 16; }

// [SECTION] Frames of text boxes: a classic raised-and-sunken look of our own.

constexpr uint32_t kFace = 0xF0F0F0, kLight = 0xE3E3E3, kHighlight = 0xFFFFFF;
constexpr uint32_t kShadow = 0xA0A0A0, kDarkShadow = 0x696969, kWindow = 0xFFFFFF;
constexpr uint32_t kMark = 0x000000;

// A one-pixel ring inside the rectangle: top and left in one colour, bottom and right in another.
void Ring(plat::TextCanvas& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t topleft,
          uint32_t bottomright) {
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    c.FillRect(x0, y0, x1, y0 + 1, topleft);
    c.FillRect(x0, y0, x0 + 1, y1, topleft);
    c.FillRect(x0, y1 - 1, x1, y1, bottomright);
    c.FillRect(x1 - 1, y0, x1, y1, bottomright);
}

// A raised outer ring around a sunken inner one, the look of an edit field's edge.
void BumpEdge(plat::TextCanvas& c, int32_t w, int32_t h) {
    Ring(c, 0, 0, w, h, kLight, kDarkShadow);
    Ring(c, 1, 1, w - 1, h - 1, kShadow, kLight);
}

void PushButton(plat::TextCanvas& c, int32_t w, int32_t h, bool pushed, bool flat) {
    c.FillRect(0, 0, w, h, kFace);
    if (flat) {
        Ring(c, 0, 0, w, h, kShadow, kShadow);
    } else if (pushed) {
        Ring(c, 0, 0, w, h, kDarkShadow, kHighlight);
        Ring(c, 1, 1, w - 1, h - 1, kShadow, kLight);
    } else {
        Ring(c, 0, 0, w, h, kHighlight, kDarkShadow);
        Ring(c, 1, 1, w - 1, h - 1, kLight, kShadow);
    }
}

// The square box of side s at (x, y), ticked when `checked`.
void CheckBox(plat::TextCanvas& c, int32_t x, int32_t y, int32_t s, bool checked, bool inactive) {
    c.FillRect(x, y, x + s, y + s, inactive ? kFace : kWindow);
    Ring(c, x, y, x + s, y + s, kShadow, kHighlight);
    Ring(c, x + 1, y + 1, x + s - 1, y + s - 1, kDarkShadow, kLight);
    if (!checked || s < 7) return;
    uint32_t mark = inactive ? kShadow : kMark;
    // A tick: down from the left third to the lower middle, then up to the right.
    int32_t t = std::max(1, s / 8);
    int32_t lx = x + s / 4, mx = x + s * 2 / 5, rx = x + s * 3 / 4;
    int32_t my = y + s * 2 / 3, ly = my - (mx - lx), ry = my - (rx - mx);
    c.DrawLine(lx, ly, mx, my, t, mark);
    c.DrawLine(mx, my, rx, ry, t, mark);
}

// The round button of diameter s at (x, y), with its dot when `checked`.
void RadioButton(plat::TextCanvas& c, int32_t x, int32_t y, int32_t s, bool checked, bool inactive) {
    c.FillEllipse(x, y, x + s, y + s, inactive ? kFace : kWindow);
    c.DrawEllipse(x, y, x + s, y + s, kDarkShadow);
    if (!checked || s < 5) return;
    int32_t d = std::max(2, s / 3), o = (s - d) / 2;
    c.FillEllipse(x + o, y + o, x + o + d, y + o + d, inactive ? kShadow : kMark);
}

// [SECTION] Text boxes

// The header fields the picture depends on, held within the ranges that can be drawn: digit
// fields are read without checking for digits, so any byte may stand in them.
struct BoxLook {
    char focus, kind, mode, align, state;
    int32_t width, rows, fontsize;
    bool italic, bold, underline;
    uint32_t text, back;   // 0xRRGGBB
    int32_t anchor, caret;
};

BoxLook ReadBoxLook(const char* t) {
    BoxLook b;
    b.focus = t[kTbCaretFlag];
    b.kind = t[kTbStyle];
    b.mode = t[kTbMode];
    b.align = t[kTbAlign];
    b.state = t[kTbState];
    b.width = std::clamp(TextBoxNumber(t, kTbWidth, 3), 0, 999);
    b.rows = std::clamp(TextBoxNumber(t, kTbRows, 2), 0, 99);
    // A size of 0 would ask for no font at all; the smallest size stands in for it.
    b.fontsize = std::clamp(TextBoxNumber(t, kTbFontSize, 2), 1, 99);
    b.italic = TextBoxNumber(t, kTbItalic, 1) > 0;
    b.bold = TextBoxNumber(t, kTbBold, 1) > 0;
    b.underline = TextBoxNumber(t, kTbUnderline, 1) > 0;
    b.text = TextBoxHexColour(t, kTbTextColour);
    b.back = TextBoxHexColour(t, kTbBackColour);
    b.anchor = TextBoxNumber(t, kTbAnchor, 3);
    b.caret = TextBoxNumber(t, kTbCaret, 3);
    return b;
}

struct BoxSize {
    plat::FontMeasure metrics;
    int32_t lines;  // height of the text lines
    int32_t w, h;   // the picture
    int32_t h2;     // the text lines' height rounded to whole screen cells
};

plat::FontSpec BoxFont(const BoxLook& b, int32_t hf) {
    plat::FontSpec f;
    f.face = plat::FontFace::Mono;
    f.height = hf;
    f.width = hf / 2;
    f.bold = b.bold;
    f.italic = b.italic;
    f.underline = b.underline;
    f.smooth = Sizing();
    return f;
}

// Rounds to whole steps of two screen pixels, so that the box keeps its place at every zoom.
int32_t RoundToScreen(int32_t v) {
    double z2 = 2.0 * shell.states.zoom;
    if (!(z2 > 0)) return v;
    return static_cast<int32_t>(z2 * static_cast<int32_t>(v / z2 + 0.5));
}

BoxSize MeasureBox(const BoxLook& b, int32_t hf) {
    BoxSize s;
    s.metrics = plat::MeasureFont(BoxFont(b, hf));
    int32_t cw = s.metrics.avecharwidth;
    s.lines = static_cast<int32_t>((s.metrics.height + s.metrics.externalleading) * b.rows + 0.25 * cw);
    int32_t columns = cw * (b.width + 2);
    s.w = RoundToScreen(columns);
    s.h2 = RoundToScreen(s.lines);
    s.h = std::max(s.lines, s.h2);
    return s;
}

// The content: every byte up to its NUL or the end of the text.
struct BoxContent {
    const char* bytes;
    int32_t length;
};

void DrawBoxText(plat::TextCanvas& c, const BoxLook& b, const BoxSize& s, const plat::FontSpec& font,
                 BoxContent content, bool disabled, int32_t offx, int32_t offy) {
    int32_t cw = s.metrics.avecharwidth, n = content.length;
    int32_t x = b.align == '1' ? s.w - cw + offx : b.align == '2' ? s.w / 2 + offx : cw + offx;
    int32_t y = std::max(0, s.h2 - s.lines) + offy;
    // Every later part is placed from the line's left end, so a right-aligned or centred line
    // keeps its selection and caret over the characters they belong to.
    int32_t left = b.align == '1' ? x - cw * n : b.align == '2' ? x - cw * n / 2 : x;
    uint32_t colour = b.state != 'e' && disabled ? Dimmed(b.text) : b.text;
    if (n > 0) c.DrawText(font, left, y, content.bytes, n, colour, cw);
    // Anchor and caret are held within the content, so no byte past it is drawn.
    if (b.anchor > 1 && b.caret > 1 && b.anchor != b.caret) {
        int32_t s0 = std::min(std::min(b.anchor, b.caret) - 2, n);
        int32_t s1 = std::min(std::max(b.anchor, b.caret) - 2, n);
        if (s1 > s0) {
            c.FillRect(left + cw * s0, y, left + cw * s1, y + s.metrics.height, kSelectionBackColour);
            c.DrawText(font, left + cw * s0, y, content.bytes + s0, s1 - s0, 0x000000, cw);
        }
        if (n > s1) c.DrawText(font, left + cw * s1, y, content.bytes + s1, n - s1, colour, cw);
    }
    if (!disabled && b.focus != ' ' && b.caret > 1) {
        // Inverted, so that it shows on every back colour: black on a white box, which the colour
        // key makes clear.
        int32_t px = left + cw * (std::min(b.caret, n + 2) - 2);
        if (Sizing())
            c.InvertRect(px - 1, 4, px + 1, s.h - 4);
        else
            c.InvertRect(px - 2, 0, px + 2, s.h);
    }
}

}  // namespace

// [SECTION] Labels, glyphs and symbols

uint8_t* TextToBitmap(const char* text, int32_t count, uint32_t* size, int32_t symbol, int32_t quoted,
                      int32_t* width, int32_t* height) {
    if (!text || count < 0) return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (!symbol && quoted && count >= 1 && bytes[0] == 2 && (shell.states.showverts & kVertsShown) == 0)
        return BlankBitmap(size, width, height);
    plat::FontSpec font;
    if (symbol) {
        font = {plat::FontFace::Sans, 60, 0, true, false, false, false};
    } else if (quoted) {
        int32_t h = 36;
        if (count >= 2 && (bytes[0] == 1 || bytes[0] == 2)) {
            h = bytes[1];
            text += 2;
            count -= 2;
        }
        font = {plat::FontFace::Sans, Sizing() ? ZoomedHeight(h) : h, 0, false, false, false, false};
    } else {
        font = {plat::FontFace::Mono, Sizing() ? ZoomedHeight(96) : 96, 0, true, false, false, false};
    }
    if (font.height > kTextBitmapMaxSide) return nullptr;
    int32_t cx = plat::MeasureTextWidth(font, text, count) + (symbol ? 20 : 0);
    int32_t cy = font.height;
    int32_t w = PowerOfTwo(cx), h = PowerOfTwo(cy);
    if (symbol) w = h = std::max({w, h, 240});
    Limits limits = LimitsOf(width, height);
    Report(width, height, w, h);
    if (!WithinLimits(limits, w, h)) return nullptr;
    plat::TextCanvas canvas(w, h);
    int32_t x = (w - cx) / 2 + (symbol ? 10 : 0);
    int32_t y = symbol ? static_cast<int32_t>(h * 0.6666667 - cy * 0.5) : (h - cy) / 2;
    canvas.DrawText(font, x, y, text, count, symbol ? kSymbolTextColour : kLabelTextColour, 0);
    return CanvasToBitmap(canvas, w, h, size);
}

// [SECTION] Text boxes

uint8_t* TextBoxToBitmap(const char* text, uint32_t* size, int32_t* width, int32_t* height) {
    if (!text) return nullptr;
    // Logics on the physics threads may write the text meanwhile: work on one copy of it.
    char vtext[kVertTextBytes];
    for (int32_t i = 0; i < kVertTextBytes; ++i) vtext[i] = LoadShared(text[i]);
    const char* bytes = TextBoxContent(vtext);
    if (!bytes) return nullptr;
    BoxContent content{bytes, TextBoxContentLength(vtext)};
    BoxLook b = ReadBoxLook(vtext);
    if ((content.length == 1 && bytes[0] == 1) || b.mode == 'h') return BlankBitmap(size, width, height);
    bool disabled = b.mode == 'd';
    if (content.length == 1 && bytes[0] == 2) content.length = 0, disabled = true;

    int32_t hf = b.fontsize * 4;
    bool reportunscaled = Points() && shell.states.zoom < 8;
    BoxSize reported{};
    if (reportunscaled) {
        reported = MeasureBox(b, hf);
        hf = ZoomedHeight(hf);
    } else if (Sizing()) {
        hf = ZoomedHeight(hf);
    }
    if (hf > kTextBitmapMaxSide) return nullptr;
    BoxSize s = MeasureBox(b, hf);
    if (!reportunscaled) reported = s;
    Limits limits = LimitsOf(width, height);
    Report(width, height, reported.w, reported.h);
    if (!WithinLimits(limits, reported.w, reported.h) || !WithinLimits({0, 0}, s.w, s.h))
        return nullptr;
    // A box too small to hold a pixel shows nothing.
    if (s.w < 1 || s.h < 1) return BlankBitmap(size, width, height);

    plat::TextCanvas canvas(s.w, s.h);
    canvas.FillRect(0, 0, s.w, s.h, b.state == 'e' && disabled ? Dimmed(b.back) : b.back);
    int32_t cw = s.metrics.avecharwidth, offx = 0, offy = 0;
    if (b.state == 'e') {
        BumpEdge(canvas, s.w, s.h);
    } else if (b.state == 'b' || b.state == 'p' || b.state == 'q') {
        if (b.kind == ' ') {
            bool pushed = b.state != 'b';
            PushButton(canvas, s.w, s.h, pushed, disabled);
            if (pushed) offx = offy = -1;
        } else if (b.kind == 'c' || b.kind == 'k' || b.kind == 'r' || b.kind == 's') {
            // The control's square, of the box's height, stands half a cell from the left.
            int32_t shift = cw / 2 + s.h / 2 - s.w / 2;
            int32_t side = std::min(s.w, s.h);
            int32_t gx = shift + (s.w - side) / 2, gy = (s.h - side) / 2;
            bool checked = b.kind == 'k' || b.kind == 's';
            if (b.kind == 'c' || b.kind == 'k')
                CheckBox(canvas, gx, gy, side, checked, disabled);
            else
                RadioButton(canvas, gx, gy, side, checked, disabled);
            offx = s.h;
        }
    }
    DrawBoxText(canvas, b, s, BoxFont(b, hf), content, disabled, offx, offy);
    return CanvasToBitmap(canvas, s.w, s.h, size);
}

uint32_t TextBoxTextColour(const char* vtext) { return SwapRedBlue(TextBoxHexColour(vtext, kTbTextColour)); }

uint32_t TextBoxBackColour(const char* vtext) { return SwapRedBlue(TextBoxHexColour(vtext, kTbBackColour)); }
