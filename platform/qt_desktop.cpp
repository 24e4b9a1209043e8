// The desktop driver of the end-to-end tests over the X protocol (its own connection).
#include "platform/desktop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sys/uio.h>
#include <thread>

#include <QImage>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace plat {

namespace {

// Drives other programs' windows as an ordinary X client: finds, measures, resizes and closes
// them, reads pixels off the screen, counts drawn frames and offers clipboard text. The one-shot
// calls each open a Connection and drop it on return, so only window ids carry over between them;
// c is null when no display can be reached. The frame counter and the clipboard keep a Connection
// inside their handle, because their events arrive later. A null xcb reply means that the request
// failed, for instance because the window has gone.
struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    Connection() {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) return;
        int screen = 0;
        c = xcb_connect(nullptr, &screen);
        // xcb_connect returns an object even when it fails, and that object still has to be
        // disconnected.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
        root = it.data->root;
    }
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

// Whether the server has carried out every request sent so far: one that is still unread when the
// connection closes behind it may be dropped, as a busy server can notice the close first.
bool CarriedOut(xcb_connection_t* c) {
    // The server handles one connection's requests in order, so this answer proves that the
    // earlier ones were processed. It does not tell whether they succeeded.
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    std::free(r);
    return r != nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    // The length counts 32-bit units, so at most 4096 bytes are read and a longer value is cut. A
    // property of another type comes back without data and gives an empty string.
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1024), nullptr);
    std::string s;
    if (r && r->format == 8)
        s.assign(static_cast<const char*>(xcb_get_property_value(r)),
                 static_cast<size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return s;
}

// Yields 0 for a window without the property, so a search for a given process passes over it.
int32_t PidOf(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    int32_t pid = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        pid = static_cast<int32_t>(*static_cast<const uint32_t*>(xcb_get_property_value(r)));
    std::free(r);
    return pid;
}

std::string Title(xcb_connection_t* c, xcb_window_t w) {
    std::string t = Property(c, w, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"));
    return t.empty() ? Property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : t;
}

bool Mapped(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return mapped;
}

// The mapped top-level windows of the process `pid` (of every process when it is 0), in stacking
// order from the bottom.
std::vector<xcb_window_t> ShownTopLevels(xcb_connection_t* c, xcb_window_t root, int32_t pid) {
    std::vector<xcb_window_t> shown;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return shown;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    // Only direct children of the root are looked at. Mapped comes first, which spares hidden
    // windows the round trips of PidOf.
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        if (Mapped(c, kids[i]) && (pid == 0 || PidOf(c, kids[i]) == pid)) shown.push_back(kids[i]);
    std::free(tree);
    return shown;
}

}  // namespace

// Matches any part of the title; when several windows match, the lowest in the stacking order
// wins. The result is 0 both for no match and for no display.
uint32_t FindDesktopWindow(const std::string& title, int32_t pid) {
    Connection x;
    if (!x.c) return 0;
    for (xcb_window_t w : ShownTopLevels(x.c, x.root, pid))
        if (Title(x.c, w).find(title) != std::string::npos) return w;
    return 0;
}

uint32_t FindDesktopWindowTitled(const std::string& title, int32_t pid) {
    Connection x;
    if (!x.c) return 0;
    for (xcb_window_t w : ShownTopLevels(x.c, x.root, pid))
        if (Title(x.c, w) == title) return w;
    return 0;
}

int32_t DesktopWindowCount(int32_t pid) {
    Connection x;
    return x.c ? static_cast<int32_t>(ShownTopLevels(x.c, x.root, pid).size()) : 0;
}

std::string DesktopWindowTitle(uint32_t window) {
    Connection x;
    return x.c ? Title(x.c, window) : std::string();
}

bool DesktopWindowSize(uint32_t window, int32_t* width, int32_t* height) {
    Connection x;
    if (!x.c) return false;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
    if (!g) return false;
    *width = g->width;
    *height = g->height;
    std::free(g);
    return true;
}

