// The Qt 6 back end of the window layer: one widget (or a few) per window of the model, the
// toolkit's input turned into the program's messages, message boxes, cursors and screen metrics.
//
// The model in ui_window.cpp stays the truth: these widgets follow it through the UiBackend hooks,
// and what the user does to them (moving, resizing, clicking, typing) goes back into it as
// messages. Top-level windows are QMainWindows whose central widget is the client area, so a menu
// bar attached to them leaves the client below it; a child window taken out of its parent (the
// fullscreen view) becomes a frameless window of its own. Input to our own windows is queued for the
// program's pump; the built-in controls (buttons, edits, labels, combo boxes) handle their own
// keys and tell their parent with kMsgCommand.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unistd.h>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "platform/column.h"
#include "platform/qt_bridge.h"
#include "platform/sys.h"
#include "platform/ui.h"
#include "platform/ui_sizelimits.h"

namespace plat {

namespace {

struct WidgetSet {
    QPointer<QWidget> outer;   // placed in the parent's client; the top-level window itself
    QPointer<QWidget> client;  // the client area: children go here, input comes from here
    QPointer<QWindow> gl;      // the GL surface, made on first ask
    QPointer<QWidget> glcontainer;
    UiRect frame;              // a top-level window's frame margins when it last showed
    UiSizeLimits limits;       // a top-level window's, as the program last gave them
    UiRect limitsframe;        // the frame margins the toolkit's least and largest size were set with
    UiRect placed;             // a top-level window's outer rectangle as placed or left standing,
    UiRect placedframe;        // with the frame margins it stood with
};

struct QtUi {
    std::vector<WidgetSet> sets;  // by handle - 1
    QPainter* painter = nullptr;  // inside a kMsgPaint from a paint event
    UiWindow painting = 0;
    bool applying = false;        // the model is being applied: the toolkit's echoes are ignored
    QPointer<QSplashScreen> splash;
    // REVARUZ_TEXT_TRACE names a file to which every text shown by a control is appended, one
    // line each: "<control id> <text>", "status<part> <text>" for the status bar,
    // "<control id>.items <count>" for a combo box's list, "box <caption>: <text>" for a message
    // box (its line breaks as "\n"), "menu<id> grayed|checked|plain" for a menu item's look,
    // "clipboard <bytes>" for a text put on the clipboard and "beep <count>" for a refusal.
    // The end-to-end tests read what the program shows from it. Off (null) unless that is set.
    std::FILE* texttrace = nullptr;
    std::vector<std::string> tracedparts;  // the status bar part texts last traced
    std::vector<QPointer<QWidget>> held;   // what LockUiWindowUpdate holds: the outermost widgets
    bool answerboxes = false;              // AnswerBoxesAtOnce
    int32_t beeps = 0;                     // for the text trace
};

QtUi qt;

WidgetSet* SetOf(UiWindow window) {
    if (window == 0 || window > qt.sets.size()) return nullptr;
    return &qt.sets[window - 1];
}

UiRect FrameOnly(WidgetSet* s, int32_t* menuheight);
void ApplySizeLimits(UiWindow window);
void FrameChanged(UiWindow window);
bool RefusedMaximise(UiWindow window);

xcb_atom_t AtomNamed(const std::string& name) {
    xcb_connection_t* c = DisplayConnection();
    if (!c) return XCB_NONE;
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

xcb_atom_t FrameExtentsAtom() {
    static const xcb_atom_t atom = AtomNamed("_NET_FRAME_EXTENTS");
    return atom;
}

// A window without a frame has no window manager to take the toolkit's request to leave the
// maximised state; one started later would read the state the window was first shown in and
// maximise it. The state is taken off the window itself, as it would be without a window manager.
void ForgetMaximisedState(QWidget* o) {
    xcb_connection_t* c = DisplayConnection();
    if (!c || !o->windowHandle() || !o->isVisible()) return;
    const xcb_window_t id = static_cast<xcb_window_t>(o->winId());
    static const xcb_atom_t state = AtomNamed("_NET_WM_STATE"), vert = AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT"),
                            horz = AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!r) return;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / static_cast<int>(sizeof(xcb_atom_t));
    std::vector<xcb_atom_t> kept;
    for (int i = 0; i < n; ++i)
        if (atoms[i] != vert && atoms[i] != horz) kept.push_back(atoms[i]);
    if (static_cast<int>(kept.size()) != n)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(kept.size()),
                            kept.data());
    std::free(r);
    xcb_flush(c);
}

QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }
QString BoxText(const std::string& s) {
    QString t = Latin1(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

bool IsClassName(UiWindow window, const char* name) {
    const WindowRecord* w = WindowOf(window);
    return w && w->classindex >= 0 && uiw.classes[w->classindex].name == name;
}

void TraceLine(const std::string& key, const std::string& text) {
    std::fprintf(qt.texttrace, "%s %s\n", key.c_str(), text.c_str());
    std::fflush(qt.texttrace);
}

void TraceText(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    if (!qt.texttrace || !w || !(w->style & kWsChild)) return;
    if (!IsClassName(window, kClassStatusBar)) return TraceLine(std::to_string(w->id), w->text);
    const std::vector<std::string>& parts = w->control.parttexts;
    qt.tracedparts.resize(parts.size());
    for (size_t k = 0; k < parts.size(); ++k)
        if (parts[k] != qt.tracedparts[k]) TraceLine("status" + std::to_string(k), qt.tracedparts[k] = parts[k]);
}

// A combo box's list as its widget holds it: "<control id>.items <count>".
void TraceComboItems(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    auto* c = s ? qobject_cast<QComboBox*>(s->outer) : nullptr;
    if (qt.texttrace && w && c) TraceLine(std::to_string(w->id) + ".items", std::to_string(c->count()));
}

uint32_t ClassStyle(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w && w->classindex >= 0 ? uiw.classes[w->classindex].style : 0;
}

QImage ImageOf(const UiPicture& p) {
    QImage img(p.width, p.height, QImage::Format_ARGB32);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) img.setPixel(x, y, p.pixels[static_cast<size_t>(y) * p.width + x]);
    return img;
}

QCursor CursorOf(int32_t cursor) {
    if (cursor == kCursorSystemCross) return QCursor(Qt::CrossCursor);
    if (cursor == kCursorSystemWait) return QCursor(Qt::WaitCursor);
    if (const UiPicture* p = CursorPicture(cursor))
        return QCursor(QPixmap::fromImage(ImageOf(*p)), p->hotx, p->hoty);
    return QCursor(Qt::ArrowCursor);
}

// [SECTION] Input

uint32_t ModsOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    uint32_t f = 0;
    if (b & Qt::LeftButton) f |= kModLButton;
    if (b & Qt::RightButton) f |= kModRButton;
    if (b & Qt::MiddleButton) f |= kModMButton;
    if (m & Qt::ShiftModifier) f |= kModShift;
    if (m & Qt::ControlModifier) f |= kModCtrl;
    return f;
}

