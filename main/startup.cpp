#include "main/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "editor/selection.h"
#include "editor/view.h"
#include "editor/viewmessage.h"
#include "engine/hooks.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "logics/database.h"
#include "main/errors.h"
#include "main/hooks.h"
#include "main/layout.h"
#include "main/mainloop.h"
#include "main/optioncmds.h"
#include "main/panel.h"
#include "main/parent.h"
#include "main/pictures.h"
#include "main/sysreport.h"
#include "model/app.h"
#include "model/commands.h"
#include "model/kinds.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "model/states.h"
#include "platform/fatal.h"
#include "platform/sys.h"
#include "platform/ui.h"
#include "platform/ui_menu.h"
#include "render/record.h"
#include "render/render.h"

using namespace plat;


namespace {

constexpr uint32_t kButton = kWsChild | kBsRadioButton | kBsNotify;
constexpr uint32_t kCheck = kWsChild | kBsCheckBox | kBsNotify;
constexpr uint32_t kSpinEdit = kWsChild | kEsNumber | kEsReadOnly | kEsRight;
constexpr uint32_t kField = kWsChild | kSsSunken | kSsNotify;
constexpr uint32_t kUpDownStyle = kWsChild | kWsBorder | kUdsNoThousands | kUdsSetBuddyInt | kUdsWrap;

// Where a control's x counts from: the left edge, the option column, or its second column.
enum Column { kLeft, kOptions, kOptions2 };

struct ControlRow {
    int32_t id;
    const char* classname;
    const char* text;
    uint32_t style, exstyle;
    Column column;
    int32_t x, y, width, height;
    int32_t font;
};

// The tool column, the option column and the side panel, in the order they are made.
const ControlRow kControls[] = {
    {ID_T_SELECT, kClassButton, "Select  (F1)", kButton, 0, kLeft, 5, 10, 106, 20, kGuiFont},
    {ID_T_SELVERT, kClassButton, "Sel vert  (F2)", kButton, 0, kLeft, 5, 30, 106, 20, kGuiFont},
    {ID_T_SELDRAW, kClassButton, "Sel draw", kButton, 0, kLeft, 5, 50, 106, 20, kGuiFont},
    {ID_T_DRAW, kClassButton, "Draw", kButton, 0, kLeft, 5, 78, 66, 20, kGuiFont},
    {ID_S_SNAPSIZE, kClassEdit, "10", kSpinEdit, kWsExClientEdge, kLeft, 76, 78, 20, 20, kGuiFont},
    {ID_S_SNAPSIZEUD, kClassUpDown, "", kUpDownStyle, 0, kLeft, 96, 74, 20, 28, kGuiFont},
    {ID_T_FULLDRAW, kClassButton, "FullDraw", kButton, 0, kLeft, 5, 98, 66, 20, kGuiFont},
    {ID_T_RECT, kClassButton, "Rect", kButton, 0, kLeft, 5, 118, 66, 20, kGuiFont},
    {ID_S_AUTOROD, kClassEdit, "1", kSpinEdit, kWsExClientEdge, kLeft, 76, 118, 20, 20, kGuiFont},
    {ID_S_AUTORODUD, kClassUpDown, "", kUpDownStyle, 0, kLeft, 96, 114, 20, 28, kGuiFont},
    {ID_T_FULLRECT, kClassButton, "FullRect", kButton, 0, kLeft, 5, 138, 66, 20, kGuiFont},
    {ID_T_LINE, kClassButton, "Line", kButton, 0, kLeft, 5, 158, 66, 20, kGuiFont},
    {ID_S_LINEWIDTH, kClassEdit, "1", kSpinEdit, kWsExClientEdge, kLeft, 76, 158, 20, 20, kGuiFont},
    {ID_S_LINEWIDTHUD, kClassUpDown, "", kUpDownStyle, 0, kLeft, 96, 154, 20, 28, kGuiFont},
    {ID_T_ELLIPSE, kClassButton, "Ellipse", kButton, 0, kLeft, 5, 178, 66, 20, kGuiFont},
    {ID_T_VERTEX, kClassButton, "Vertex", kButton, 0, kLeft, 5, 206, 53, 20, kGuiFont},
    {ID_T_ROD, kClassButton, "Rod", kButton, 0, kLeft, 61, 206, 53, 20, kGuiFont},
    {ID_T_STICK, kClassButton, "Stick", kButton, 0, kLeft, 5, 226, 53, 20, kGuiFont},
    {ID_T_SPRING, kClassButton, "Spring", kButton, 0, kLeft, 61, 226, 53, 20, kGuiFont},
    {ID_T_PIN, kClassButton, "Pin", kButton, 0, kLeft, 5, 246, 53, 20, kGuiFont},
    {ID_T_ANCHOR, kClassButton, "Anchor", kButton, 0, kLeft, 61, 246, 53, 20, kGuiFont},
    {ID_T_HSLOT, kClassButton, "HSlot", kButton, 0, kLeft, 5, 266, 53, 20, kGuiFont},
    {ID_T_VSLOT, kClassButton, "VSlot", kButton, 0, kLeft, 61, 266, 53, 20, kGuiFont},
    {ID_T_ROCKET, kClassButton, "Rocket", kButton, 0, kLeft, 5, 286, 53, 20, kGuiFont},
    {ID_T_CHARGE, kClassButton, "Charge", kButton, 0, kLeft, 61, 286, 53, 20, kGuiFont},
    {ID_T_HEAT, kClassButton, "Heat", kButton, 0, kLeft, 5, 306, 53, 20, kGuiFont},
    {ID_T_LOGIC, kClassButton, "Logic", kButton, 0, kLeft, 61, 306, 53, 20, kGuiFont},
    {ID_O_EDIT, kClassButton, "Edit  (F3)", kCheck, 0, kOptions, 0, 10, 140, 20, kGuiFont},
    {ID_O_AUTOJOIN, kClassButton, "Autojoin  (F4)", kCheck, 0, kOptions, 0, 30, 140, 20, kGuiFont},
    {ID_O_PHYSICS, kClassButton, "Physics  (F5)", kCheck, 0, kOptions, 0, 50, 140, 20, kGuiFont},
    {ID_O_INFFRICT, kClassButton, "Inf frict  (F6)", kCheck, 0, kOptions, 0, 70, 140, 20, kGuiFont},
    {ID_O_GRAVITY, kClassButton, "Gravity  (F7)", kCheck, 0, kOptions, 0, 90, 140, 20, kGuiFont},
    {ID_O_EARTH, kClassButton, "Earth  (F8)", kCheck, 0, kOptions, 0, 110, 140, 20, kGuiFont},
    {ID_O_FRICTION, kClassButton, "Friction  (F9)", kCheck, 0, kOptions, 0, 130, 140, 20, kGuiFont},
    {ID_P_TITLE, kClassStatic, "Nothing selected", kWsChild, 0, kOptions, 0, 158, 140, 28, kGuiFontBold},
    {161, kClassStatic, "", kField, 0, kOptions, 0, 190, 70, 18, kGuiFont},
    {162, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions, 0, 190, 70, 18, kGuiFont},
    {163, kClassStatic, "", kField, 0, kOptions2, 0, 190, 70, 18, kGuiFont},
    {164, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions2, 0, 190, 70, 18, kGuiFont},
    {165, kClassStatic, "", kField, 0, kOptions, 0, 210, 70, 18, kGuiFont},
    {166, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions, 0, 210, 70, 18, kGuiFont},
    {ID_P_TYPE, kClassStatic, "", kField, 0, kOptions, 0, 210, 70, 18, kGuiFont},
    {ID_P_TYPECOMBO, kClassCombo, "", kWsChild | kCbsDropDown | kCbsSort, kWsExClientEdge, kOptions, 0, 210, 70, 100,
     kGuiFont},
    {167, kClassStatic, "", kField, 0, kOptions2, 0, 210, 70, 18, kGuiFont},
    {168, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions2, 0, 210, 70, 18, kGuiFont},
    {ID_P_COLOUR, kClassStatic, "", kField, 0, kOptions2, 0, 210, 70, 18, 0},
    {169, kClassStatic, "", kField, 0, kOptions, 0, 230, 70, 18, kGuiFont},
    {170, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions, 0, 230, 70, 18, kGuiFont},
    {171, kClassStatic, "", kField, 0, kOptions2, 0, 230, 70, 18, kGuiFont},
    {172, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions2, 0, 230, 70, 18, kGuiFont},
    {173, kClassStatic, "", kField, 0, kOptions, 0, 250, 70, 18, kGuiFont},
    {174, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions, 0, 250, 70, 18, kGuiFont},
    {175, kClassStatic, "", kField, 0, kOptions2, 0, 250, 70, 18, kGuiFont},
    {176, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions2, 0, 250, 70, 18, kGuiFont},
    {177, kClassStatic, "", kField, 0, kOptions, 0, 270, 70, 18, kGuiFont},
    {178, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions, 0, 270, 70, 18, kGuiFont},
    {179, kClassStatic, "", kField, 0, kOptions2, 0, 270, 70, 18, kGuiFont},
    {180, kClassEdit, "", kWsChild, kWsExClientEdge, kOptions2, 0, 270, 70, 18, kGuiFont},
    {ID_P_FIELD11, kClassStatic, "", kField | kSsEndEllipsis, 0, kOptions, 0, 290, 145, 18, kGuiFont},
    {ID_P_EDIT11, kClassEdit, "", kWsChild | kEsAutoHScroll, kWsExClientEdge, kOptions, 0, 290, 145, 18, kGuiFont},
};

// Each spins the option box of a scene state, in the state's range.
struct UpDownRow {
    int32_t id, buddy;
};
const UpDownRow kUpDowns[] = {
    {ID_S_SNAPSIZEUD, ID_S_SNAPSIZE},
    {ID_S_LINEWIDTHUD, ID_S_LINEWIDTH},
    {ID_S_AUTORODUD, ID_S_AUTOROD},
};

// What the start-up steps take of address space, measured with the software renderer on an
// eight-processor machine, with some to spare. Each of them starts a thread for every processor
// besides, whose stack comes on top.
constexpr uint64_t kMB = uint64_t{1} << 20;
constexpr uint64_t kPhysicsRoom = 64 * kMB;       // the physics thread, its workers and tables
constexpr uint64_t kGraphicsRoom = 320 * kMB;     // the renderer, its compiler and its threads
constexpr uint64_t kPreparationRoom = 96 * kMB;   // the one-time preparation and its team
// The toolkit's own start, besides a stack for each of its threads: its event queue's, its
// accessibility bus's, and one of its pool's for every processor.
constexpr uint64_t kToolkitRoom = 16 * kMB;
constexpr int kToolkitThreadsBesidesPool = 2;
// How long start-up waits, under an address-space limit, for the physics thread to take what it
// needs before the graphics take theirs.
constexpr uint32_t kPhysicsStartWaitMs = 5000;

bool RoomForStep(uint64_t room) {
    return HaveAddressRoom(room + static_cast<uint64_t>(shell.nthreads) * ThreadStackBytes());
}

// Without its threads the toolkit cannot show a box either: the error output says it.
int32_t NoRoomForTheToolkit() {
    std::fprintf(stderr, "revaruz: Not enough memory to start the program.\n");
    return kExitProgramError;
}

// A start-up step could not have the memory it needs: the user is told what could not be done,
// and the program ends. Nothing was opened yet, so nothing is lost.
int32_t NotEnoughMemory(const char* todo) {
    // A fatal error of the physics thread (it ran out first) is shown already, and the program
    // ends when its box is closed.
    while (errors.fatal.load()) SleepMs(100);
    RestoreSystemCursors();
    const std::string text = std::string("Not enough memory to ") + todo + ".";
    std::fprintf(stderr, "revaruz: %s\n", text.c_str());
    ShowMessageBox(IsUiWindow(app.mainwindow) ? app.mainwindow : 0, text, "Rev Aruz", kMbIconError);
    return kExitProgramError;
}

// The physics thread starts the database server and its workers while the windows are made. Where
// the address space is limited, the graphics wait for it, so that the two do not each find room
// that only one of them gets.
void WaitForPhysicsStart() {
    if (!AddressLimited()) return;
    for (uint32_t waited = 0; !physthread.running.load() && waited < kPhysicsStartWaitMs; waited += 5) SleepMs(5);
}

bool IsHiddenStart(int32_t show) {
    return show == kSwHide || show == kSwShowMinimized || show == kSwMinimize || show == kSwShowMinNoActive ||
           show == kSwForceMinimize;
}

// A forced minimise leaves the start hidden but still shows the start-up picture.
bool ShowsSplash(int32_t show) { return show == kSwForceMinimize || !IsHiddenStart(show); }

// The physics thread could not start: nothing runs yet, so the cursors come back and the user is told.
int32_t PhysicsThreadFailed() {
    app.DO_RENDER.store(0);
    mainwnd.guiready = 0;
    physthread.physicsquit.exchange(1);
    RestoreSystemCursors();
    ShowMessageBox(0, "Unable to start physics thread.", "Rev Aruz", kMbIconError);
    return kExitProgramError;
}

// The graphics could not start: the physics thread is told to end and given the time it needs
// to close the database server before the process goes.
int32_t GraphicsFailed(int32_t lasthr) {
    RestoreSystemCursors();
    SetViewMessage("Graphics disabled: Ignition failed.");
    std::string step = render.failstep ? render.failstep : "AllocVolatileResources";
    std::string text = lasthr == static_cast<int32_t>(0x80004005u)
                           ? "Unable to initialize - install latest DirectX version."
                           : "Insufficient DirectX 9 hardware resources detected.\r\nDetails: " + step + " failed.";
    ShowMessageBox(0, text, "Rev Aruz", kMbIconError);
    ShutDown(kExitProgramError);
    return kExitProgramError;
}

// A device that cannot draw metaballics has them off, and "Metaballics on" unchecked and greyed.
// Started without a scene, the user is warned of a device too small for the sprites or textures.
void LimitToDevice() {
    if (render.blobfailed || render.smallpoints) {
        shell.states.metaballics = 0;
        if (UiMenu options = SubMenuOf(WindowMenu(app.mainwindow), ID_M_OPTIONS)) {
            SetMenuItemState(options, ID_M_OPTIONS_METABALLICS, 0);
            SetMenuItemState(options, ID_M_OPTIONS_METABALLICS, kMfsGrayed);
        }
    }
    const bool textures = render.squaretextures || render.pow2textures;
    if (app.hasfile || !(render.tinypoints || textures)) return;
    RestoreSystemCursors();
    if (shell.states.fullscreen) return;
    const std::string limited = render.tinypoints && textures ? "point sprite and texture"
                                : render.tinypoints           ? "point sprite"
                                                              : "texture";
    ShowMessageBox(IsUiWindow(app.mainwindow) ? app.mainwindow : 0,
                   "Insufficient GPU hardware resources - limited " + limited +
                       " support may yield inadequate graphics and crashes.",
                   "Rev Aruz", kMbTaskModal | kMbIconWarning);
}

// What the renderer needs of the windows: the view's size and window, the recording's frame
// capture and the system report's graphics line.
void ConnectRenderer() {
    editor.viewwidth = app.viewwidth;
    editor.viewheight = app.viewheight;
    render.viewwindow = app.viewwindow;
    render.capturerecordframe = [] { return CaptureRecordFrame() != 0; };
    reportsources.renderer = GraphicsDescription;
}

// Stops the physics thread: 500 ms as a rule, up to 3 s more while the database server starts or
// ends, so its files are not cut off in the middle of a write; a server stuck longer is left.
void StopPhysics() {
    if (!phys.threadstarted) return;
    if (StopPhysicsThread(500)) return;
    for (uint32_t waited = 0; indb.load() != 0 && waited < kDatabaseExitGraceMs; waited += 50)
        if (StopPhysicsThread(50)) return;
}

std::thread::id guithread;

// Where a recording's frames stay unconverted at the end, the error output says which and where.
void ReportFramesLeft() {
    if (const std::string left = FramesLeftText(); !left.empty()) std::fprintf(stderr, "revaruz: %s\n", left.c_str());
}

// A library that ends the program with exit() (the toolkit does when the display is lost) would
// run the exit handlers, which destroy the worker pool while its workers wait on it: the physics
// thread is stopped first, as the shutdown stops it, and the process ends through the program's
// exit without the rest. The message socket goes (its file would outlive us), and the frames of a
// recording or a conversion, which no box can be shown for now, are named on the error output.
// The program did not end as asked, so never with 0.
void EndOnLibraryExit(int status, void*) {
    if (std::this_thread::get_id() == guithread) {
        app.msgsocket.reset();
        StopPhysics();
        StopConversion();
        ReportFramesLeft();
    }
    std::fflush(nullptr);
    GuardedExit(status != 0 ? status : kExitProgramError);
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, int32_t* showcommand, std::string* file,
                      std::string* error) {
    *showcommand = kSwShowNormal;
    file->clear();
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--hidden") {
            *showcommand = kSwHide;
        } else if (options && a == "--minimized") {
            *showcommand = kSwShowMinimized;
        } else if (options && a == "--maximized") {
            *showcommand = kSwShowMaximized;
        } else if (options && a == "--show" && i + 1 < args.size()) {
            char* end = nullptr;
            long v = std::strtol(args[i + 1].c_str(), &end, 10);
            if (!end || *end || v < 0 || v > 11) {
                *error = "--show takes a show command from 0 to 11";
                return false;
            }
            *showcommand = static_cast<int32_t>(v);
            ++i;
        } else if (options && a.size() > 1 && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else if (file->empty()) {
            *file = a;
        }
    }
    return true;
}