namespace {

// Walks depth first: a window comes before its own descendants. One that disappears during the
// walk adds no children.
void AddInner(xcb_connection_t* c, xcb_window_t window, std::vector<uint32_t>& out) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n; ++i) {
        out.push_back(kids[i]);
        AddInner(c, kids[i], out);
    }
    // kids points into the reply, so the reply must outlive the loop and its recursive calls.
    std::free(tree);
}

}  // namespace

std::vector<uint32_t> DesktopInnerWindows(uint32_t window) {
    std::vector<uint32_t> out;
    Connection x;
    if (x.c) AddInner(x.c, window, out);
    return out;
}

bool ResizeDesktopWindow(uint32_t window, int32_t width, int32_t height) {
    Connection x;
    if (!x.c) return false;
    uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(x.c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // True means that the server processed the request; a window manager may intercept it and
    // settle on another size, or do so later.
    return CarriedOut(x.c);
}

bool DesktopWindowHasFocus(uint32_t window) {
    Connection x;
    if (!x.c) return false;
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
    if (!f) return false;
    xcb_window_t w = f->focus;
    std::free(f);
    // Climbs through the parents, so that focus on an inner window counts for its top level. The
    // special focus value PointerRoot is no window: the tree query fails on it and the result is
    // false.
    while (w != XCB_WINDOW_NONE && w != x.root && w != window) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, w), nullptr);
        if (!tree) return false;
        w = tree->parent;
        std::free(tree);
    }
    return w == window;
}

bool CloseDesktopWindow(uint32_t window) {
    Connection x;
    if (!x.c) return false;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = Atom(x.c, "WM_PROTOCOLS");
    e.data.data32[0] = Atom(x.c, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the message goes to the client that created the window. It only
    // asks for the close, so the window may still exist on return.
    xcb_send_event(x.c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    return CarriedOut(x.c);
}

namespace {

// The screen as a picture; null where it cannot be read.
QImage Screen() {
    Connection x;
    if (!x.c) return QImage();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, x.root), nullptr);
    if (!g) return QImage();
    int w = g->width, h = g->height;
    std::free(g);
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, 0, 0, static_cast<uint16_t>(w),
                           static_cast<uint16_t>(h), ~0u),
        nullptr);
    if (!img) return QImage();
    QImage out;
    int len = xcb_get_image_data_length(img);
    // Four bytes per pixel are required, for example 8294400 for 1920 by 1080; with less data the
    // result stays null. The QImage only wraps the reply's memory, so copy() must take the pixels
    // before the reply is freed.
    if (len >= w * h * 4)
        out = QImage(xcb_get_image_data(img), w, h, w * 4, QImage::Format_RGB32).copy();
    std::free(img);
    return out;
}

}  // namespace