// Virtual-key codes of a US keyboard; shifted symbols give their key's code.
int32_t VirtualKey(const QKeyEvent* e) {
    int k = e->key();
    bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (keypad) {
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return 96 + (k - Qt::Key_0);
        switch (k) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        case Qt::Key_Enter: return kVkEnter;
        default: break;
        }
    }
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return kVkF1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return kVkBackspace;
    case Qt::Key_Tab: case Qt::Key_Backtab: return kVkTab;
    case Qt::Key_Return: case Qt::Key_Enter: return kVkEnter;
    case Qt::Key_Shift: return kVkShift;
    case Qt::Key_Control: return kVkCtrl;
    case Qt::Key_Alt: case Qt::Key_AltGr: return kVkAlt;
    case Qt::Key_Pause: return kVkPause;
    case Qt::Key_CapsLock: return kVkCapsLock;
    case Qt::Key_Escape: return kVkEsc;
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_PageUp: return kVkPageUp;
    case Qt::Key_PageDown: return kVkPageDown;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    case Qt::Key_Insert: return kVkInsert;
    case Qt::Key_Delete: return kVkDelete;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

// X gives Ctrl+Alt+F1 .. F12 as the keysyms that switch to a virtual terminal (XF86Switch_VT_1 ..
// 12), which the toolkit names no key: they are the function keys they were pressed as.
int32_t SwitchTerminalKey(const QKeyEvent* e) {
    constexpr quint32 kSwitchVt1 = 0x1008FE01u, kSwitchVt12 = 0x1008FE0Cu;
    const quint32 sym = e->nativeVirtualKey();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || sym < kSwitchVt1 || sym > kSwitchVt12) return 0;
    return kVkF1 + static_cast<int32_t>(sym - kSwitchVt1);
}

void Queue(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t mods) {
    UiMessage m;
    m.window = window;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    m.modifiers = mods;
    QueueUiMessage(m);
}

// The character a control key types, as the keyboard layout of the program's key codes has it:
// the toolkit's own texts for these keys (DEL for Delete, a backspace for Ctrl+Backspace) are not
// typed characters. 0 for a key that types none, -1 for a key that is not one of them.
int32_t ControlKeyChar(int32_t vk, bool ctrl) {
    switch (vk) {
    case kVkDelete: return 0;
    case kVkBackspace: return ctrl ? 0x7F : '\b';
    case kVkTab: return ctrl ? 0 : '\t';
    case kVkEnter: return ctrl ? '\n' : '\r';
    case kVkEsc: return 0x1B;
    default: return -1;
    }
}

// Keys as the program reads them: the down, the typed bytes, the up. False: not a key we take.
bool KeyToMessages(UiWindow window, QKeyEvent* e, bool press) {
    // Where the display cannot be asked for the lock (CapsLockHook), the presses count it.
    if (press && e->key() == Qt::Key_CapsLock) ui.capslock.store(ui.capslock.load() ? 0 : 1);
    int32_t vk = VirtualKey(e);
    if (vk == 0) vk = SwitchTerminalKey(e);
    bool alt = e->modifiers() & Qt::AltModifier;
    uint32_t mods = ModsOf(e->modifiers(), Qt::NoButton);
    if (vk == 0 && e->text().isEmpty()) return false;
    if (vk) {
        bool was = KeyDownNow(vk);
        SetKeyDown(vk, press);
        intptr_t lp = 1;
        if (alt) lp |= kKeyAltHeld;
        if (press && (e->isAutoRepeat() || was)) lp |= kKeyWasDown;
        if (!press) lp |= kKeyWasDown | intptr_t{1} << 31;
        bool sys = alt || vk == kVkAlt || vk == kVkF1 + 9;
        uint32_t msg = press ? (sys ? kMsgSysKeyDown : kMsgKeyDown) : (sys ? kMsgSysKeyUp : kMsgKeyUp);
        Queue(window, msg, static_cast<uintptr_t>(vk), lp, mods);
    }
    if (press && !alt) {
        const int32_t typed = ControlKeyChar(vk, (mods & kModCtrl) != 0);
        if (typed > 0) {
            Queue(window, kMsgChar, static_cast<uintptr_t>(typed), 1, mods);
        } else if (typed < 0) {
            QByteArray bytes = e->text().toLatin1();
            for (char c : bytes) Queue(window, kMsgChar, static_cast<unsigned char>(c), 1, mods);
        }
    }
    return true;
}

// The window that gets a mouse message: the one under the pointer, or the capture.
UiWindow MouseTarget(UiWindow window, QPoint global, QPoint* local) {
    UiWindow target = uiw.capture && IsUiWindow(uiw.capture) ? uiw.capture : window;
    WidgetSet* s = SetOf(target);
    if (s && s->client) *local = s->client->mapFromGlobal(global);
    return target;
}

// Takes the window's deactivation out of the queue where it still waits; false when none does.
bool DropWaitingDeactivation(UiWindow window) {
    std::lock_guard<std::mutex> hold(uiw.queuelock);
    for (auto q = uiw.queue.rbegin(); q != uiw.queue.rend(); ++q)
        if (q->msg.window == window && q->msg.message == kMsgActivateApp) {
            if (q->msg.wparam != 0) return false;
            uiw.queue.erase(std::next(q).base());
            return true;
        }
    return false;
}

// The left press of the window that is still waiting in the queue becomes a double click; false
// when none waits.
bool PressBecomesDoubleClick(UiWindow window) {
    std::lock_guard<std::mutex> hold(uiw.queuelock);
    for (auto q = uiw.queue.rbegin(); q != uiw.queue.rend(); ++q)
        if (q->msg.window == window && q->msg.message == kMsgLButtonDown) {
            q->msg.message = kMsgLButtonDblClk;
            return true;
        }
    return false;
}

// A move takes the place of a move of the window still waiting last in the queue, with the same
// buttons and keys held, but never of one before other input: a key or a press after moves acts
// where they took the pointer, however long the program took to get to them.
void QueueMove(UiWindow window, uintptr_t wparam, intptr_t lparam, uint32_t mods) {
    {
        std::lock_guard<std::mutex> hold(uiw.queuelock);
        if (!uiw.queue.empty()) {
            UiMessage& last = uiw.queue.back().msg;
            if (last.window == window && last.message == kMsgMouseMove && last.wparam == wparam) {
                last.lparam = lparam;
                return;
            }
        }
    }
    Queue(window, kMsgMouseMove, wparam, lparam, mods);
}

void MouseToMessage(UiWindow window, QMouseEvent* e, QEvent::Type type) {
    QPoint local = e->position().toPoint();
    UiWindow target = MouseTarget(window, e->globalPosition().toPoint(), &local);
    uint32_t mods = ModsOf(e->modifiers(), e->buttons());
    intptr_t lp = PointLParam(std::clamp(local.x(), -32768, 32767), std::clamp(local.y(), -32768, 32767));
    uint32_t msg = kMsgMouseMove;
    if (type != QEvent::MouseMove) {
        uint32_t base = e->button() == Qt::LeftButton ? kMsgLButtonDown
                        : e->button() == Qt::RightButton ? kMsgRButtonDown
                        : e->button() == Qt::MiddleButton ? kMsgMButtonDown : 0;
        if (!base) return;
        if (type == QEvent::MouseButtonDblClick) {
            // The toolkit has just sent the second press itself, in the same go: where the class
            // asks for double clicks, the left one stands in its place; elsewhere it stays a press.
            if (base != kMsgLButtonDown || !(ClassStyle(target) & kCsDblClks) || PressBecomesDoubleClick(target))
                return;
            msg = kMsgLButtonDblClk;
        } else {
            msg = type == QEvent::MouseButtonRelease ? base + 1 : base;
        }
    }
    if (msg == kMsgMouseMove) QueueMove(target, mods, lp, mods);
    else Queue(target, msg, mods, lp, mods);
}

