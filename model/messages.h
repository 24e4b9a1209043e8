// The main window's private messages and the services of the main window that the core calls.
//
// `SendMainMessage` serves the private messages that need no window: items by file id, the id
// registry, and the scene states, whose setters run the states' commands through
// `modelhooks.runcommand` once the application's window installs it (until then they change the
// states themselves). It records each call when asked to and answers 0 to anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kWmApp = 0x8000;

constexpr uint32_t UM_EDITKEY = kWmUser + 101;
// To the view: zoom about the cursor by the wheel delta in the high word of wParam.
constexpr uint32_t UM_ZOOM = kWmApp + 304;

constexpr uint32_t UM_COPY = kWmApp + 301;
constexpr uint32_t UM_PASTE = kWmApp + 302;
constexpr uint32_t UM_OPEN = kWmApp + 303;
constexpr uint32_t UM_PRINT = kWmApp + 305;
// Ours, never from outside: the frame converter's progress text, posted from its thread with the
// text as the message's own copy.
constexpr uint32_t UM_CONVERTPROGRESS = kWmApp + 700;

// Item getters (wParam the file id; the value times 1000, or INT_MIN) and setters (wParam the file
// id, lParam the value times 1000; 0, or INT_MIN).
constexpr uint32_t UM_GET_VERT_X = kWmApp + 101;
constexpr uint32_t UM_GET_VERT_Y = kWmApp + 102;
constexpr uint32_t UM_GET_VERT_VX = kWmApp + 103;
constexpr uint32_t UM_GET_VERT_VY = kWmApp + 104;
constexpr uint32_t UM_GET_SPRING_CURLEN = kWmApp + 105;
constexpr uint32_t UM_GET_SPRING_FORCE = kWmApp + 106;
constexpr uint32_t UM_GET_LOGIC_X = kWmApp + 107;
constexpr uint32_t UM_GET_LOGIC_Y = kWmApp + 108;
constexpr uint32_t UM_SET_VERT_X = kWmApp + 201;
constexpr uint32_t UM_SET_VERT_Y = kWmApp + 202;
constexpr uint32_t UM_SET_VERT_VX = kWmApp + 203;
constexpr uint32_t UM_SET_VERT_VY = kWmApp + 204;
constexpr uint32_t UM_SET_SPRING_LEN = kWmApp + 205;
constexpr uint32_t UM_SET_SPRING_K = kWmApp + 206;
constexpr uint32_t UM_SET_SPRING_D = kWmApp + 207;
constexpr uint32_t UM_SET_SPRING_K1 = kWmApp + 208;
constexpr uint32_t UM_SET_SPRING_K2 = kWmApp + 209;
constexpr uint32_t UM_SET_ROCKET_ANGLE = kWmApp + 210;
constexpr uint32_t UM_SET_ROCKET_FORCE = kWmApp + 211;
constexpr uint32_t UM_SET_CHARGE = kWmApp + 212;
constexpr uint32_t UM_SET_HEAT = kWmApp + 213;
constexpr uint32_t UM_SET_LOGIC_X = kWmApp + 214;
constexpr uint32_t UM_SET_LOGIC_Y = kWmApp + 215;
constexpr uint32_t UM_RESTORECURSORS = kWmApp + 306;

