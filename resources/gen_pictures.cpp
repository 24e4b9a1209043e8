// Draws the program's icons, cursors and start-up picture and writes them as a C++ source of
// 32-bit ARGB pixel arrays. Deterministic: the same pictures on every machine.
//
//   gen_pictures OUTPUT.cpp
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0) {}
};

struct Pt {
    double x, y;
};

// Source-over blend of one colour with a coverage.
void Blend(Canvas& c, int x, int y, uint32_t argb, double cover) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h || cover <= 0) return;
    double a = ((argb >> 24) & 0xFF) / 255.0 * std::min(1.0, cover);
    uint32_t& d = c.px[static_cast<size_t>(y) * c.w + x];
    double da = ((d >> 24) & 0xFF) / 255.0;
    double oa = a + da * (1 - a);
    auto ch = [&](int shift) {
        double s = ((argb >> shift) & 0xFF), t = ((d >> shift) & 0xFF);
        double v = oa > 0 ? (s * a + t * da * (1 - a)) / oa : 0;
        return static_cast<uint32_t>(std::lround(v)) & 0xFF;
    };
    uint32_t out = static_cast<uint32_t>(std::lround(oa * 255)) << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
    d = out;
}

// Fills the pixels whose samples pass `inside`, with 4 x 4 samples per pixel.
template <class F>
void Fill(Canvas& c, uint32_t argb, F inside) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++n;
            if (n) Blend(c, x, y, argb, n / 16.0);
        }
}

bool InPolygon(const std::vector<Pt>& p, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) in = !in;
    return in;
}

double SegmentDistance(Pt a, Pt b, double x, double y) {
    double vx = b.x - a.x, vy = b.y - a.y;
    double t = ((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy);
    t = std::max(0.0, std::min(1.0, t));
    double dx = a.x + t * vx - x, dy = a.y + t * vy - y;
    return std::sqrt(dx * dx + dy * dy);
}

void Polygon(Canvas& c, const std::vector<Pt>& p, uint32_t argb) {
    Fill(c, argb, [&](double x, double y) { return InPolygon(p, x, y); });
}

void Outline(Canvas& c, const std::vector<Pt>& p, double width, uint32_t argb) {
    Fill(c, argb, [&](double x, double y) {
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            if (SegmentDistance(p[j], p[i], x, y) <= width / 2) return true;
        return false;
    });
}

void Line(Canvas& c, Pt a, Pt b, double width, uint32_t argb) {
    Fill(c, argb, [&](double x, double y) { return SegmentDistance(a, b, x, y) <= width / 2; });
}

void Ellipse(Canvas& c, double cx, double cy, double rx, double ry, uint32_t argb) {
    Fill(c, argb, [&](double x, double y) {
        double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1;
    });
}

void Ring(Canvas& c, double cx, double cy, double r, double width, uint32_t argb) {
    Fill(c, argb, [&](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r) <= width / 2; });
}

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

Canvas AppIcon() {
    Canvas c(32, 32);
    Fill(c, 0xFF2F5C9E, [](double x, double y) {
        double dx = std::max(0.0, std::fabs(x - 16) - 10), dy = std::max(0.0, std::fabs(y - 16) - 10);
        return dx * dx + dy * dy <= 25;
    });
    Line(c, {9, 23}, {16, 9}, 2.2, 0xFFE8E8F8);
    Line(c, {16, 9}, {23, 23}, 2.2, 0xFFE8E8F8);
    Line(c, {9, 23}, {23, 23}, 2.2, 0xFFE8E8F8);
    for (Pt p : {Pt{9, 23}, Pt{16, 9}, Pt{23, 23}}) Ellipse(c, p.x, p.y, 3.6, 3.6, 0xFFFFC83C);
    return c;
}

Canvas StatusIcon(int kind) {
    Canvas c(16, 16);
    if (kind == 0) {  // recording
        Ellipse(c, 8, 8, 6, 6, 0xFFD02020);
        Ellipse(c, 6.5, 6.5, 2, 2, 0x80FFFFFF);
    } else if (kind == 1) {  // converting: an open ring with an arrow head
        Fill(c, 0xFFE08A10, [](double x, double y) {
            double r = std::hypot(x - 8, y - 8);
            return std::fabs(r - 5) <= 1.3 && !(x > 8 && y < 8);
        });
        Polygon(c, {{8, 0.5}, {12.5, 3}, {8, 6}}, 0xFFE08A10);
    } else {  // off
        Ring(c, 8, 8, 5.5, 1.4, 0xFF808080);
    }
    return c;
}

// Cursors: white shapes with a black edge, readable on any background.
Canvas ArrowCursor() {
    Canvas c(32, 32);
    std::vector<Pt> p = {{1, 1}, {1, 22}, {6, 17}, {10, 26}, {13, 25}, {9, 16}, {16, 16}};
    Polygon(c, p, kWhite);
    Outline(c, p, 1.2, kBlack);
    return c;
}

Canvas PenCursor() {
    Canvas c(32, 32);
    std::vector<Pt> body = {{4, 24}, {22, 6}, {26, 10}, {8, 28}};
    Polygon(c, body, kWhite);
    Outline(c, body, 1.2, kBlack);
    std::vector<Pt> tip = {{1, 31}, {4, 24}, {8, 28}};
    Polygon(c, tip, kBlack);
    return c;
}