void WheelToMessage(UiWindow window, QWheelEvent* e) {
    QPoint g = e->globalPosition().toPoint();
    uint32_t mods = ModsOf(e->modifiers(), e->buttons());
    intptr_t lp = PointLParam(std::clamp(g.x(), -32768, 32767), std::clamp(g.y(), -32768, 32767));
    QPoint d = e->angleDelta();
    if (d.y() != 0)
        Queue(window, kMsgMouseWheel, (static_cast<uint32_t>(static_cast<int16_t>(d.y())) & 0xFFFFu) << 16 | mods, lp,
              mods);
    if (d.x() != 0)
        // Toward the right is positive, as the horizontal wheel message has it.
        Queue(window, kMsgMouseHWheel, (static_cast<uint32_t>(static_cast<int16_t>(-d.x())) & 0xFFFFu) << 16 | mods,
              lp, mods);
}

// Input of our own windows, from a widget or from the GL surface.
bool InputEvent(UiWindow window, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        MouseToMessage(window, static_cast<QMouseEvent*>(e), e->type());
        return true;
    case QEvent::Wheel:
        WheelToMessage(window, static_cast<QWheelEvent*>(e));
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return KeyToMessages(window, static_cast<QKeyEvent*>(e), e->type() == QEvent::KeyPress);
    case QEvent::Leave:
        Queue(window, kMsgMouseLeave, 0, 0, 0);
        return false;
    case QEvent::FocusIn:
        uiw.focus = window;
        Queue(window, kMsgSetFocus, 0, 0, 0);
        return false;
    case QEvent::FocusOut:
        Queue(window, kMsgKillFocus, 0, 0, 0);
        return false;
    default:
        return false;
    }
}

// [SECTION] Widgets

// The client area of one of our windows: paints through the procedure, passes input on.
class ClientWidget : public QWidget {
public:
    ClientWidget(UiWindow window, QWidget* parent) : QWidget(parent), window_(window) {
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    bool event(QEvent* e) override {
        if (InputEvent(window_, e)) return true;
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPainter* outer = qt.painter;
        UiWindow outerwin = qt.painting;
        qt.painter = &p;
        qt.painting = window_;
        SendUiMessage(window_, kMsgPaint, 0, 0);
        qt.painter = outer;
        qt.painting = outerwin;
    }
    void resizeEvent(QResizeEvent*) override {
        WidgetSet* s = SetOf(window_);
        if (s && s->glcontainer) s->glcontainer->setGeometry(rect());
    }
    // A child window made top-level (the fullscreen view): its procedure decides, as a frame's.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        Queue(window_, kMsgClose, 0, 0, 0);
    }

private:
    UiWindow window_;
};

// The frame of a child window with a client edge: a sunken border of 2 pixels around the client.
class EdgeWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QRect r = rect();
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
};

class TopWindow : public QMainWindow {
public:
    explicit TopWindow(UiWindow window) : window_(window) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // The procedure decides: its default destroys the window.
        e->ignore();
        Queue(window_, kMsgClose, 0, 0, 0);
    }
    bool event(QEvent* e) override {
        // Keys that reach the frame itself (the toolkit gives it the focus when the view's own
        // surface had it and the window is activated again) are the main window's, as its
        // procedure and accelerators take them; dropped, no key would work until a click.
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
            KeyToMessages(window_, static_cast<QKeyEvent*>(e), e->type() == QEvent::KeyPress))
            return true;
        bool r = QMainWindow::event(e);
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::LayoutRequest:
            Report();
            break;
        default:
            break;
        }
        return r;
    }

    // The window manager tells a frame put or changed around the window by a property of the
    // window alone: no move or resize need follow (a window given its size back keeps its place).
    // Taken once the toolkit has read the property too.
    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override {
        if (type == "xcb_generic_event_t") {
            const auto* e = static_cast<const xcb_generic_event_t*>(message);
            if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<const xcb_property_notify_event_t*>(e)->atom == FrameExtentsAtom())
                QTimer::singleShot(0, this, [this] {
                    if (!qt.applying) FrameChanged(window_);
                });
        }
        return QMainWindow::nativeEvent(type, message, result);
    }

    // The program's main window has no chain of focus: Tab and Shift+Tab are keys of the window
    // that has the focus, as every other key. Taken for the chain, the first Tab after the start
    // moved the focus off the view instead of reaching it.
    bool focusNextPrevChild(bool) override { return false; }

private:
    void Report() {
        if (qt.applying) return;
        QWidget* c = centralWidget();
        if (!c || RefusedMaximise(window_)) return;
        const QRect g = geometry();
        int32_t menu = 0;
        const UiRect m = FrameOnly(SetOf(window_), &menu);
        NoteUiWindowGeometry(window_,
                             UiRect{g.left() - m.left, g.top() - m.top, g.left() + g.width() + m.right,
                                    g.top() + g.height() + m.bottom},
                             c->width(), c->height(), isMaximized(), isMinimized());
        FrameChanged(window_);
    }
    UiWindow window_;
};

// Check boxes and radio buttons that change only when the program says so.
class FixedCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {}
};

class FixedRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override {}
};

class ClickLabel : public QLabel {
public:
    ClickLabel(UiWindow window, QWidget* parent) : QLabel(parent), window_(window) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const WindowRecord* w = WindowOf(window_);
        if (w && (w->style & kSsNotify) && e->button() == Qt::LeftButton) NotifyParent(window_, kStnClicked);
        QLabel::mousePressEvent(e);
    }

private:
    UiWindow window_;
};

// Enter, Esc and Insert typed into an edit go through the program's message loop as key messages
// of the edit, as every key does on the original platform: the loop's input filter turns them into
// the panel editor's commands. Other keys stay with the edit. A combo box's edit losing the focus
// (not to the combo's own list) tells the parent, as the list box's kill-focus notice does.
class EditorKeys : public QObject {
public:
    EditorKeys(UiWindow window, QObject* parent) : QObject(parent), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusOut && IsClassName(window_, kClassCombo) &&
            static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason && !ToOwnList())
            NotifyParent(window_, kCbnKillFocus);
        if (e->type() != QEvent::KeyPress) return QObject::eventFilter(watched, e);
        auto* k = static_cast<QKeyEvent*>(e);
        const int32_t vk = VirtualKey(k);
        if (vk != kVkEnter && vk != kVkEsc && vk != kVkInsert) return false;
        Queue(window_, kMsgKeyDown, static_cast<uintptr_t>(vk), 1, ModsOf(k->modifiers(), Qt::NoButton));
        return true;
    }

private:
    // The focus went to the combo box's own list: its first opening says so by no reason of its own.
    bool ToOwnList() const {
        const auto* combo = qobject_cast<QComboBox*>(parent());
        const QWidget* focus = QApplication::focusWidget();
        return combo && combo->view() && focus && (focus == combo->view() || combo->view()->isAncestorOf(focus));
    }

    UiWindow window_;
};

// Whether the model asked for the text to be selected since the widget last did it.
bool SelectAllDue(QWidget* o, const WindowRecord* w) {
    const int32_t done = o->property("selectalls").toInt();
    if (done == w->control.selectalls) return false;
    o->setProperty("selectalls", w->control.selectalls);
    return true;
}