// State getters: the state as stored (WM_APP + 423 and + 437 are not served).
constexpr uint32_t UM_GET_PHYSICS = kWmApp + 401;
constexpr uint32_t UM_GET_INFFRICT = kWmApp + 402;
constexpr uint32_t UM_GET_GRAVITY = kWmApp + 403;
constexpr uint32_t UM_GET_EARTH = kWmApp + 404;
constexpr uint32_t UM_GET_FRICTION = kWmApp + 405;
constexpr uint32_t UM_GET_EDIT = kWmApp + 406;
constexpr uint32_t UM_GET_SHOWGRID = kWmApp + 407;
constexpr uint32_t UM_GET_SLOWMOTION = kWmApp + 408;
constexpr uint32_t UM_GET_BREAKS = kWmApp + 409;
constexpr uint32_t UM_GET_HIPREC = kWmApp + 410;
constexpr uint32_t UM_GET_BLACKHOLES = kWmApp + 411;
constexpr uint32_t UM_GET_WEAKGRAV = kWmApp + 412;
constexpr uint32_t UM_GET_ADIABATICS = kWmApp + 413;
constexpr uint32_t UM_GET_SHOWRODS = kWmApp + 414;
constexpr uint32_t UM_GET_SHOWCONSTRAINTS = kWmApp + 415;
constexpr uint32_t UM_GET_SHOWVERTS = kWmApp + 416;
constexpr uint32_t UM_GET_METABALLICS = kWmApp + 417;
constexpr uint32_t UM_GET_AUTOJOIN = kWmApp + 418;
constexpr uint32_t UM_GET_LOWSPEED = kWmApp + 419;
constexpr uint32_t UM_GET_HIGHSPEED = kWmApp + 420;
constexpr uint32_t UM_GET_SPEED = kWmApp + 421;
constexpr uint32_t UM_GET_DETERMINISTIC = kWmApp + 422;
constexpr uint32_t UM_GET_SOUNDON = kWmApp + 424;
constexpr uint32_t UM_GET_RECORDING = kWmApp + 425;
constexpr uint32_t UM_GET_RECWORKSPACE = kWmApp + 426;
constexpr uint32_t UM_GET_RECCURSOR = kWmApp + 427;
constexpr uint32_t UM_GET_RECBMP = kWmApp + 428;
constexpr uint32_t UM_GET_FRAMERATE = kWmApp + 429;
constexpr uint32_t UM_GET_SHOWLOGICS = kWmApp + 430;
constexpr uint32_t UM_GET_SHOWSTICKS = kWmApp + 431;
constexpr uint32_t UM_GET_SHOWSPRINGS = kWmApp + 432;
constexpr uint32_t UM_GET_SHOWLCONNS = kWmApp + 433;
constexpr uint32_t UM_GET_KBSHORTS1 = kWmApp + 434;
constexpr uint32_t UM_GET_KBSHORTS2 = kWmApp + 435;
constexpr uint32_t UM_GET_HALTONBAD = kWmApp + 436;
constexpr uint32_t UM_GET_AUTOSLEEP = kWmApp + 438;
constexpr uint32_t UM_GET_COLOURSLEEP = kWmApp + 439;
constexpr uint32_t UM_GET_CURMODE = kWmApp + 440;
constexpr uint32_t UM_GET_SHOWTOOLS = kWmApp + 441;
constexpr uint32_t UM_GET_SHOWOPTIONS = kWmApp + 442;
constexpr uint32_t UM_GET_SHOWMENUS = kWmApp + 443;
constexpr uint32_t UM_GET_NOZOOM = kWmApp + 444;
constexpr uint32_t UM_GET_NOXPAN = kWmApp + 445;
constexpr uint32_t UM_GET_NOYPAN = kWmApp + 446;
constexpr uint32_t UM_GET_NOWSIZE = kWmApp + 447;
constexpr uint32_t UM_GET_NOHSIZE = kWmApp + 448;
constexpr uint32_t UM_GET_WHEELPANS = kWmApp + 449;
constexpr uint32_t UM_GET_CLEARTEXT = kWmApp + 450;

