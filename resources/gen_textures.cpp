// Makes the view's textures: the item symbols in four sizes with their hover and selection rings,
// the soft blob sprites, the earth and sky tiles and the two tool icons. Every picture is drawn by
// a function of its coordinates, 4 x 4 samples a pixel, so the output is the same on every run.
// Tinted symbols are near white, so the item's colour shows through; rings carry their own colour.
//
//   gen_textures <output .cpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;
};

// A picture as a function of (x, y) in -1..1, y down.
using Shape = std::function<Rgba(float, float)>;

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
float Smooth(float edge, float width, float d) { return Clamp01((edge - d) / width + 0.5f); }

// Coverage of a disc of radius r, soft over w.
float Disc(float x, float y, float r, float w = 0.06f) { return Smooth(r, w, std::sqrt(x * x + y * y)); }
float Ring(float x, float y, float r0, float r1, float w = 0.06f) {
    float d = std::sqrt(x * x + y * y);
    return Smooth(r1, w, d) * (1 - Smooth(r0, w, d));
}
float Box(float x, float y, float hx, float hy, float w = 0.06f) {
    return Smooth(hx, w, std::fabs(x)) * Smooth(hy, w, std::fabs(y));
}

Rgba Grey(float v, float a) { return {v, v, v, a}; }
Rgba Over(Rgba top, Rgba under) {
    float a = top.a + under.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float t, float u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

// A hash of lattice points, periodic over `period` cells: noise that tiles.
float Hash(int x, int y, int period, uint32_t seed) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float ValueNoise(float x, float y, int period, uint32_t seed) {
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = Hash(ix, iy, period, seed), b = Hash(ix + 1, iy, period, seed);
    float c = Hash(ix, iy + 1, period, seed), d = Hash(ix + 1, iy + 1, period, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// [SECTION] Designs

Rgba Sboll(float x, float y) {
    float a = Disc(x, y, 0.92f);
    float light = 0.78f + 0.22f * Clamp01(1 - std::sqrt((x + 0.35f) * (x + 0.35f) + (y + 0.35f) * (y + 0.35f)) * 0.9f);
    return Grey(light, a);
}

// The hover and selection marks: a coloured ring with a clear centre.
Shape MarkRing(Rgba colour, float r0, float r1) {
    return [=](float x, float y) { return Rgba{colour.r, colour.g, colour.b, colour.a * Ring(x, y, r0, r1)}; };
}

Rgba Logic(float x, float y) {
    Rgba body = Grey(0.93f, Box(x, y, 0.86f, 0.86f, 0.08f));
    // Connector dots where l1, l2 and l3 attach.
    float dots = std::max({Disc(x, y + 0.75f, 0.16f), Disc(x + 0.54f, y - 0.54f, 0.16f), Disc(x - 0.54f, y - 0.54f, 0.16f)});
    return Over(Grey(0.55f, dots), body);
}

Rgba Anchor(float x, float y) {
    float frame = Box(x, y, 0.8f, 0.8f) * (1 - Box(x, y, 0.62f, 0.62f));
    float hatch = Box(x, y, 0.62f, 0.62f) * (std::fmod(std::fabs(x + y + 4), 0.4f) < 0.14f ? 1.0f : 0.0f);
    return Grey(0.95f, std::max(frame, hatch * 0.9f));
}

Rgba Charge(float x, float y) {
    float ring = Ring(x, y, 0.62f, 0.86f);
    float plus = std::max(Box(x, y, 0.42f, 0.1f), Box(x, y, 0.1f, 0.42f));
    return Grey(1.0f, std::max(ring, plus));
}

Rgba Flame(float x, float y) {
    // A teardrop: round below, pointed above.
    float yy = y + 0.15f;
    float r = yy > 0 ? 0.62f : 0.62f * Clamp01(1 + yy / 1.0f);
    float a = Smooth(r, 0.08f, std::fabs(x)) * Smooth(0.8f, 0.08f, yy) * Smooth(0.95f, 0.08f, -yy);
    float core = Disc(x, y - 0.2f, 0.3f, 0.2f);
    return Grey(0.8f + 0.2f * core, a);
}

Rgba Pin(float x, float y) {
    return Over(Grey(0.6f, Disc(x, y, 0.22f)), Grey(0.97f, Disc(x, y, 0.7f)));
}

Rgba HSlot(float x, float y) {
    float groove = Box(x, y, 0.9f, 0.16f);
    return Over(Grey(0.95f, Disc(x, y, 0.42f)), Grey(0.7f, groove));
}

Rgba VSlot(float x, float y) { return HSlot(y, x); }

Rgba Rocket(float x, float y) {
    return Over(Grey(0.98f, Disc(x, y, 0.3f)), Grey(0.85f, Ring(x, y, 0.5f, 0.85f)));
}

// The spring ribbon's tile: u across the ribbon, v along it; a zigzag seamless in v.
Rgba Spring(float x, float y) {
    float v = (y + 1) / 2;  // 0..1 along
    float zig = std::fabs(std::fmod(v * 2 + 10, 1.0f) * 2 - 1) * 1.6f - 0.8f;
    float d = std::fabs(x - zig);
    return Grey(0.95f, Smooth(0.18f, 0.1f, d));
}

Shape SpringMark(Rgba colour) {
    return [=](float x, float) { return Rgba{colour.r, colour.g, colour.b, colour.a * Smooth(0.85f, 0.1f, std::fabs(x))}; };
}

Rgba Muffle(float x, float y) {
    float r2 = x * x + y * y;
    float a = r2 >= 1 ? 0 : (1 - r2) * (1 - r2);
    return Grey(1, a);
}

Rgba Match(float x, float y) {
    // A stick along the diagonal with a red head at its upper end.
    float u = (x - y) * 0.7071f, v = (x + y) * 0.7071f;
    float stick = Box(u, v, 0.8f, 0.1f);
    float head = Disc(u - 0.75f, v, 0.2f);
    return Over(Rgba{0.85f, 0.15f, 0.1f, head}, Rgba{0.9f, 0.75f, 0.45f, stick});
}

Rgba RodIcon(float x, float y) {
    float u = (x - y) * 0.7071f, v = (x + y) * 0.7071f;
    float rod = Box(u, v, 0.75f, 0.07f);
    float ends = std::max(Disc(u - 0.75f, v, 0.16f), Disc(u + 0.75f, v, 0.16f));
    return Over(Grey(0.25f, ends), Grey(0.45f, rod));
}

// [SECTION] Rendering and output

uint32_t Pack(Rgba c) {
    auto byte = [](float v) { return static_cast<uint32_t>(std::lround(Clamp01(v) * 255)); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// A symbol: 4 x 4 samples a pixel, colours averaged by their coverage.
std::vector<uint32_t> Draw(const Shape& shape, int size) {
    std::vector<uint32_t> px(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    float fx = ((x + (sx + 0.5f) / 4) / size) * 2 - 1, fy = ((y + (sy + 0.5f) / 4) / size) * 2 - 1;
                    Rgba c = shape(fx, fy);
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            Rgba out = sum.a > 0 ? Rgba{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 16} : Rgba{1, 1, 1, 0};
            px[static_cast<size_t>(y) * size + x] = Pack(out);
        }
    return px;
}

std::vector<uint32_t> Rock(int size) {
    std::vector<uint32_t> px(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float n = 0, amp = 0.5f;
            int period = 8;
            for (int o = 0; o < 4; ++o, amp *= 0.5f, period *= 2) {
                float s = static_cast<float>(period) / size;
                n += amp * ValueNoise(x * s, y * s, period, 11 + o);
            }
            float v = 0.35f + 0.35f * n;
            px[static_cast<size_t>(y) * size + x] = Pack({v * 1.12f, v * 0.98f, v * 0.85f, 1});
        }
    return px;
}

std::vector<uint32_t> Sky(int size) {
    std::vector<uint32_t> px(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float s = 16.0f / size;
            float n = 0.6f * ValueNoise(x * s, y * s, 16, 3) + 0.4f * ValueNoise(x * s * 4, y * s * 4, 64, 5);
            float star = Hash(x, y, size, 9) > 0.996f ? 0.6f : 0.0f;
            Rgba c{0.03f + 0.05f * n + star, 0.05f + 0.07f * n + star, 0.16f + 0.14f * n + star, 1};
            px[static_cast<size_t>(y) * size + x] = Pack(c);
        }
    return px;
}

struct Output {
    std::string body, table;
    int count = 0;
    void Add(const std::string& name, int w, int h, const std::vector<uint32_t>& px) {
        std::string id = "k" + name;
        body += "const uint32_t " + id + "[] = {";
        char buf[16];
        for (size_t i = 0; i < px.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%s0x%08X", i % 8 ? "," : ",\n", px[i]);
            body += i == 0 ? buf + 1 : buf;
        }
        body += "};\n";
        table += "    {\"" + name + "\", " + std::to_string(w) + ", " + std::to_string(h) + ", " + id + "},\n";
        ++count;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_textures <output.cpp>\n");
        return 2;
    }
    const Rgba hover{1.0f, 0.63f, 0.12f, 1}, select{0.15f, 0.75f, 1.0f, 1};
    struct Family {
        const char *normal, *hovername, *selectname;
        Shape shape;
        float ringsize;  // the rings sit just outside the symbol
    };
    const Family families[] = {
        {"sboll", "hover", "select", Sboll, 0.7f},     {"logic", "hlogic", "slogic", Logic, 0.8f},
        {"anchor", "hanchor", "sanchor", Anchor, 0.8f}, {"charge", "hcharge", "scharge", Charge, 0.8f},
        {"flame", "hflame", "sflame", Flame, 0.8f},    {"pin", "hpin", "spin", Pin, 0.7f},
        {"hslot", "hhslot", "shslot", HSlot, 0.8f},    {"vslot", "hvslot", "svslot", VSlot, 0.8f},
        {"rocket", "hrocket", "srocket", Rocket, 0.8f}, {"spring", "hspring", "sspring", Spring, 0.8f},
    };
    Output out;
    for (const Family& f : families) {
        bool spring = std::string(f.normal) == "spring";
        Shape h = spring ? SpringMark({hover.r, hover.g, hover.b, 0.8f}) : MarkRing(hover, f.ringsize, 1.0f);
        Shape s = spring ? SpringMark({select.r, select.g, select.b, 0.6f}) : MarkRing(select, f.ringsize, 0.98f);
        for (int size : {8, 16, 32, 64}) out.Add(f.normal + std::to_string(size), size, size, Draw(f.shape, size));
        for (int size : {8, 16, 32, 64}) out.Add(f.hovername + std::to_string(size), size, size, Draw(h, size));
        for (int size : {8, 16, 32, 64}) out.Add(f.selectname + std::to_string(size), size, size, Draw(s, size));
    }
    for (int size : {32, 64, 128, 256}) out.Add("muffle" + std::to_string(size), size, size, Draw(Muffle, size));
    out.Add("rock128", 128, 128, Rock(128));
    out.Add("sky256", 256, 256, Sky(256));
    out.Add("match32", 32, 32, Draw(Match, 32));
    out.Add("rod32", 32, 32, Draw(RodIcon, 32));

    FILE* file = std::fopen(argv[1], "w");
    if (!file) return 1;
    std::fprintf(file, "// Made by gen_textures: do not edit.\n#include \"render/textures.h\"\n\nnamespace {\n\n");
    std::fputs(out.body.c_str(), file);
    std::fprintf(file, "\n}  // namespace\n\nconst ResourceTexture kResourceTextures[] = {\n%s};\nconst int32_t kResourceTextureCount = %d;\n",
                 out.table.c_str(), out.count);
    return std::fclose(file) == 0 ? 0 : 1;
}
