// Window pictures with Qt: the widget grabs itself (its client area; the window manager's frame
// is not ours to record), and our arrow stands in for the cursor.
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/capture.h"
#include "platform/column.h"
#include "platform/image.h"
#include "platform/qt_bridge.h"

namespace plat {
namespace {

// The cursor's tip over the widget, or false when it is elsewhere or hidden.
bool CursorOver(QWidget* widget, QPoint* at) {
    if (!widget || widget->cursor().shape() == Qt::BlankCursor) return false;
    QPoint p = widget->mapFromGlobal(QCursor::pos());
    if (!widget->rect().contains(p)) return false;
    *at = p;
    return true;
}

void PaintArrow(QImage& image, QPoint tip) {
    static const QPoint shape[] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}};
    QPolygon arrow;
    for (const QPoint& p : shape) arrow << tip + p;
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
}

// Bottom-up rows, padded to 4 bytes, of a B, G, R image (top-down rows of the same bytes).
uint8_t* BottomUpPixels(const QImage& bgr, int32_t* width, int32_t* height) {
    int32_t w = bgr.width(), h = bgr.height();
    uint32_t stride = BmpStride(w);
    auto* out = static_cast<uint8_t*>(AllocateAligned(size_t{stride} * h));
    if (!out) return nullptr;
    for (int32_t r = 0; r < h; ++r) std::memcpy(out + size_t{stride} * r, bgr.constScanLine(h - 1 - r), 3 * size_t(w));
    *width = w;
    *height = h;
    return out;
}

// Keeps the inset window's widgets from painting while the grab runs: the view's paint draws a
// frame, which would record a frame and grab again inside this grab.
class PaintBlocker : public QObject {
public:
    explicit PaintBlocker(QWidget* root) {
        if (!root) return;
        widgets_.push_back(root);
        for (QWidget* child : root->findChildren<QWidget*>()) widgets_.push_back(child);
        for (QWidget* w : widgets_) w->installEventFilter(this);
    }
    ~PaintBlocker() override {
        for (QWidget* w : widgets_) w->removeEventFilter(this);
    }
    PaintBlocker(const PaintBlocker&) = delete;
    PaintBlocker& operator=(const PaintBlocker&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Paint; }

private:
    std::vector<QWidget*> widgets_;
};

// Copies the inset's bottom-up rows over the B, G, R image at `at`, clipped to the image and to
// the inset window's client.
void PasteInset(QImage& image, QPoint at, const WindowInset& inset) {
    UiRect client = ClientRectOf(inset.window);
    int32_t x0 = std::max(0, at.x()), x1 = std::min({image.width(), at.x() + inset.width, at.x() + client.Width()});
    int32_t y0 = std::max(0, at.y()), y1 = std::min({image.height(), at.y() + inset.height, at.y() + client.Height()});
    if (x0 >= x1) return;
    uint32_t stride = BmpStride(inset.width);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = inset.pixels + size_t{stride} * (inset.height - 1 - (y - at.y())) + 3 * size_t(x0 - at.x());
        std::memcpy(image.scanLine(y) + 3 * size_t(x0), src, 3 * size_t(x1 - x0));
    }
}

}  // namespace

uint8_t* CaptureWindowPixels(UiWindow window, int32_t* width, int32_t* height, bool drawcursor,
                             const WindowInset* inset) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !width || !height) return nullptr;
    QWidget* inner = inset && inset->pixels && inset->width > 0 && inset->height > 0 ? WidgetOf(inset->window) : nullptr;
    if (inner && (!widget->isAncestorOf(inner) || !inner->isVisible())) inner = nullptr;
    // Drawn straight into the recorded bytes' order, at the window's own size.
    QImage image(widget->size(), QImage::Format_BGR888);
    if (image.isNull() || image.width() < 1 || image.height() < 1) return nullptr;
    {
        PaintBlocker blocker(inner);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    if (inner) {
        int32_t edge = ClientInset(inset->window);
        PasteInset(image, inner->mapTo(widget, QPoint(edge, edge)), *inset);
    }
    QPoint tip;
    if (drawcursor && CursorOver(widget, &tip)) PaintArrow(image, tip);
    return BottomUpPixels(image, width, height);
}

void DrawCursorIntoPixels(UiWindow window, uint8_t* pixels, int32_t width, int32_t height) {
    QWidget* widget = WidgetOf(window);
    QPoint tip;
    if (!pixels || width < 1 || height < 1 || !CursorOver(widget, &tip)) return;
    QImage image(width, height, QImage::Format_BGR888);
    uint32_t stride = BmpStride(width);
    for (int32_t r = 0; r < height; ++r) std::memcpy(image.scanLine(height - 1 - r), pixels + size_t{stride} * r, 3 * size_t(width));
    PaintArrow(image, tip);
    for (int32_t r = 0; r < height; ++r) std::memcpy(pixels + size_t{stride} * r, image.constScanLine(height - 1 - r), 3 * size_t(width));
}

}  // namespace plat