// State setters: wParam the value, lParam 0; each returns the state's new value. A state's getter
// stands 100 below its setter up to UM_SET_SHOWLCONNS; show all and show none (534, 535) have no
// getter, so from UM_SET_KBSHORTS1 on a setter stands 102 above its getter, except
// UM_SET_WHEELPANS (549, 100 above), UM_SET_NOWSIZE and UM_SET_NOHSIZE (103) and UM_SET_CLEARTEXT
// (104). The state table (kSceneStates, model/states.cpp) pairs each state's two messages and
// holds them to these distances.
constexpr uint32_t GetterDistance(uint32_t setter);
constexpr uint32_t UM_SET_PHYSICS = kWmApp + 501;
constexpr uint32_t UM_SET_INFFRICT = kWmApp + 502;
constexpr uint32_t UM_SET_GRAVITY = kWmApp + 503;
constexpr uint32_t UM_SET_EARTH = kWmApp + 504;
constexpr uint32_t UM_SET_FRICTION = kWmApp + 505;
constexpr uint32_t UM_SET_EDIT = kWmApp + 506;
constexpr uint32_t UM_SET_SHOWGRID = kWmApp + 507;
constexpr uint32_t UM_SET_SLOWMOTION = kWmApp + 508;
constexpr uint32_t UM_SET_BREAKS = kWmApp + 509;
constexpr uint32_t UM_SET_HIPREC = kWmApp + 510;
constexpr uint32_t UM_SET_BLACKHOLES = kWmApp + 511;
constexpr uint32_t UM_SET_WEAKGRAV = kWmApp + 512;
constexpr uint32_t UM_SET_ADIABATICS = kWmApp + 513;
constexpr uint32_t UM_SET_SHOWRODS = kWmApp + 514;
constexpr uint32_t UM_SET_SHOWCONSTRAINTS = kWmApp + 515;
constexpr uint32_t UM_SET_SHOWVERTS = kWmApp + 516;
constexpr uint32_t UM_SET_METABALLICS = kWmApp + 517;
constexpr uint32_t UM_SET_AUTOJOIN = kWmApp + 518;
constexpr uint32_t UM_SET_LOWSPEED = kWmApp + 519;
constexpr uint32_t UM_SET_HIGHSPEED = kWmApp + 520;
constexpr uint32_t UM_SET_SPEED = kWmApp + 521;
constexpr uint32_t UM_SET_DETERMINISTIC = kWmApp + 522;
constexpr uint32_t UM_SET_AUTOROD = kWmApp + 523;
constexpr uint32_t UM_SET_SOUNDON = kWmApp + 524;
constexpr uint32_t UM_SET_RECORDING = kWmApp + 525;
constexpr uint32_t UM_SET_RECWORKSPACE = kWmApp + 526;
constexpr uint32_t UM_SET_RECCURSOR = kWmApp + 527;
constexpr uint32_t UM_SET_RECBMP = kWmApp + 528;
constexpr uint32_t UM_SET_FRAMERATE = kWmApp + 529;
constexpr uint32_t UM_SET_SHOWLOGICS = kWmApp + 530;
constexpr uint32_t UM_SET_SHOWSTICKS = kWmApp + 531;
constexpr uint32_t UM_SET_SHOWSPRINGS = kWmApp + 532;
constexpr uint32_t UM_SET_SHOWLCONNS = kWmApp + 533;
constexpr uint32_t UM_SET_SHOWALL = kWmApp + 534;
constexpr uint32_t UM_SET_SHOWNONE = kWmApp + 535;
constexpr uint32_t UM_SET_KBSHORTS1 = kWmApp + 536;
constexpr uint32_t UM_SET_KBSHORTS2 = kWmApp + 537;
constexpr uint32_t UM_SET_HALTONBAD = kWmApp + 538;
constexpr uint32_t UM_SET_FULLSCREEN = kWmApp + 539;
constexpr uint32_t UM_SET_AUTOSLEEP = kWmApp + 540;
constexpr uint32_t UM_SET_COLOURSLEEP = kWmApp + 541;
constexpr uint32_t UM_SET_CURMODE = kWmApp + 542;
constexpr uint32_t UM_SET_SHOWTOOLS = kWmApp + 543;
constexpr uint32_t UM_SET_SHOWOPTIONS = kWmApp + 544;
constexpr uint32_t UM_SET_SHOWMENUS = kWmApp + 545;
constexpr uint32_t UM_SET_NOZOOM = kWmApp + 546;
constexpr uint32_t UM_SET_NOXPAN = kWmApp + 547;
constexpr uint32_t UM_SET_NOYPAN = kWmApp + 548;
constexpr uint32_t UM_SET_WHEELPANS = kWmApp + 549;
constexpr uint32_t UM_SET_NOWSIZE = kWmApp + 550;
constexpr uint32_t UM_SET_NOHSIZE = kWmApp + 551;
// wParam the width, lParam the height of the main window; -1, -1 maximised.
constexpr uint32_t UM_SET_WINDOWSIZE = kWmApp + 552;
constexpr uint32_t UM_SHOW_WINDOWSIZE = kWmApp + 553;
constexpr uint32_t UM_SET_CLEARTEXT = kWmApp + 554;