class FocusLineEdit : public QLineEdit {
public:
    FocusLineEdit(UiWindow window, QWidget* parent) : QLineEdit(parent), window_(window) {
        installEventFilter(new EditorKeys(window, this));
    }

protected:
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        NotifyParent(window_, kEnSetFocus);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        NotifyParent(window_, kEnKillFocus);
    }

private:
    UiWindow window_;
};

class StatusBarWidget : public QWidget {
public:
    StatusBarWidget(UiWindow window, QWidget* parent) : QWidget(parent), window_(window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const WindowRecord* w = WindowOf(window_);
        if (!w) return;
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        int32_t left = 0;
        const ControlState& c = w->control;
        for (size_t i = 0; i < c.partedges.size(); ++i) {
            int32_t right = c.partedges[i] < 0 ? width() : std::min(c.partedges[i], width());
            QRect r(left, 2, std::max(0, right - left - 2), height() - 3);
            p.setPen(palette().color(QPalette::Dark));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            int32_t textleft = r.left() + 3;
            if (i == 0 && c.icon) {
                if (const UiPicture* icon = IconPicture(c.icon)) {
                    QImage img = ImageOf(*icon).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    p.drawImage(textleft, r.top() + (r.height() - 16) / 2, img);
                    textleft += 19;
                }
            }
            p.setPen(palette().color(QPalette::WindowText));
            QRect tr(textleft, r.top(), std::max(0, r.right() - textleft - 2), r.height());
            p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, Latin1(i < c.parttexts.size() ? c.parttexts[i] : ""));
            left = right;
        }
    }

private:
    UiWindow window_;
};

QWidget* ParentClient(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    if (!w || !w->parent) return nullptr;
    WidgetSet* s = SetOf(w->parent);
    return s ? s->client.data() : nullptr;
}

QFont GuiFont(int32_t font) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(12);
    if (font == 2) f.setBold(true);
    return f;
}

QWidget* MakeControl(UiWindow window, QWidget* parent) {
    const WindowRecord* w = WindowOf(window);
    QString text = Latin1(w->text);
    if (IsClassName(window, kClassButton)) {
        QAbstractButton* b;
        if (w->style & kBsRadioButton) b = new FixedRadioButton(text, parent);
        else b = new FixedCheckBox(text, parent);
        b->setAutoExclusive(false);
        b->setFocusPolicy(Qt::NoFocus);
        // The layout gives a box and its caption the room of the classic small dialog font: the
        // toolkit's default gap after the box would cut the longer tool names short.
        b->setStyleSheet(QStringLiteral("spacing: 2px"));
        QObject::connect(b, &QAbstractButton::clicked, b, [window] { NotifyParent(window, kBnClicked); });
        return b;
    }
    if (IsClassName(window, kClassEdit)) {
        auto* e = new FocusLineEdit(window, parent);
        e->setText(text);
        QObject::connect(e, &QLineEdit::textEdited, e, [window](const QString& t) {
            qt.applying = true;
            SetUiWindowText(window, Bytes(t));
            qt.applying = false;
        });
        return e;
    }
    if (IsClassName(window, kClassStatic)) {
        auto* l = new ClickLabel(window, parent);
        l->setText(text);
        return l;
    }
    if (IsClassName(window, kClassCombo)) {
        auto* c = new QComboBox(parent);
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        // The combo takes the keys and the focus for its edit, which is its focus proxy.
        c->installEventFilter(new EditorKeys(window, c));
        c->lineEdit()->installEventFilter(new EditorKeys(window, c));
        QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c, [window](int index) {
            WindowRecord* r = WindowOf(window);
            if (!r) return;
            r->control.selected = index;
            if (index >= 0 && static_cast<size_t>(index) < r->control.items.size()) r->text = r->control.items[index];
            NotifyParent(window, kCbnSelChange);
        });
        QObject::connect(c, &QComboBox::editTextChanged, c, [window](const QString& t) {
            if (qt.applying) return;
            if (WindowRecord* r = WindowOf(window)) r->text = Bytes(t);
            NotifyParent(window, kCbnEditChange);
        });
        return c;
    }
    if (IsClassName(window, kClassUpDown)) {
        auto* box = new QWidget(parent);
        auto* up = new QToolButton(box);
        auto* down = new QToolButton(box);
        up->setArrowType(Qt::UpArrow);
        down->setArrowType(Qt::DownArrow);
        for (QToolButton* b : {up, down}) {
            b->setAutoRepeat(true);
            b->setFocusPolicy(Qt::NoFocus);
        }
        up->setObjectName(QStringLiteral("up"));
        down->setObjectName(QStringLiteral("down"));
        QObject::connect(up, &QToolButton::clicked, up, [window] { StepUpDown(window, 1); });
        QObject::connect(down, &QToolButton::clicked, down, [window] { StepUpDown(window, -1); });
        return box;
    }
    if (IsClassName(window, kClassStatusBar)) return new StatusBarWidget(window, parent);
    return nullptr;
}

void ApplyControlState(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    if (!w || !s || !s->outer) return;
    QWidget* o = s->outer;
    o->setFont(GuiFont(w->control.font));
    o->setEnabled(!(w->style & kWsDisabled));
    if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        b->setChecked(w->control.checked != 0);
    } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
        e->setReadOnly(w->style & kEsReadOnly);
        e->setAlignment((w->style & kEsRight) ? Qt::AlignRight : Qt::AlignLeft);
        e->setMaxLength(w->control.textlimit > 0 ? w->control.textlimit : 32767);
        e->setFrame(true);
        if (SelectAllDue(o, w)) e->selectAll();
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        l->setFrameStyle((w->style & kSsSunken) ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
        // A static with room for two lines or more wraps its words from the top, as a left-aligned
        // static does; a lower one keeps its one line in the middle.
        const bool wraps = !(w->style & kSsEndEllipsis) && w->rect.Height() >= 2 * l->fontMetrics().height();
        l->setWordWrap(wraps);
        l->setAlignment(wraps ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
        uint32_t rgb = 0;
        const bool filled = StaticBackground(window, &rgb);
        if (filled) {
            QPalette p = l->palette();
            p.setColor(QPalette::Window, QColor::fromRgb(rgb));
            l->setPalette(p);
        }
        l->setAutoFillBackground(filled);
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
        qt.applying = true;
        QString current = Latin1(w->text);
        c->clear();
        for (const std::string& item : w->control.items) c->addItem(Latin1(item));
        c->setCurrentIndex(w->control.selected);
        c->setEditText(current);
        qt.applying = false;
        if (SelectAllDue(o, w) && c->lineEdit()) c->lineEdit()->selectAll();
    } else if (IsClassName(window, kClassUpDown)) {
        QList<QToolButton*> b = o->findChildren<QToolButton*>();
        int32_t h = o->height() / 2;
        for (QToolButton* t : b)
            t->setGeometry(0, t->objectName() == QStringLiteral("up") ? 0 : h, o->width(), o->height() - h);
    }
    o->update();
}