void RestoreSystemCursors() { ShowSplash(false); }

void ResetAppState() {
    app.DO_RENDER.store(1);
    app.showcommand = app.startshow = kSwShowNormal;
    app.shiftopen = 0;
    app.hasfile = false;
    app.fileargument.clear();
    app.exitcode = 0;
    app.mainwindow = app.middlewindow = app.viewwindow = app.statusbar = 0;
    app.viewwidth = app.viewheight = 0;
    app.leftpanel = 120;
    app.rightpanel = 160;
    app.bottommargin = 30;
    app.hasviewmessage = false;
    app.viewmessage.clear();
    app.busydepth = 0;
    app.toolcursor = 0;
}

int32_t OptionColumnX() { return app.leftpanel + ClientRectOf(app.middlewindow).Width() + 10; }

void RegisterWindowClasses() {
    WindowClassInfo parent;
    parent.name = kParentClass;
    parent.proc = ParentWndProc;
    parent.icon = app.appicon;
    parent.cursor = kCursorSystemArrow;
    parent.background = 0xF0F0F0;
    RegisterWindowClass(parent);
    WindowClassInfo middle;
    middle.name = kMiddleClass;
    middle.proc = MiddleWndProc;
    middle.cursor = kCursorSystemArrow;
    middle.background = kNoBackground;
    RegisterWindowClass(middle);
    WindowClassInfo view;
    view.name = kViewClass;
    view.proc = ViewWndProc;
    view.style = kCsDblClks | kCsGlSurface;
    view.cursor = app.cursor_hand;
    view.background = kNoBackground;
    RegisterWindowClass(view);
}