bool GrabDesktop(const std::string& path) {
    QImage s = Screen();
    return !s.isNull() && s.save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

// Yields 0x00RRGGBB, or -1, which no colour can equal. Each call fetches the whole screen, so two
// calls may see different moments; DesktopPixels reads its block from a single picture.
int64_t DesktopPixel(int32_t x, int32_t y) {
    QImage s = Screen();
    if (s.isNull() || x < 0 || y < 0 || x >= s.width() || y >= s.height()) return -1;
    return static_cast<int64_t>(s.pixel(x, y) & 0xFFFFFF);
}

// Pixel (c, r) stands at index (r - y) * width + (c - x). A block reaching past the screen gives
// an empty vector, not a clipped one.
std::vector<uint32_t> DesktopPixels(int32_t x, int32_t y, int32_t width, int32_t height) {
    QImage s = Screen();
    std::vector<uint32_t> out;
    if (s.isNull() || x < 0 || y < 0 || width < 1 || height < 1 || x + width > s.width() || y + height > s.height())
        return out;
    out.reserve(static_cast<size_t>(width) * height);
    for (int32_t r = y; r < y + height; ++r)
        for (int32_t c = x; c < x + width; ++c) out.push_back(s.pixel(c, r) & 0xFFFFFFu);
    return out;
}

namespace {

// The damage extension's requests and report, as its protocol lays them out.
xcb_extension_t damage_extension = {"DAMAGE", 0};
constexpr uint8_t kDamageQueryVersion = 0, kDamageCreate = 1;
constexpr uint8_t kDamageReportRawRectangles = 0;
// Drawing of one frame comes in reports this close together (the server's milliseconds).
constexpr uint32_t kFrameGapMs = 4;

// xcb_send_request fills in major, minor and length, so these fields need no values from the
// caller.
struct DamageQueryVersion {
    uint8_t major = 0, minor = 0;
    uint16_t length = 0;
    uint32_t clientmajor = 1, clientminor = 1;
};

struct DamageCreate {
    uint8_t major = 0, minor = 0;
    uint16_t length = 0;
    uint32_t damage = 0, drawable = 0;
    uint8_t level = kDamageReportRawRectangles, pad[3] = {};
};

struct DamageNotify {
    uint8_t responsetype, level;
    uint16_t sequence;
    uint32_t drawable, damage, timestamp;
    int16_t x, y;
    uint16_t width, height;
    int16_t gx, gy;
    uint16_t gwidth, gheight;
};
static_assert(sizeof(DamageNotify) == 32);

// Sends one of the extension's requests; the reply, to be freed, when it has one.
template <typename Request>
void* DamageRequest(xcb_connection_t* c, Request& request, uint8_t minor, bool reply) {
    // xcb_send_request uses the two entries before the pointer it is given, hence parts + 2. The
    // last entry is for padding to a multiple of four bytes and stays empty, as the requests here
    // take 12 and 16 bytes.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    xcb_protocol_request_t what = {2, &damage_extension, minor, reply ? uint8_t(0) : uint8_t(1)};
    // A checked request hands its error to xcb_wait_for_reply. Errors of an unchecked one land in
    // the event queue, where DesktopFramesSeen discards them.
    const unsigned int sequence = xcb_send_request(c, reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &what);
    if (!reply) return nullptr;
    xcb_generic_error_t* error = nullptr;
    void* answer = xcb_wait_for_reply(c, sequence, &error);
    std::free(error);
    return answer;
}

int64_t Area(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const int64_t area = g ? int64_t{g->width} * g->height : 0;
    std::free(g);
    return area;
}

}  // namespace

struct DesktopFrameCounter {
    Connection x;
    uint8_t notify = 0;  // the report's event code
    int64_t frames = 0;
    uint32_t last = 0;   // the server time of the last report
    bool any = false;
};

// Deleting closes the connection, and the server then frees the damage objects created on it.
void DesktopFrameCounterDeleter::operator()(DesktopFrameCounter* counter) const { delete counter; }

DesktopFrameCounterHandle WatchDesktopFrames(uint32_t window) {
    DesktopFrameCounterHandle counter(new DesktopFrameCounter);
    xcb_connection_t* c = counter->x.c;
    if (!c) return nullptr;
    // This reply belongs to the connection and must not be freed.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &damage_extension);
    if (!damage || !damage->present) return nullptr;
    counter->notify = damage->first_event;
    DamageQueryVersion version;
    void* answer = DamageRequest(c, version, kDamageQueryVersion, true);
    if (!answer) return nullptr;
    std::free(answer);
    // The drawing surface: the largest window inside, and every window as large (its container).
    std::vector<uint32_t> inner;
    AddInner(c, window, inner);
    int64_t largest = 0;
    // With inner windows of 800 by 600, 800 by 600 and 200 by 30, largest ends at 480000 and the
    // first two are watched.
    for (uint32_t w : inner) largest = std::max(largest, Area(c, w));
    std::vector<uint32_t> watched;
    for (uint32_t w : inner)
        if (largest > 0 && Area(c, w) == largest) watched.push_back(w);
    if (watched.empty()) watched.push_back(window);
    for (uint32_t w : watched) {
        DamageCreate create;
        create.damage = xcb_generate_id(c);
        create.drawable = w;
        DamageRequest(c, create, kDamageCreate, false);
    }
    // Polling for events does not flush, so without this the create requests could stay in the
    // buffer and no report would come.
    xcb_flush(c);
    return counter;
}

// Drains the queued reports and returns the running total, not the frames since the last call. The
// gap is measured from the previous report, not from the frame's start: times 100, 102, 105 and
// 112 give 2 frames, as only the last step, 7, exceeds 4. Watched windows drawn together thus
// count once.
int64_t DesktopFramesSeen(DesktopFrameCounter& counter) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(counter.x.c)) {
        if ((e->response_type & 0x7F) == counter.notify) {
            const auto* report = reinterpret_cast<const DamageNotify*>(e);
            // The unsigned difference survives a wrap of the server's clock: from 0xFFFFFFFE to 3
            // it is 5.
            if (!counter.any || report->timestamp - counter.last > kFrameGapMs) ++counter.frames;
            counter.any = true;
            counter.last = report->timestamp;
        }
        std::free(e);
    }
    return counter.frames;
}