void ApplyText(UiWindow window) {
    if (qt.applying) return;
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    if (!w || !s || !s->outer) return;
    QString t = Latin1(w->text);
    QWidget* o = s->outer;
    if (!(w->style & kWsChild)) o->setWindowTitle(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(o)) {
        if (e->text() != t) e->setText(t);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        if (w->style & kSsEndEllipsis) t = l->fontMetrics().elidedText(t, Qt::ElideRight, std::max(0, l->width() - 4));
        l->setText(t);
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
        qt.applying = true;
        if (c->currentText() != t) c->setEditText(t);  // an unchanged text keeps its selection
        qt.applying = false;
    }
}

void ApplyGeometry(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    if (!w || !s || !s->outer) return;
    qt.applying = true;
    QWidget* o = s->outer;
    bool visible = (w->style & kWsVisible) != 0;
    // Before the size changes: the toolkit holds a resize within them.
    if (!(w->style & kWsChild)) ApplySizeLimits(window);
    if (w->style & kWsChild) {
        // A drop-down combo's rectangle holds its list too; the box itself is one line high.
        int32_t height = w->rect.Height();
        if (IsClassName(window, kClassCombo)) height = std::min(height, o->sizeHint().height());
        o->setGeometry(w->rect.left, w->rect.top, w->rect.Width(), height);
        if (s->client && s->client != s->outer) {
            int32_t inset = ClientInset(window);
            s->client->setGeometry(inset, inset, std::max(0, w->rect.Width() - 2 * inset),
                                   std::max(0, w->rect.Height() - 2 * inset));
        }
        o->setVisible(visible);
        if (IsClassName(window, kClassUpDown) || IsClassName(window, kClassStatic)) ApplyControlState(window);
    } else if (!visible) {
        o->hide();
    } else if (w->minimised) {
        o->showMinimized();
    } else if (w->maximised) {
        // Placed over the work area first: without a window manager nothing else would make the
        // window as large as the model lays it out. A window manager maximises it its own way and
        // tells its geometry back. One still called maximised that was made smaller from outside
        // is placed again, or it would stay smaller than the model lays it out.
        const QRect frame = o->frameGeometry();
        if (!o->isMaximized() || frame.width() < w->rect.Width() || frame.height() < w->rect.Height()) {
            int32_t menu = 0;
            const UiRect m = FrameOnly(s, &menu);
            o->move(w->rect.left, w->rect.top);
            o->resize(std::max(1, w->rect.Width() - m.left - m.right), std::max(1, w->rect.Height() - m.top - m.bottom));
        }
        o->showMaximized();
    } else if ((w->style & kWsPopup) && w->rect == ScreenRect()) {
        // A frameless window over the whole screen is the screen's: the window manager is told so.
        o->setGeometry(w->rect.left, w->rect.top, w->rect.Width(), w->rect.Height());
        if (!o->isFullScreen() || !o->isVisible()) o->showFullScreen();
    } else {
        int32_t menu = 0;
        UiRect m = FrameOnly(s, &menu);
        if (o->isMaximized() || o->isMinimized() || !o->isVisible()) o->showNormal();
        if (m == UiRect{}) ForgetMaximisedState(o);
        o->move(w->rect.left, w->rect.top);
        o->resize(std::max(1, w->rect.Width() - m.left - m.right), std::max(1, w->rect.Height() - m.top - m.bottom));
        s->placed = w->rect;
        s->placedframe = m;
    }
    qt.applying = false;
}

// A maximise the program did not ask for is refused, and the window placed again as the program
// placed it: one of a window without its maximise box (a window manager that offers it all the
// same), and one of a window placed at a size of its own before any frame stood around it (a window
// manager that takes it up as it was first shown, maximised, the program's size having come before
// the window was mapped, or one started after it, when none was there to be told).
bool RefusedMaximise(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    if (!w || !s || !s->outer || w->maximised || w->minimised || !s->outer->isMaximized()) return false;
    int32_t menu = 0;
    const UiRect frame = FrameOnly(s, &menu);
    const bool beforeframe = s->placedframe == UiRect{} && !(frame == UiRect{});
    if (s->placed.Width() <= 0 || !(beforeframe || !(w->style & kWsMaximizeBox))) return false;
    ApplyGeometry(window);
    return true;
}

// The maximise box of a top-level window's style is the window manager's maximise action: its
// hints change on the window as it stands, which the toolkit's own change of flags would hide.
void ApplyWindowHints(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    auto* top = s ? qobject_cast<QMainWindow*>(s->outer.data()) : nullptr;
    if (!w || !top || !top->isWindow() || (w->style & kWsChild)) return;
    constexpr Qt::WindowFlags kButtons = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    Qt::WindowFlags flags = top->windowFlags();
    // A window that names none of its buttons has them all; taking one away names the others.
    if (!(flags & (kButtons | Qt::WindowMaximizeButtonHint))) flags |= kButtons | Qt::WindowMaximizeButtonHint;
    flags.setFlag(Qt::WindowMaximizeButtonHint, (w->style & kWsMaximizeBox) != 0);
    if (flags == top->windowFlags()) return;
    top->overrideWindowFlags(flags);
    if (QWindow* native = top->windowHandle()) native->setFlags(flags);
}

// An outer rectangle is the window with its frame: a frame that comes or changes after the window
// was placed (a window shown for the first time, a window manager started later) would leave it
// larger by the frame and its top left off its place, so it is placed again. Moved or resized from
// outside with the frame it stood with, it keeps what it was given.
void KeepOuterRect(UiWindow window, UiRect frame) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    QWidget* o = s->outer;
    if (w->maximised || w->minimised || (w->style & kWsPopup) || o->isMaximized() || o->isMinimized() ||
        o->isFullScreen())
        return;
    if (frame == s->placedframe) {
        s->placed = w->rect;
        return;
    }
    const UiRect placed = s->placed;
    s->placedframe = frame;
    if (placed.Width() <= 0 || placed.Height() <= 0) return;
    // The toolkit tells the new client size back as the window takes it.
    if (placed == w->rect) ApplyGeometry(window);
    else MoveUiWindow(window, placed.left, placed.top, placed.Width(), placed.Height());
}

// The limits as the widget's least and largest size, less the frame: the window manager takes
// them from there. A window that the program made smaller than the least size keeps its size,
// and one that keeps its width or height keeps the one the program gave it last.
void ApplySizeLimits(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    if (!w || !s || !s->outer || (w->style & kWsChild)) return;
    const UiSizeLimits& l = s->limits;
    int32_t menu = 0;
    const UiRect m = FrameOnly(s, &menu);
    const int32_t width = std::max(0, w->rect.Width() - m.left - m.right);
    const int32_t height = std::max(0, w->rect.Height() - m.top - m.bottom);
    const int32_t minwidth = std::min(width, std::max(0, l.minwidth - m.left - m.right));
    const int32_t minheight = std::min(height, std::max(0, l.minheight - m.top - m.bottom));
    s->outer->setMinimumSize(l.keepwidth ? width : minwidth, l.keepheight ? height : minheight);
    s->outer->setMaximumSize(l.keepwidth ? width : QWIDGETSIZE_MAX, l.keepheight ? height : QWIDGETSIZE_MAX);
    s->limitsframe = m;
}

// The limits are outer sizes, set on the toolkit less the frame: a window manager that frames the
// window after they were set (one started or replaced after the program) would leave them larger
// by its frame.
void FrameChanged(UiWindow window) {
    WidgetSet* s = SetOf(window);
    if (!s || !s->outer || !s->outer->isVisible() || !WindowOf(window)) return;
    int32_t menu = 0;
    const UiRect frame = FrameOnly(s, &menu);
    KeepOuterRect(window, frame);
    if (frame == s->limitsframe) return;
    qt.applying = true;
    ApplySizeLimits(window);
    qt.applying = false;
}