void CreateControls() {
    int32_t x = OptionColumnX(), x2 = x + 75;
    for (const ControlRow& r : kControls) {
        int32_t cx = r.column == kLeft ? r.x : r.column == kOptions ? x : x2;
        UiWindow w = CreateUiWindow(r.exstyle, r.classname, r.text, r.style, cx, r.y, r.width, r.height,
                                    app.mainwindow, r.id);
        if (w && r.font) SetControlFont(w, r.font);
    }
    for (const UpDownRow& u : kUpDowns) {
        UiWindow buddy = ChildById(app.mainwindow, u.buddy);
        int32_t pos = std::atoi(UiWindowText(buddy).c_str());
        if (u.id == ID_S_LINEWIDTHUD) pos = shell.states.linewidth;
        const SceneState& state = *StateOfEditBox(u.buddy);
        SetUpDown(ChildById(app.mainwindow, u.id), buddy, state.lo, state.hi, pos);
    }
    SetTextLimit(ChildById(app.mainwindow, ID_P_EDIT11), 1023);
}

int32_t StartUp(const StartOptions& options) {
    int32_t show = kSwShowNormal;
    std::string error;
    if (!ParseCommandLine(options.args, &show, &app.fileargument, &error)) {
        std::fprintf(stderr, "revaruz: %s\nusage: revaruz [--hidden | --minimized | --maximized | --show N] [scene]\n",
                     error.c_str());
        return kExitProgramError;
    }
    // The toolkit waits for ever on a thread of its own that it could not start, also while it
    // opens the display: it starts only where there is room for them all.
    const uint64_t toolkitthreads = static_cast<uint64_t>(LogicalProcessorCount() + kToolkitThreadsBesidesPool);
    if (options.toolkit && !HaveAddressRoom(kToolkitRoom + toolkitthreads * ThreadStackBytes()))
        return NoRoomForTheToolkit();
    // Without a display there is no window to open: say so plainly.
    if (options.toolkit && !InstallToolkitUi()) {
        std::fprintf(stderr,
                     "revaruz: no display found (DISPLAY and WAYLAND_DISPLAY are not set, or the display "
                     "cannot be opened); the program needs a graphical desktop\n");
        return kExitProgramError;
    }
    if (options.toolkit && !StartToolkitThreads()) return NoRoomForTheToolkit();
    if (options.toolkit) {
        guithread = std::this_thread::get_id();
        on_exit(EndOnLibraryExit, nullptr);
        WatchEventCounter(CloseRequestDescriptor(), CloseOnRequest);
    }
    MakeProgramPictures();
    InstallShellHooks();
    app.shiftopen = (QueryModifiers() & kModShift) ? 1 : 0;
    app.hasfile = !app.fileargument.empty();
    app.showcommand = show;
    if (IsHiddenStart(show)) {
        app.startshow = show;
        app.DO_RENDER.store(0);
    } else {
        app.DO_RENDER.store(1);
        app.startshow = app.hasfile ? show : kSwShowMaximized;
        if (!app.hasfile) show = kSwShowMaximized;
    }
    // The start-up picture stands in while start-up runs (not for a hidden or minimised start).
    if (ShowsSplash(show)) ShowSplash(true);
    mainwnd.guiready = 0;
    app.programdir = ProgramFolder();
    if (InitLzo()) RaiseError(0, "main/WinMain", "LZO_INIT failed");
    shell.nthreads = LogicalProcessorCount();
    try {
        AllocateStore();
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory("hold a scene");
    }
    InstallEngineHooks(options.database);
    if (!RoomForStep(kPhysicsRoom)) return NotEnoughMemory("start the physics threads");
    try {
        StartPhysicsThread();
    } catch (const std::exception&) {
        return PhysicsThreadFailed();
    }

    RegisterWindowClasses();
    app.mainwindow = CreateUiWindow(0, kParentClass, "Rev Aruz",
                                    kWsOverlappedWindow | kWsClipChildren | (app.hasfile ? 0 : kWsMaximize),
                                    kUseDefault, kUseDefault, kUseDefault, kUseDefault, 0, 0);
    uiw.mainwindow = app.mainwindow;
    // The main window's creation makes its status bar; one that did not is given it here.
    if (!app.statusbar) CreateStatusBar(app.mainwindow);
    UiRect c = ClientRectOf(app.mainwindow);
    app.middlewindow = CreateUiWindow(kWsExClientEdge, kMiddleClass, "RevAruzMiddle",
                                      kWsChild | kWsVisible | kWsClipSiblings | kWsClipChildren, app.leftpanel, 10,
                                      c.Width() - app.rightpanel - app.leftpanel, c.Height() - 40, app.mainwindow, 0);
    UiRect m = ClientRectOf(app.middlewindow);
    app.viewwidth = m.Width();
    app.viewheight = m.Height();
    app.viewwindow = CreateUiWindow(0, kViewClass, "RevAruzDX", kWsChild | kWsVisible, 0, 0, app.viewwidth,
                                    app.viewheight, app.middlewindow, 0);
    if (!app.hasfile) ShowUiWindow(app.mainwindow, show);
    std::snprintf(machine.errortext, sizeof machine.errortext, "%s", "No error.");
    SetViewMessage("Initializing GUI state...");
    CreateControls();
    SetCheck(ChildById(app.mainwindow, ID_O_PHYSICS), 0);
    const SceneStates& s = shell.states;
    const std::pair<int32_t, int32_t> boxes[] = {{ID_O_EDIT, s.edit},       {ID_O_AUTOJOIN, s.autojoin},
                                                 {ID_O_INFFRICT, s.inffrict}, {ID_O_GRAVITY, s.gravity},
                                                 {ID_O_EARTH, s.earth},     {ID_O_FRICTION, s.friction}};
    for (const auto& [id, state] : boxes) SetCheck(ChildById(app.mainwindow, id), state ? 1 : 0);
    app.toolcursor = app.cursor_hand;
    shell.states.curmode = ID_T_SELECT;
    for (int32_t id = ID_T_SELECT; id <= ID_T_DRAW; ++id) SetCheck(ChildById(app.mainwindow, id), id == ID_T_SELECT);
    SetClassCursor(app.viewwindow, app.cursor_hand);
    if (MainWindowHasMenu()) SyncMenuChecks();

    ConnectRenderer();
    InstallWindowHooks();
    if (options.graphics) {
        WaitForPhysicsStart();
        if (!RoomForStep(kGraphicsRoom)) return ShutDown(NotEnoughMemory("start the graphics"));
        int32_t lasthr = InitDirect3D();
        if (lasthr < 0) return GraphicsFailed(lasthr);
        if (!RoomForStep(kPreparationRoom)) return ShutDown(NotEnoughMemory("prepare the graphics"));
        InitOnce();
        if (AllocVolatileResources(1) == 0) return GraphicsFailed(lasthr);
    }
    SetViewMessage("Igniting core...");
    LimitToDevice();

    RedrawUiWindow(app.viewwindow);
    // Both columns start hidden; the two commands show them and lay the window out.
    shell.states.showtools = 0;
    shell.states.showoptions = 0;
    PostMainMessage(kMsgCommand, ID_M_WINDOW_SHOWTOOLS, 0, nullptr, 0, false);
    PostMainMessage(kMsgCommand, ID_M_WINDOW_SHOWOPTIONS, 0, nullptr, 0, false);
    if (options.toolkit) app.msgsocket = OpenMessageSocket(ServeOutsideMessage, WakeMainLoop);
    loop.fpstolerance = FpsTolerance(loop.frameinterval);
    loop.frametimebase = NowMs();
    ClearViewMessage();
    if (app.msgsocket) SetFileLeftOnForcedEnd(MessageSocketPathOf(*app.msgsocket).c_str());
    if (!app.hasfile) {
        RestoreSystemCursors();
        StartUpEnded();
    } else {
        // The handler takes the path from the command line's state, too long for a message's text.
        PostMainMessage(UM_OPEN, 0, 1, nullptr, 0, false);
    }
    return 0;
}