Canvas HandCursor() {
    Canvas c(32, 32);
    auto palm = [](double x, double y) {
        auto finger = [&](double fx, double top) {
            return x >= fx - 2 && x <= fx + 2 && y >= top && y <= 20;
        };
        bool fingers = finger(10, 6) || finger(14.5, 4) || finger(19, 5) || finger(23, 8);
        bool thumb = SegmentDistance({6, 14}, {11, 21}, x, y) <= 2.2;
        double dx = std::max(0.0, std::fabs(x - 16.5) - 6), dy = std::max(0.0, std::fabs(y - 22) - 4);
        return fingers || thumb || dx * dx + dy * dy <= 9;
    };
    Fill(c, kBlack, [&](double x, double y) {
        for (double ox : {-1.0, 0.0, 1.0})
            for (double oy : {-1.0, 0.0, 1.0})
                if (palm(x + ox, y + oy)) return true;
        return false;
    });
    Fill(c, kWhite, palm);
    return c;
}

Canvas UpArrowCursor() {
    Canvas c(32, 32);
    std::vector<Pt> p = {{16, 1}, {24, 11}, {19, 11}, {19, 30}, {13, 30}, {13, 11}, {8, 11}};
    Polygon(c, p, kWhite);
    Outline(c, p, 1.2, kBlack);
    return c;
}

// The busy cursor: a banana turning, one picture per quarter turn.
Canvas BananaCursor(int frame) {
    Canvas c(32, 32);
    double turn = frame * 3.14159265358979 / 2;
    auto banana = [&](double x, double y) {
        double dx = x - 16, dy = y - 16;
        double rx = dx * std::cos(turn) + dy * std::sin(turn), ry = -dx * std::sin(turn) + dy * std::cos(turn);
        double outer = std::hypot(rx, ry + 10), inner = std::hypot(rx, ry + 17);
        return outer <= 19 && inner >= 20 && ry > -4;
    };
    Fill(c, kBlack, [&](double x, double y) {
        for (double ox : {-1.0, 0.0, 1.0})
            for (double oy : {-1.0, 0.0, 1.0})
                if (banana(x + ox, y + oy)) return true;
        return false;
    });
    Fill(c, 0xFFFFD23C, banana);
    return c;
}

// The start-up picture: a straw sandal seen from above, its thong in dark red.
Canvas StartPicture() {
    Canvas c(256, 256);
    auto sole = [](double x, double y, double grow) {
        double t = (y - 128) / (110 + grow);
        double half = (52 + grow) * std::sqrt(std::max(0.0, 1 - t * t)) * (1 - 0.18 * t);
        return std::fabs(x - 128 - 6 * t) <= half;
    };
    Fill(c, 0xFF5A3A1A, [&](double x, double y) { return sole(x, y, 4); });
    Fill(c, 0xFFD9B77A, [&](double x, double y) { return sole(x, y, 0); });
    // The weave of the straw.
    Fill(c, 0x40805020, [&](double x, double y) { return sole(x, y, -2) && std::fmod(y + 1000, 9) < 1.5; });
    Line(c, {128, 52}, {86, 120}, 9, 0xFF8E1F1F);
    Line(c, {128, 52}, {170, 120}, 9, 0xFF8E1F1F);
    Ellipse(c, 128, 52, 8, 8, 0xFF6E1515);
    return c;
}

struct Named {
    std::string name;
    Canvas pic;
    int hotx, hoty;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_pictures OUTPUT.cpp\n");
        return 2;
    }
    std::vector<Named> all = {
        {"appicon", AppIcon(), 0, 0},         {"recording", StatusIcon(0), 0, 0},
        {"converting", StatusIcon(1), 0, 0},  {"off", StatusIcon(2), 0, 0},
        {"arrow", ArrowCursor(), 1, 1},       {"pen", PenCursor(), 1, 30},
        {"hand", HandCursor(), 15, 15},       {"uparrow", UpArrowCursor(), 16, 1},
        {"banana0", BananaCursor(0), 16, 16}, {"banana1", BananaCursor(1), 16, 16},
        {"banana2", BananaCursor(2), 16, 16}, {"banana3", BananaCursor(3), 16, 16},
        {"zori", StartPicture(), 0, 0},
    };
    FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::fprintf(f, "// Made by gen_pictures: do not edit.\n#include \"main/pictures.h\"\n\nnamespace {\n");
    for (size_t i = 0; i < all.size(); ++i) {
        std::fprintf(f, "const uint32_t kPixels%zu[] = {", i);
        const std::vector<uint32_t>& px = all[i].pic.px;
        for (size_t p = 0; p < px.size(); ++p) std::fprintf(f, "%s0x%08Xu,", p % 8 ? "" : "\n", px[p]);
        std::fprintf(f, "\n};\n");
    }
    std::fprintf(f, "}  // namespace\n\nconst ProgramPicture kProgramPictures[] = {\n");
    for (size_t i = 0; i < all.size(); ++i)
        std::fprintf(f, "    {\"%s\", %d, %d, %d, %d, kPixels%zu},\n", all[i].name.c_str(), all[i].pic.w, all[i].pic.h,
                     all[i].hotx, all[i].hoty, i);
    std::fprintf(f, "};\nconst int32_t kProgramPictureCount = %zu;\n", all.size());
    return std::fclose(f) == 0 ? 0 : 1;
}