void SizeLimitsChanged(UiWindow window, const UiSizeLimits& limits) {
    WidgetSet* s = SetOf(window);
    if (!s || s->limits == limits) return;
    s->limits = limits;
    ApplySizeLimits(window);
}

// [SECTION] Hooks

void Created(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    if (qt.sets.size() < window) qt.sets.resize(window);
    WidgetSet& s = qt.sets[window - 1];
    if (!(w->style & kWsChild)) {
        auto* top = new TopWindow(window);
        auto* client = new ClientWidget(window, top);
        top->setCentralWidget(client);
        top->setWindowTitle(Latin1(w->text));
        const WindowClassInfo& cls = uiw.classes[w->classindex];
        if (const UiPicture* icon = IconPicture(cls.icon)) top->setWindowIcon(QIcon(QPixmap::fromImage(ImageOf(*icon))));
        if (cls.background != kNoBackground) {
            QPalette p = client->palette();
            p.setColor(QPalette::Window, QColor::fromRgb(cls.background));
            client->setPalette(p);
        }
        client->setCursor(CursorOf(w->cursor));
        top->resize(w->rect.Width(), w->rect.Height());
        top->move(w->rect.left, w->rect.top);
        s.outer = top;
        s.client = client;
        return;
    }
    QWidget* parent = ParentClient(window);
    if (QWidget* control = MakeControl(window, parent)) {
        s.outer = control;
        s.client = control;
        ApplyControlState(window);
    } else if (w->exstyle & kWsExClientEdge) {
        auto* edge = new EdgeWidget(parent);
        s.outer = edge;
        s.client = new ClientWidget(window, edge);
        s.client->setCursor(CursorOf(w->cursor));
    } else {
        s.outer = new ClientWidget(window, parent);
        s.client = s.outer;
        s.client->setCursor(CursorOf(w->cursor));
    }
    s.outer->hide();
    ApplyGeometry(window);
}

// A window moved under another parent or out of it: the widget becomes a child of the parent's
// client, or a frameless window of its own (kept above with kWsExTopmost).
void Reparented(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    WidgetSet* s = SetOf(window);
    if (!w || !s || !s->outer || qobject_cast<QMainWindow*>(s->outer.data())) return;
    QWidget* o = s->outer;
    // A GL surface does not survive its native parent changing under it: it is made anew in
    // the new place, and the device takes it at its next reset.
    const bool hadsurface = s->gl != nullptr;
    if (hadsurface) {
        if (QOpenGLContext* c = QOpenGLContext::currentContext(); c && c->surface() == s->gl.data()) c->doneCurrent();
        delete s->glcontainer.data();
    }
    qt.applying = true;
    if (w->style & kWsChild) {
        QWidget* parent = ParentClient(window);
        if (o->isWindow() || o->parentWidget() != parent) {
            o->setWindowState(Qt::WindowNoState);
            o->setParent(parent, Qt::Widget);
        }
    } else {
        const Qt::WindowFlags hints = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
        if (w->exstyle & kWsExTopmost) flags |= Qt::WindowStaysOnTopHint;
        if (!o->isWindow() || (o->windowFlags() & hints) != (flags & hints)) {
            o->setParent(nullptr, flags);
            o->setWindowTitle(Latin1(w->text));
        }
    }
    qt.applying = false;
    ApplyGeometry(window);
    if (hadsurface) GlSurfaceOf(window);
}

void Activate(UiWindow window) {
    WidgetSet* s = SetOf(window);
    if (!s || !s->outer) return;
    QWidget* top = s->outer->window();
    top->raise();
    top->activateWindow();
}

void Destroyed(UiWindow window) {
    WidgetSet* s = SetOf(window);
    if (!s) return;
    if (s->outer) {
        s->outer->hide();
        s->outer->deleteLater();
    }
    *s = WidgetSet{};
}

void CursorChanged(UiWindow window) {
    WidgetSet* s = SetOf(window);
    const WindowRecord* w = WindowOf(window);
    if (!s || !w || !s->client) return;
    QCursor c = CursorOf(w->cursor);
    s->client->setCursor(c);
    if (s->glcontainer) s->glcontainer->setCursor(c);
    if (s->gl) s->gl->setCursor(c);
}

void Redraw(UiWindow window) {
    WidgetSet* s = SetOf(window);
    // Asked while a paint is under way, the window is painted once after it: a repaint inside a
    // paint is refused by the toolkit with a warning on the error output.
    if (s && s->client && s->client->isVisible()) qt.painter ? s->client->update() : s->client->repaint();
    else SendUiMessage(window, kMsgPaint, 0, 0);
}

// Whether `inner` is `window` or inside it.
bool Holds(UiWindow window, UiWindow inner) {
    for (UiWindow w = inner; w; w = ParentOf(w))
        if (w == window) return true;
    return false;
}

// A widget whose updates are off is not painted, and what it showed stays on the screen: each
// child of the locked window is held whole, except the children on the way to the window that
// still paints, whose own other children are held instead.
void UpdateLock() {
    for (QPointer<QWidget>& w : qt.held)
        if (w) w->setUpdatesEnabled(true);
    qt.held.clear();
    const UiWindow top = uiw.updatelocked, except = uiw.updatelockexcept;
    if (!top) return;
    auto onway = [except](UiWindow w) { return except && Holds(w, except); };
    auto open = [top, except, onway](UiWindow w) { return w == top || (Holds(top, w) && onway(w) && w != except); };
    auto hold = [](QWidget* w) {
        if (!w || !w->updatesEnabled()) return;
        w->setUpdatesEnabled(false);
        qt.held.push_back(w);
    };
    for (UiWindow h = 1; h <= uiw.windows.size(); ++h) {
        const WindowRecord& r = uiw.windows[h - 1];
        if (r.live && r.parent && open(r.parent) && !onway(h)) hold(SetOf(h) ? SetOf(h)->outer.data() : nullptr);
    }
    // The menu bar too: its marks may change meanwhile.
    if (auto* main = qobject_cast<QMainWindow*>(SetOf(top) ? SetOf(top)->outer.data() : nullptr))
        hold(main->menuWidget());
}

void GlSurfaceShown(UiWindow window) {
    WidgetSet* s = SetOf(window);
    const WindowRecord* w = WindowOf(window);
    if (s && w && s->glcontainer) s->glcontainer->setVisible(!w->glsurfacehidden);
}

