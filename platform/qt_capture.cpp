// Window pictures with Qt, as the screen shows them: a top-level window with the frame and title
// bar of the window manager (taken from the screen), its client as its widgets draw it, the whole
// clipped to the primary screen; the pointer drawn in with the picture the display shows for it.
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "platform/capture.h"
#include "platform/column.h"
#include "platform/image.h"
#include "platform/qt_bridge.h"

namespace plat {
namespace {

// [SECTION] The pointer's picture

// The display's fixes extension hands out the picture it shows for the pointer, with its hot
// spot; its requests as its protocol lays them out.
xcb_extension_t fixes_extension = {"XFIXES", 0};
constexpr uint8_t kFixesQueryVersion = 0, kFixesGetCursorImage = 4;

struct FixesQueryVersion {
    uint8_t major = 0, minor = 0;
    uint16_t length = 0;
    uint32_t clientmajor = 4, clientminor = 0;
};

struct FixesGetCursorImage {
    uint8_t major = 0, minor = 0;
    uint16_t length = 0;
};

struct FixesCursorImageReply {
    uint8_t responsetype, pad0;
    uint16_t sequence;
    uint32_t length;
    int16_t x, y;
    uint16_t width, height, xhot, yhot;
    uint32_t serial, pad1, pad2;
};
static_assert(sizeof(FixesCursorImageReply) == 32);

template <typename Request>
void* FixesRequest(xcb_connection_t* c, Request& request, uint8_t minor) {
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    xcb_protocol_request_t what = {2, &fixes_extension, minor, 0};
    const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &what);
    xcb_generic_error_t* error = nullptr;
    void* answer = xcb_wait_for_reply(c, sequence, &error);
    std::free(error);
    return answer;
}

struct PointerPicture {
    QImage image;
    QPoint topleft;  // on the screen: the pointer less the hot spot
};

// The picture the display shows for the pointer now, where it shows it; false when the display
// cannot tell.
bool CurrentPointerPicture(PointerPicture* out) {
    static int state = 0;  // 0 not asked, 1 the extension answers, 2 it does not
    xcb_connection_t* c = DisplayConnection();
    if (!c || state == 2) return false;
    if (state == 0) {
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &fixes_extension);
        FixesQueryVersion version;
        void* answer = fixes && fixes->present ? FixesRequest(c, version, kFixesQueryVersion) : nullptr;
        state = answer ? 1 : 2;
        std::free(answer);
        if (state == 2) return false;
    }
    FixesGetCursorImage request;
    auto* reply = static_cast<FixesCursorImageReply*>(FixesRequest(c, request, kFixesGetCursorImage));
    if (!reply) return false;
    const int32_t w = reply->width, h = reply->height;
    // The pixels follow the 32 bytes of the reply's head, `length` words of them.
    bool ok = w > 0 && h > 0 && reply->length >= static_cast<uint32_t>(w) * h;
    if (ok) {
        // Premultiplied A, R, G, B words, as the image's format keeps them.
        out->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        const auto* argb = reinterpret_cast<const uint32_t*>(reply + 1);
        for (int32_t y = 0; y < h; ++y) std::memcpy(out->image.scanLine(y), argb + static_cast<size_t>(y) * w, 4 * size_t(w));
        out->topleft = QPoint(reply->x - reply->xhot, reply->y - reply->yhot);
    }
    std::free(reply);
    return ok;
}

// Our arrow, where the display cannot tell its own picture.
void PaintArrow(QImage& image, QPoint tip) {
    static const QPoint shape[] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}};
    QPolygon arrow;
    for (const QPoint& p : shape) arrow << tip + p;
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
}

// Draws the pointer into a picture of the screen whose top-left pixel is `origin` on the screen.
void DrawPointer(QImage& image, QPoint origin) {
    PointerPicture p;
    if (CurrentPointerPicture(&p)) {
        QPainter painter(&image);
        painter.drawImage(p.topleft - origin, p.image);
        return;
    }
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (under && under->cursor().shape() == Qt::BlankCursor) return;
    PaintArrow(image, QCursor::pos() - origin);
}

// [SECTION] Pictures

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
    if (x0 >= x1 || y0 >= y1) return;
    uint32_t stride = BmpStride(inset.width);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = inset.pixels + size_t{stride} * (inset.height - 1 - (y - at.y())) + 3 * size_t(x0 - at.x());
        std::memcpy(image.scanLine(y) + 3 * size_t(x0), src, 3 * size_t(x1 - x0));
    }
}

// The primary screen's rectangle, or none where the toolkit knows no screen.
QRect PrimaryScreen() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect();
}

}  // namespace

uint8_t* CaptureWindowPixels(UiWindow window, int32_t* width, int32_t* height, bool drawcursor,
                             const WindowInset* inset) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !width || !height) return nullptr;
    QWidget* inner = inset && inset->pixels && inset->width > 0 && inset->height > 0 ? WidgetOf(inset->window) : nullptr;
    if (inner && (!widget->isAncestorOf(inner) || !inner->isVisible())) inner = nullptr;
    // The window on the screen: a top-level one with the window manager's frame around it.
    const QPoint client = widget->mapToGlobal(QPoint(0, 0));
    const QRect outer = widget->isWindow() ? widget->frameGeometry() : QRect(client, widget->size());
    const QRect shown = outer.intersected(PrimaryScreen());
    if (shown.isEmpty()) return nullptr;
    QImage image(shown.size(), QImage::Format_BGR888);
    if (image.isNull()) return nullptr;
    image.fill(Qt::black);
    if (outer != QRect(client, widget->size())) {
        // The frame is the window manager's: only the screen holds its picture.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QPixmap frame = screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
            QPainter painter(&image);
            painter.drawPixmap(0, 0, frame);
        }
    }
    const QPoint offset = client - shown.topLeft();
    {
        PaintBlocker blocker(inner);
        widget->render(&image, offset, QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    if (inner) {
        int32_t edge = ClientInset(inset->window);
        PasteInset(image, offset + inner->mapTo(widget, QPoint(edge, edge)), *inset);
    }
    if (drawcursor) DrawPointer(image, shown.topLeft());
    return BottomUpPixels(image, width, height);
}

void DrawCursorIntoPixels(UiWindow window, uint8_t* pixels, int32_t width, int32_t height) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !pixels || width < 1 || height < 1) return;
    QImage image(width, height, QImage::Format_BGR888);
    uint32_t stride = BmpStride(width);
    for (int32_t r = 0; r < height; ++r) std::memcpy(image.scanLine(height - 1 - r), pixels + size_t{stride} * r, 3 * size_t(width));
    DrawPointer(image, widget->mapToGlobal(QPoint(0, 0)));
    for (int32_t r = 0; r < height; ++r) std::memcpy(pixels + size_t{stride} * r, image.constScanLine(height - 1 - r), 3 * size_t(width));
}

}  // namespace plat
