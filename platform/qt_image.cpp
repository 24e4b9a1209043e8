// Text drawn into pictures with Qt's painter on an image.
//
// The sizes of the program's text are worked out for a font's cell height (ascent plus descent),
// while Qt sizes a font by its em square; each face's cell-to-em ratio is measured once. The
// families are the metric-compatible Liberation faces, so widths come out the same on every
// machine that has them installed.
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/image.h"
#include "platform/qt_bridge.h"

namespace plat {
namespace {

// Turns font requests given by cell height into Qt fonts, measures text with them and draws text
// and shapes on an in-memory picture. FactsOf supplies a face's proportions, EmSize converts the
// height with them, and MakeFont builds the font used for both measuring and drawing, so the two
// agree. The proportions and family names are cached in unlocked static storage shared by all
// callers. A canvas that could not be created stays usable: its drawing and reading calls do
// nothing.
constexpr const char* kFamilies[] = {"Liberation Sans", "Liberation Serif", "Liberation Mono"};
// Runs parallel to kFamilies; the hint guides Qt's choice when the family is not installed.
constexpr QFont::StyleHint kHints[] = {QFont::SansSerif, QFont::Serif, QFont::Monospace};
constexpr double kProbeSize = 1000;  // em size at which a face's proportions are measured

// A face's proportions per pixel of em, measured once (GUI thread only).
struct FaceFacts {
    bool measured = false;
    double cell = 1.1;       // ascent + descent
    double ascent = 0.9;
    double leading = 0;
    double average = 0.5;    // average character width
};
FaceFacts facts[3];

// Clamping keeps the table lookups in range: a face value of 7 uses entry 2.
int32_t FaceIndex(FontFace face) { return std::clamp(static_cast<int32_t>(face), 0, 2); }

QFont BaseFont(FontFace face, int32_t pixelsize) {
    QFont f(QString::fromLatin1(kFamilies[FaceIndex(face)]));
    f.setStyleHint(kHints[FaceIndex(face)]);
    f.setPixelSize(std::max(1, pixelsize));
    // Text is laid out byte by byte, as the sizes assume: no kerning and no fallback faces.
    f.setKerning(false);
    return f;
}

const FaceFacts& FactsOf(FontFace face) {
    FaceFacts& ff = facts[FaceIndex(face)];
    // Without a GUI application measured stays false, so the defaults serve for now and a later
    // call tries again.
    if (!ff.measured && EnsureGuiApplication()) {
        QFontMetricsF m(BaseFont(face, static_cast<int32_t>(kProbeSize)));
        double cell = m.ascent() + m.descent();
        // A cell of 0 would break the divisions in EmSize and MeasureFont, so the defaults then
        // stay for good.
        if (cell > 0) {
            ff.cell = cell / kProbeSize;
            ff.ascent = m.ascent() / kProbeSize;
            ff.leading = std::max(0.0, m.leading()) / kProbeSize;
            ff.average = m.averageCharWidth() / kProbeSize;
        }
        ff.measured = true;
    }
    return ff;
}

int32_t EmSize(const FontSpec& spec) {
    // With the default cell of 1.1, a height of 22 gives an em of 20. Heights below 1 count as 1.
    return std::max(1, static_cast<int32_t>(std::lround(std::max(1, spec.height) / FactsOf(spec.face).cell)));
}

QFont MakeFont(const FontSpec& spec) {
    int32_t em = EmSize(spec);
    QFont f = BaseFont(spec.face, em);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    // Both flags go into one call because it replaces the whole strategy. NoFontMerging is what
    // keeps fallback faces out.
    f.setStyleStrategy(static_cast<QFont::StyleStrategy>(
        (spec.smooth ? QFont::PreferAntialias : QFont::NoAntialias) | QFont::NoFontMerging));
    if (spec.width > 0) {
        double natural = FactsOf(spec.face).average * em;
        // Stretch is a percentage of the natural width: em 20 with average 0.5 gives 10, so a
        // requested width of 8 becomes 80. The clamp keeps to the range Qt accepts.
        if (natural > 0) f.setStretch(std::clamp(static_cast<int>(std::lround(100 * spec.width / natural)), 1, 4000));
    }
    return f;
}

// Red is in the high byte here, while the colour chooser's values hold it in the low byte.
QColor ColourOf(uint32_t rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

// Reports the requested height itself, not one measured again from the rounded em. With the
// default proportions, height 22 gives ascent 18 and average width 10.
FontMeasure MeasureFont(const FontSpec& font) {
    const FaceFacts& ff = FactsOf(font.face);
    int32_t height = std::max(1, font.height);
    double em = EmSize(font);
    FontMeasure m;
    m.height = height;
    m.ascent = static_cast<int32_t>(std::lround(height * ff.ascent / ff.cell));
    m.externalleading = static_cast<int32_t>(std::lround(em * ff.leading));
    m.avecharwidth = font.width > 0 ? font.width : std::max(1, static_cast<int32_t>(std::lround(em * ff.average)));
    return m;
}

// Each byte is one Latin-1 character, and count sets the length, so text needs no terminator.
int32_t MeasureTextWidth(const FontSpec& font, const char* text, int32_t count) {
    if (!text || count <= 0 || !EnsureGuiApplication()) return 0;
    QFontMetricsF m(MakeFont(font));
    return static_cast<int32_t>(std::lround(m.horizontalAdvance(QString::fromLatin1(text, count))));
}

const char* FontFamilyName(FontFace face) {
    // Static strings keep the returned pointer valid after the call. The name is that of the face
    // Qt matched, and it stays empty until a GUI application exists.
    static std::string names[3];
    std::string& name = names[FaceIndex(face)];
    if (name.empty() && EnsureGuiApplication()) name = QFontInfo(BaseFont(face, 16)).family().toStdString();
    return name.c_str();
}

struct TextCanvas::Impl {
    QImage image;
};

TextCanvas::TextCanvas(int32_t width, int32_t height) : impl_(new Impl) {
    if (width < 1 || height < 1 || !EnsureGuiApplication()) return;
    impl_->image = QImage(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is cleared to white.
    if (!impl_->image.isNull()) impl_->image.fill(Qt::white);
}

TextCanvas::~TextCanvas() { delete impl_; }

bool TextCanvas::Valid() const { return !impl_->image.isNull(); }

void TextCanvas::FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    if (!Valid() || x1 <= x0 || y1 <= y0) return;
    QPainter p(&impl_->image);
    p.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), ColourOf(colour));
}

void TextCanvas::InvertRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!Valid()) return;
    QImage& img = impl_->image;
    // The rows are written directly, without a painter to clip them, so the bounds are cut to the
    // picture here.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, img.width()), y1 = std::min(y1, img.height());
    for (int32_t y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Flips the colour bits and keeps the top byte: FF0000 becomes 00FFFF, and a second call
        // restores it.
        for (int32_t x = x0; x < x1; ++x) row[x] ^= 0x00FFFFFFu;
    }
}