bool ClipboardTextHook(const std::string& text) {
    try {
        QGuiApplication::clipboard()->setText(Latin1(text));
        TraceShown("clipboard", std::to_string(text.size()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Pump() {
    try {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } catch (const std::bad_alloc&) {
        // Past the events' own handlers (see ProgramApplication): the display's, such as another
        // program asking for a large clipboard text of ours.
        ToolkitRanOutOfMemory("the display's events");
    }
    std::string write;
    if (TakeClipboardWrite(write) && !ClipboardTextHook(write)) ToolkitRanOutOfMemory("a clipboard copy");
}

// The clipboard's picture, whatever its format on the clipboard, as the bitmap import takes it:
// blue, green, red bytes, rows from the bottom up without padding. Transparency is dropped, as a
// 24-bit bitmap has none.
uint8_t* ClipboardBitmapHook(int32_t* width, int32_t* height, bool* nomemory) {
    QImage rgb;
    try {
        const QImage image = QGuiApplication::clipboard()->image();
        if (image.isNull()) return nullptr;
        rgb = image.convertToFormat(QImage::Format_RGB888);
    } catch (const std::bad_alloc&) {
        *nomemory = true;
        return nullptr;
    }
    // The toolkit's images say no memory by being null.
    if (rgb.isNull()) *nomemory = true;
    if (rgb.isNull()) return nullptr;
    const int32_t w = rgb.width(), h = rgb.height();
    auto* out = static_cast<uint8_t*>(AllocateAligned(static_cast<size_t>(w) * h * 3, false));
    *nomemory = !out;
    if (!out) return nullptr;
    for (int32_t row = 0; row < h; ++row) {
        const uchar* in = rgb.constScanLine(h - 1 - row);
        uint8_t* o = out + static_cast<size_t>(row) * w * 3;
        for (int32_t x = 0; x < w; ++x, in += 3, o += 3) o[0] = in[2], o[1] = in[1], o[2] = in[0];
    }
    *width = w;
    *height = h;
    return out;
}

// The display's own lock state: a key event's state is the one before that key, and a lock
// changed while another window had the keyboard reaches no event of ours at all.
int32_t CapsLockHook() {
    xcb_connection_t* c = DisplayConnection();
    if (!c) return -1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return -1;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!r) return -1;
    const int32_t on = (r->mask & XCB_MOD_MASK_LOCK) != 0 ? 1 : 0;
    std::free(r);
    return on;
}

int32_t MessageBoxHook(UiWindow owner, const std::string& text, const std::string& caption, uint32_t flags) {
    if (qt.texttrace) {
        std::string line = caption + ": " + text;
        for (size_t p; (p = line.find("\r\n")) != std::string::npos;) line.replace(p, 2, "\\n");
        TraceLine("box", line);
    }
    const uint32_t kind = flags & 0xF;
    // A box not shown: the error output tells what it would have said, and it goes as if cancelled.
    auto unshown = [&] {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return kind == kMbYesNoCancel || kind == kMbOkCancel ? kIdCancel : kind == kMbYesNo ? kIdNo : kIdOk;
    };
    if (qt.answerboxes) return unshown();
    WidgetSet* s = SetOf(owner);
    QMessageBox box(s && s->outer ? s->outer.data() : nullptr);
    box.setWindowTitle(BoxText(caption));
    box.setText(BoxText(text));
    uint32_t icon = flags & 0xF0;
    box.setIcon(icon == kMbIconError ? QMessageBox::Critical
                : icon == kMbIconQuestion ? QMessageBox::Question
                : icon == kMbIconWarning ? QMessageBox::Warning
                : icon == kMbIconInformation ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setWindowModality(Qt::ApplicationModal);
    if (kind == kMbYesNoCancel) box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    else if (kind == kMbYesNo) box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else if (kind == kMbOkCancel) box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else box.setStandardButtons(QMessageBox::Ok);
    constexpr int kRefused = -1;
    switch (RunModal(box, kRefused)) {
    case kRefused: return unshown();
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    case QMessageBox::Cancel: return kIdCancel;
    default: return kIdOk;
    }
}

bool CursorPosHook(int32_t* x, int32_t* y) {
    QPoint p = QCursor::pos();
    *x = p.x();
    *y = p.y();
    return true;
}

bool ScreenToClientHook(UiWindow window, int32_t* x, int32_t* y) {
    WidgetSet* s = SetOf(window);
    if (!s || !s->client || !IsUiWindow(window)) return false;
    QPoint p = s->client->mapFromGlobal(QPoint(*x, *y));
    *x = p.x();
    *y = p.y();
    return true;
}

QScreen* MainScreen() {
    QScreen* screen = nullptr;
    if (WidgetSet* s = SetOf(uiw.mainwindow); s && s->outer) screen = s->outer->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

UiRect RectOf(const QRect& r) { return UiRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

UiRect WorkAreaHook() {
    QScreen* screen = MainScreen();
    return screen ? RectOf(screen->availableGeometry()) : uiw.screen;
}

UiRect ScreenRectHook() {
    QScreen* screen = MainScreen();
    return screen ? RectOf(screen->geometry()) : uiw.screen;
}

// The window manager's frame around the window, and the menu bar's height above the client.
// Read from the geometry the toolkit keeps, which holds before the window was laid out too.
UiRect FrameOnly(WidgetSet* s, int32_t* menuheight) {
    *menuheight = 0;
    if (!s || !s->outer || !s->outer->isWindow()) return UiRect{};
    if (auto* top = qobject_cast<QMainWindow*>(s->outer.data()))
        if (QWidget* menu = top->menuWidget(); menu && !menu->isHidden())
            *menuheight = menu->height() > 0 && top->isVisible() ? menu->height() : menu->sizeHint().height();
    // A hidden window has no frame: the one it had when it last showed stands for the frame it
    // gets when it shows again, so that a window hidden meanwhile (fullscreen) comes back at its
    // outer size, not larger by its frame.
    if (!s->outer->isVisible()) return s->frame;
    // The window's own margins, read again once the window manager has changed them: the
    // widget's frame geometry keeps the ones it read last until the window moves.
    const QWindow* native = s->outer->windowHandle();
    const QMargins f = native ? native->frameMargins() : QMargins();
    s->frame = UiRect{std::max(0, f.left()), std::max(0, f.top()), std::max(0, f.right()), std::max(0, f.bottom())};
    return s->frame;
}

UiRect FrameMarginsHook(UiWindow window) {
    int32_t menu = 0;
    UiRect m = FrameOnly(SetOf(window), &menu);
    m.top += menu;
    return m;
}

void SplashHook(bool show) {
    if (!show) {
        if (qt.splash) {
            qt.splash->close();
            qt.splash->deleteLater();
        }
        return;
    }
    const UiPicture* p = IconPicture(uiw.splashpicture);
    if (!p || qt.splash) return;
    qt.splash = new QSplashScreen(QPixmap::fromImage(ImageOf(*p)));
    qt.splash->show();
    QCoreApplication::processEvents();
}

void FillRectHook(UiWindow window, UiRect r, uint32_t rgb) {
    if (!qt.painter || qt.painting != window) return;
    qt.painter->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), QColor::fromRgb(rgb & 0xFFFFFF));
}

void TextHook(UiWindow window, int32_t x, int32_t y, const std::string& text, uint32_t rgb) {
    if (!qt.painter || qt.painting != window) return;
    qt.painter->setPen(QColor::fromRgb(rgb & 0xFFFFFF));
    qt.painter->setFont(GuiFont(1));
    qt.painter->drawText(QPoint(x, y + qt.painter->fontMetrics().ascent()), Latin1(text));
}

// Input to a GL surface belongs to the view window that hosts it.
class GlSurface : public QWindow {
public:
    explicit GlSurface(UiWindow window) : window_(window) { setSurfaceType(QSurface::OpenGLSurface); }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Expose && isExposed()) SendUiMessage(window_, kMsgPaint, 0, 0);
        // An open menu takes the keys, as it does from the toolkit's own windows: where the display
        // leaves the keyboard focus on this surface (the menu could not grab the keyboard), they
        // would otherwise go to the view and the menu would stay open, deaf to them.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            if (QWidget* popup = QApplication::activePopupWidget()) return QCoreApplication::sendEvent(popup, e);
        if (InputEvent(window_, e)) return true;
        return QWindow::event(e);
    }

private:
    UiWindow window_;
};

}  // namespace

bool InstallToolkitUi() {
    if (!EnsureGuiApplication()) return false;
    UiBackend& b = uiw.backend;
    b.created = Created;
    b.destroyed = Destroyed;
    b.geometry = ApplyGeometry;
    b.textchanged = [](UiWindow w) {
        ApplyText(w);
        TraceText(w);
    };
    b.statechanged = [](UiWindow w) {
        ApplyWindowHints(w);
        ApplyControlState(w);
        ApplyText(w);
        if (IsClassName(w, kClassStatusBar)) TraceText(w);
        if (IsClassName(w, kClassCombo)) TraceComboItems(w);
    };
    if (const char* trace = std::getenv("REVARUZ_TEXT_TRACE"); trace && *trace && !qt.texttrace)
        qt.texttrace = std::fopen(trace, "a");
    b.cursorchanged = CursorChanged;
    b.redraw = Redraw;
    b.updatelock = UpdateLock;
    b.glsurface = GlSurfaceShown;
    b.pump = Pump;
    b.messagebox = MessageBoxHook;
    b.beep = [](uint32_t) {
        // A refusal, for the end-to-end tests: the count of beeps so far.
        if (qt.texttrace) TraceLine("beep", std::to_string(++qt.beeps));
        QApplication::beep();
    };
    b.cursorpos = CursorPosHook;
    b.screentoclient = ScreenToClientHook;
    b.workarea = WorkAreaHook;
    b.framemargins = FrameMarginsHook;
    b.splash = SplashHook;
    b.querymodifiers = [] { return ModsOf(QGuiApplication::queryKeyboardModifiers(), Qt::NoButton); };
    b.setfocus = [](UiWindow window) {
        WidgetSet* s = SetOf(window);
        if (!s) return;
        QWidget* w = s->glcontainer ? s->glcontainer.data() : s->client ? s->client.data() : s->outer.data();
        if (w) w->setFocus(Qt::OtherFocusReason);
    };
    b.fillrect = FillRectHook;
    b.text = TextHook;
    b.choosecolour = QtChooseColour;
    b.reparented = Reparented;
    b.activate = Activate;
    b.screenrect = ScreenRectHook;
    b.clipboardbitmap = ClipboardBitmapHook;
    b.clipboardtext = ClipboardTextHook;
    b.capslock = CapsLockHook;
    uisizelimits.apply = SizeLimitsChanged;
    // The toolkit would drop a pointer move for any later one still waiting, past the keys and
    // presses between them: the program merges its moves itself (QueueMove).
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QClipboard* clip = QGuiApplication::clipboard();
    auto sync = [clip] {
        // The program's own text: the mirror holds it already, and another copy of a large one
        // may be more than memory holds.
        if (clip->ownsClipboard()) return;
        try {
            bool hastext = false;
            QByteArray bytes;
            {
                const QString t = clip->text();
                hastext = !t.isNull() && clip->mimeData() && clip->mimeData()->hasText();
                bytes = t.toLatin1();
            }
            ClipboardChanged(hastext, bytes.constData(), static_cast<size_t>(bytes.size()));
        } catch (const std::bad_alloc&) {
            // Another program's text larger than memory holds: a paste says so.
            ClipboardTextTooLarge();
        }
    };
    QObject::connect(clip, &QClipboard::dataChanged, clip, sync);
    sync();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState s) {
        bool active = s == Qt::ApplicationActive;
        if (!active) ClearKeysDown();
        for (UiWindow h = 1; h <= uiw.windows.size(); ++h) {
            const WindowRecord& w = uiw.windows[h - 1];
            if (!w.live || (w.style & kWsChild)) continue;
            // The keyboard passing between our own windows leaves the program for a moment: back
            // before the program saw it go, nothing has changed (a drag under way goes on).
            if (active && DropWaitingDeactivation(h)) continue;
            Queue(h, kMsgActivateApp, active ? 1 : 0, 0, 0);
        }
    });
    return true;
}