constexpr uint32_t GetterDistance(uint32_t setter) {
    if (setter < UM_SET_KBSHORTS1 || setter == UM_SET_WHEELPANS) return 100;
    if (setter == UM_SET_NOWSIZE || setter == UM_SET_NOHSIZE) return 103;
    if (setter == UM_SET_CLEARTEXT) return 104;
    return 102;
}

// Id registry: set (wParam file id, lParam index; the file id or INT_MIN), reset (0), get
// (wParam file id; the entry or INT_MIN). Kind order: verts, rods, sticks, springs, pins,
// anchors, charges, heats, hslots, vslots, rockets, objs; logics apart.
constexpr uint32_t UM_SET_REG_VERT = kWmApp + 601;
constexpr uint32_t UM_SET_REG_OBJ = kWmApp + 612;
constexpr uint32_t UM_RESET_REG = kWmApp + 613;
constexpr uint32_t UM_GET_REG_VERT = kWmApp + 614;
constexpr uint32_t UM_GET_REG_OBJ = kWmApp + 625;
constexpr uint32_t UM_SET_REG_LOGIC = kWmApp + 626;
constexpr uint32_t UM_GET_REG_LOGIC = kWmApp + 627;

// Tool command ids: the tool buttons are 110 .. 130; 139 is the tool without a button.
constexpr int32_t kFirstToolId = 110;
constexpr int32_t kLastToolButtonId = 130;
constexpr int32_t kExtraToolId = 139;
inline bool IsToolId(int32_t id) { return (id >= kFirstToolId && id <= kLastToolButtonId) || id == kExtraToolId; }

constexpr int32_t ID_S_SNAPSIZE = 151;
constexpr int32_t ID_S_LINEWIDTH = 153;
constexpr int32_t ID_S_AUTOROD = 155;

struct MainMessage {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t result;
};

// What the headless main window holds. The application's window takes over these fields.
struct MainWindowState {
    bool recording = false;             // append every SendMainMessage call to `calls`
    std::vector<MainMessage> calls;

    bool maximised = true;              // outer size below is meaningless while maximised
    int32_t outerwidth = 1024, outerheight = 768;
    bool infullscreen = false;
    int32_t checkedtool = 0;            // the tool button shown checked, 0 none

    // Deferred fullscreen of a scene opened as the scene (see ParseModel).
    int32_t guiready = 1;
    int32_t fullscreenpending = 0, pendingautostart = 0, pendingguiready = 0;

    int32_t busy = 0;                   // SetBusyCursor depth
    int32_t menusyncs = 0;              // SyncMenuChecks calls
    std::string snapsizetext, linewidthtext, autorodtext;  // edit boxes ID_S_SNAPSIZE, _LINEWIDTH, _AUTOROD

    std::vector<std::string> errorboxes;      // texts of the "Rev Aruz Error" boxes shown
};

extern MainWindowState mainwnd;

intptr_t SendMainMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// The private messages served without a window (items, states, registry); 0 for any other.
intptr_t ServeMainMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

// What a sender outside the program's own code (another program through the message socket, a
// scene through SMSG) may send the main window: the private messages that carry plain integers.
// Never a window-system message (close, destroy, size, paint, a raw command), never UM_OPEN, and
// UM_PRINT only for printing, not for a PDF whose name would be an address.
bool OutsideMessageAllowed(uint32_t msg, uintptr_t wParam);
// A message from another program: sent to the main window when allowed, else answered with 0.
int64_t ServeOutsideMessage(uint32_t msg, int64_t wParam, int64_t lParam);

// Nested busy state around long operations on the GUI thread.
void SetBusyCursor(int32_t on);
// Sets every menu check mark from the scene states.
void SyncMenuChecks();
// The main window's title (the scene's name and modified mark).
void SetMainWindowTitle(const std::string& title);
// Whether the main window has its menu bar (the `showmenus` state).
bool MainWindowHasMenu();
// Outer size of the main window, -1 and -1 while it is maximised.
void MainWindowSize(int32_t* width, int32_t* height);
// The text of one of the main window's edit boxes.
void SetEditBoxText(int32_t id, const std::string& text);
// A recoverable error in a task-modal box captioned "Rev Aruz Error".
void ShowErrorBox(const std::string& text);
// Checks the tool button of the id and unchecks the others; ids without a button uncheck all.
void CheckToolButton(int32_t id);