void StartUpEnded() {
    mainwnd.guiready = 1;
    // From now on a termination signal waits for the user's answer to a save prompt.
    SetCloseDeadline(0, nullptr, 0);
}

int32_t ShutDown(int32_t exitcode) {
    app.msgsocket.reset();
    SetFileLeftOnForcedEnd(nullptr);
    app.ending = 1;
    PausePhysics(1);
    app.DO_RENDER.store(0);
    mainwnd.guiready = 0;
    StopPhysics();
    enginehooks.physicscheck = nullptr;  // the box goes with the window
    // The frame converter ends after its current frame; what it has not converted stays on disk,
    // and the error output says where.
    ReleaseRecordResources();
    ReportFramesLeft();
    ShutdownResources();
    RestoreSystemCursors();
    for (const char* name : {kViewClass, kMiddleClass, kParentClass}) UnregisterWindowClass(name);
    return exitcode;
}

int32_t WinMain(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fatal-box") == 0) return RunFatalBox(argv[2], argv[3]);
    InstallTopErrorHandler(argv[0]);
    // Start-up may be held inside a library that waits for ever: a termination signal it cannot
    // take in time ends the program all the same.
    SetCloseDeadline(kStartUpCloseDeadlineSeconds, &indb, kDatabaseExitGraceMs / 1000);
    StartOptions options;
    for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
    try {
        int32_t failed = StartUp(options);
        if (failed) return failed;
        int32_t code = ShutDown(RunMainLoop());
        // A physics thread that has not ended by now would still be releasing what the exit
        // handlers destroy: the process ends without them.
        if (phys.threadstarted) {
            std::fflush(nullptr);
            GuardedExit(code);
        }
        return code;
    } catch (const ProgramError& e) {
        TopErrorHandler(e, errno);
    }
    return kExitProgramError;
}