bool WatchEventCounter(int32_t descriptor, void (*onready)()) {
    if (descriptor < 0 || !onready || !EnsureGuiApplication()) return false;
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [descriptor, onready] {
        uint64_t count = 0;
        if (read(descriptor, &count, sizeof count) == sizeof count) onready();
    });
    return true;
}

namespace {

// The button a box's Cancel stands for: Cancel itself, else No, else its only button.
QAbstractButton* CancelButtonOf(QMessageBox& box) {
    const QList<QAbstractButton*> buttons = box.buttons();
    QAbstractButton* no = nullptr;
    for (QAbstractButton* b : buttons) {
        if (box.buttonRole(b) == QMessageBox::RejectRole) return b;
        if (box.buttonRole(b) == QMessageBox::NoRole) no = b;
    }
    if (no) return no;
    return buttons.size() == 1 ? buttons.front() : nullptr;
}

}  // namespace

void AnswerBoxesAtOnce(bool on) { qt.answerboxes = on; }

bool StartToolkitThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int n = pool->maxThreadCount();
    // Each task holds its thread until all have one, so that every task gets a thread of its
    // own. A thread that cannot start never runs its task: the state outlives this call.
    struct Gate {
        QSemaphore arrived, leave;
    };
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < n; ++i)
        pool->start([gate] {
            gate->arrived.release();
            gate->leave.acquire();
        });
    const bool all = gate->arrived.tryAcquire(n, 10000);
    gate->leave.release(n);
    if (!all) return false;
    // The accessibility bridge starts the toolkit's bus thread when the first window shows, and
    // waits for ever on a thread that could not start: it starts here, once there is room for it.
    if (!HaveAddressRoom(2 * ThreadStackBytes())) return false;
    QAccessible::isActive();
    return true;
}

void CloseModalDialogs() {
    if (!qApp) return;  // the headless model: nothing is shown
    // The innermost first; each one's own event loop ends once the loops opened over it have.
    for (int32_t guard = 0; guard < 32; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* cancel = CancelButtonOf(*box)) cancel->click();
            else box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
}

QWindow* GlSurfaceOf(UiWindow window) {
    WidgetSet* s = SetOf(window);
    if (!s || !s->client || !(ClassStyle(window) & kCsGlSurface)) return nullptr;
    if (!s->gl) {
        auto* surface = new GlSurface(window);
        s->gl = surface;
        s->glcontainer = QWidget::createWindowContainer(surface, s->client);
        s->glcontainer->setGeometry(s->client->rect());
        s->glcontainer->setMouseTracking(true);
        const WindowRecord* w = WindowOf(window);
        if (w) surface->setCursor(CursorOf(w->cursor));
        s->glcontainer->setVisible(!(w && w->glsurfacehidden));
    }
    return s->gl;
}

void TraceShown(const std::string& key, const std::string& text) {
    if (qt.texttrace) TraceLine(key, text);
}

QWidget* WidgetOf(UiWindow window) {
    WidgetSet* s = SetOf(window);
    return s ? s->outer.data() : nullptr;
}

}  // namespace plat