void TextCanvas::FillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    if (!Valid() || x1 <= x0 || y1 <= y0) return;
    QPainter p(&impl_->image);
    p.setPen(Qt::NoPen);
    p.setBrush(ColourOf(colour));
    p.drawEllipse(QRectF(x0, y0, x1 - x0, y1 - y0));
}

void TextCanvas::DrawEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    if (!Valid() || x1 - x0 < 2 || y1 - y0 < 2) return;
    QPainter p(&impl_->image);
    p.setPen(QPen(ColourOf(colour), 0));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the one-pixel outline inside the box: from 0 to 10 it runs from
    // 0.5 to 9.5.
    p.drawEllipse(QRectF(x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1));
}

void TextCanvas::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, uint32_t colour) {
    if (!Valid() || thickness < 1) return;
    QPainter p(&impl_->image);
    p.setPen(QPen(ColourOf(colour), thickness == 1 ? 0 : thickness, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPoint(x0, y0), QPoint(x1, y1));
}

void TextCanvas::DrawText(const FontSpec& font, int32_t x, int32_t y, const char* text, int32_t count,
                          uint32_t colour, int32_t cellwidth) {
    if (!Valid() || !text || count <= 0) return;
    QPainter p(&impl_->image);
    p.setRenderHint(QPainter::TextAntialiasing, font.smooth);
    p.setFont(MakeFont(font));
    p.setPen(ColourOf(colour));
    // y is the top of the cell, while Qt places text by its baseline.
    int32_t baseline = y + MeasureFont(font).ascent;
    if (cellwidth <= 0) {
        p.drawText(QPoint(x, baseline), QString::fromLatin1(text, count));
        return;
    }
    // Character i starts at x + i * cellwidth whatever its own width: 10, 18, 26 for x 10 and cell
    // width 8.
    for (int32_t i = 0; i < count; ++i)
        p.drawText(QPoint(x + i * cellwidth, baseline), QString(QChar::fromLatin1(text[i])));
}

// Writes blue, green, red triples with the picture's last row first. out must hold stride bytes
// for each row, and stride must be at least three times the width; bytes past the pixels are left
// untouched.
void TextCanvas::ReadRowsBottomUp(uint8_t* out, uint32_t stride) const {
    if (!Valid() || !out) return;
    const QImage& img = impl_->image;
    int32_t w = img.width(), h = img.height();
    for (int32_t r = 0; r < h; ++r) {
        const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(h - 1 - r));
        uint8_t* dst = out + static_cast<size_t>(r) * stride;
        for (int32_t x = 0; x < w; ++x, dst += 3) {
            dst[0] = static_cast<uint8_t>(qBlue(src[x]));
            dst[1] = static_cast<uint8_t>(qGreen(src[x]));
            dst[2] = static_cast<uint8_t>(qRed(src[x]));
        }
    }
}

}  // namespace plat