// text is set before the thread starts and only read afterwards, and from then on the thread alone
// uses the connection. stop is how the owner ends it.
struct DesktopClipboard {
    Connection x;
    xcb_window_t owner = 0;
    std::string text;
    std::atomic<bool> stop{false};
    std::thread server;
};

// The thread must have ended before its connection and text go away. It is not joinable when the
// offer failed before starting it.
void DesktopClipboardDeleter::operator()(DesktopClipboard* clipboard) const {
    clipboard->stop.store(true);
    if (clipboard->server.joinable()) clipboard->server.join();
    delete clipboard;
}

namespace {

// Answers one request for the clipboard's contents: the list of forms, or the text in one of them.
void AnswerSelectionRequest(DesktopClipboard& clip, const xcb_selection_request_event_t& request) {
    xcb_connection_t* c = clip.x.c;
    const xcb_atom_t targets = Atom(c, "TARGETS"), utf8 = Atom(c, "UTF8_STRING");
    // The order counts: the code below takes the first entry as the list request and forms[3] as
    // TEXT.
    const xcb_atom_t forms[] = {targets, utf8, XCB_ATOM_STRING, Atom(c, "TEXT"), Atom(c, "text/plain"),
                                Atom(c, "text/plain;charset=utf-8")};
    // Older requestors may name no property; by convention the target's name then serves as the
    // property.
    const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = property;
    if (request.target == targets) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(std::size(forms)), forms);
    } else if (std::find(std::begin(forms) + 1, std::end(forms), request.target) != std::end(forms)) {
        // TEXT leaves the encoding to the owner, so the answer names a concrete type, STRING.
        const xcb_atom_t type = request.target == forms[3] ? xcb_atom_t{XCB_ATOM_STRING} : request.target;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                            static_cast<uint32_t>(clip.text.size()), clip.text.data());
    } else {
        answer.property = XCB_ATOM_NONE;
    }
    // Sent after the property is written, because the requestor reads it as soon as this event
    // arrives. A property of XCB_ATOM_NONE tells it that the form was refused.
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
    xcb_flush(c);
}

void ServeClipboard(DesktopClipboard* clip) {
    // Polls with a short sleep, as a blocking wait would not notice stop. A broken connection also
    // yields no event, hence the error check, which ends the thread.
    while (!clip->stop.load()) {
        xcb_generic_event_t* e = xcb_poll_for_event(clip->x.c);
        if (!e) {
            if (xcb_connection_has_error(clip->x.c)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if ((e->response_type & 0x7F) == XCB_SELECTION_REQUEST)
            AnswerSelectionRequest(*clip, *reinterpret_cast<const xcb_selection_request_event_t*>(e));
        std::free(e);
    }
}

}  // namespace

DesktopClipboardHandle OfferDesktopClipboard(const std::string& text) {
    DesktopClipboardHandle clip(new DesktopClipboard);
    xcb_connection_t* c = clip->x.c;
    if (!c) return nullptr;
    clip->text = text;
    clip->owner = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The window is never mapped; it exists because a selection must be owned by a window.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, clip->owner, clip->x.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
    xcb_set_selection_owner(c, clip->owner, clipboard, XCB_CURRENT_TIME);
    // Setting the owner has no reply, so the server is asked who owns the selection now.
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owned = r && r->owner == clip->owner;
    std::free(r);
    if (!owned) return nullptr;
    // Started last, when the members it reads are complete. The raw pointer holds because the
    // deleter joins the thread before deleting.
    clip->server = std::thread(ServeClipboard, clip.get());
    return clip;
}

}  // namespace plat
