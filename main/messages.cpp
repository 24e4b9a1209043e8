/*
 * Answers the main window's state and registry messages from plain data. A request from outside
 * enters at ServeOutsideMessage, which drops what the allow list refuses and hands the rest to
 * SendMainMessage; a direct SendMainMessage call skips that filter. Dispatch then picks the branch
 * by message number, changing or reading shell.states or the id registry, and its result is logged
 * in mainwnd.calls while recording is on. The small functions at the end keep cursor, error box,
 * edit box and tool button state in mainwnd.
 */
#include "main/messages.h"

#include <climits>

#include "engine/state.h"
#include "main/shell.h"
#include "save/registry.h"

MainWindowState mainwnd;

namespace {

// A state whose message runs the state's toggle command when the requested value and the current
// one differ as flags: the state then ends as `on` or 0, whatever number was asked for.
struct ToggleState {
    uint32_t msg;
    // A pointer to member names the field without an object; Dispatch applies it to shell.states.
    int32_t SceneStates::*state;
    int32_t on;
};

// Dispatch scans this only for messages from UM_SET_INFFRICT to UM_SET_CLEARTEXT, so a row outside
// that range would have no effect. The cleartext row ends at 3: asking for 1 while the state is 0
// stores and returns 3, and asking for 1 again leaves it at 3.
constexpr ToggleState kToggles[] = {
    {UM_SET_INFFRICT, &SceneStates::inffrict, 1},
    {UM_SET_GRAVITY, &SceneStates::gravity, 1},
    {UM_SET_EARTH, &SceneStates::earth, 1},
    {UM_SET_FRICTION, &SceneStates::friction, 1},
    {UM_SET_EDIT, &SceneStates::edit, 1},
    {UM_SET_BREAKS, &SceneStates::breaks, 1},
    {UM_SET_HIPREC, &SceneStates::hiprec, 1},
    {UM_SET_BLACKHOLES, &SceneStates::blackholes, 1},
    {UM_SET_WEAKGRAV, &SceneStates::weakgrav, 1},
    {UM_SET_SHOWRODS, &SceneStates::showrods, 1},
    {UM_SET_SHOWCONSTRAINTS, &SceneStates::showconstraints, 1},
    {UM_SET_METABALLICS, &SceneStates::metaballics, 1},
    {UM_SET_AUTOJOIN, &SceneStates::autojoin, 1},
    {UM_SET_DETERMINISTIC, &SceneStates::deterministic, 1},
    {UM_SET_SOUNDON, &SceneStates::soundon, 1},
    {UM_SET_SHOWLOGICS, &SceneStates::showlogics, 1},
    {UM_SET_SHOWSTICKS, &SceneStates::showsticks, 1},
    {UM_SET_SHOWSPRINGS, &SceneStates::showsprings, 1},
    {UM_SET_SHOWLCONNS, &SceneStates::showlconns, 1},
    {UM_SET_KBSHORTS1, &SceneStates::kbshorts1, 1},
    {UM_SET_KBSHORTS2, &SceneStates::kbshorts2, 1},
    {UM_SET_AUTOSLEEP, &SceneStates::autosleep, 1},
    {UM_SET_COLOURSLEEP, &SceneStates::coloursleep, 1},
    {UM_SET_SHOWTOOLS, &SceneStates::showtools, 1},
    {UM_SET_SHOWOPTIONS, &SceneStates::showoptions, 1},
    {UM_SET_SHOWMENUS, &SceneStates::showmenus, 1},
    {UM_SET_NOWSIZE, &SceneStates::nowsize, 1},
    {UM_SET_NOHSIZE, &SceneStates::nohsize, 1},
    {UM_SET_CLEARTEXT, &SceneStates::cleartext, 3},
    {UM_SET_FULLSCREEN, &SceneStates::fullscreen, 1},
};

// States the window stores as given.
struct StoredState {
    uint32_t msg;
    int32_t SceneStates::*state;
};

constexpr StoredState kStored[] = {
    {UM_SET_NOZOOM, &SceneStates::nozoom},
    {UM_SET_NOXPAN, &SceneStates::noxpan},
    {UM_SET_NOYPAN, &SceneStates::noypan},
    {UM_SET_WHEELPANS, &SceneStates::wheelpans},
    {UM_SET_AUTOROD, &SceneStates::autorod},
};

// Registry messages by kind, in message order.
constexpr Kind kRegistryKinds[12] = {
    KIND_VERT, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR,
    KIND_CHARGE, KIND_HEAT, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_OBJ};

// wParam and lParam carry ints; a value outside the int range names no file id or index.
bool AsInt(int64_t wide, int32_t* out) {
    // On failure `out` is left as it was.
    if (wide < INT32_MIN || wide > INT32_MAX) return false;
    *out = static_cast<int32_t>(wide);
    return true;
}

// Going through intptr_t keeps the sign where pointers have 32 bits too: 0xFFFFFFFF becomes -1
// there, not 4294967295, which AsInt would refuse.
int64_t Wide(uintptr_t w) { return static_cast<int64_t>(static_cast<intptr_t>(w)); }

// Both numbers are checked before the registry is touched; INT_MIN is the answer when either does
// not fit.
intptr_t SetRegistry(Kind kind, uintptr_t wParam, intptr_t lParam) {
    int32_t fileid = 0, index = 0;
    if (!AsInt(Wide(wParam), &fileid) || !AsInt(lParam, &index)) return INT_MIN;
    return SetRegistryEntry(kind, fileid, index);
}

intptr_t GetRegistry(Kind kind, uintptr_t wParam) {
    int32_t fileid = 0;
    if (!AsInt(Wide(wParam), &fileid)) return INT_MIN;
    return GetRegistryEntry(kind, fileid);
}

// The bits of showgrid (grid, white background) and showverts (verts shown, sprites off) are
// separate commands: each bit that differs is switched.
int32_t SetBits(int32_t& state, int32_t value) {
    // The inner XOR finds the differing bits, the mask keeps the low two, and the outer XOR
    // switches them. State 1 with value 6: 1 ^ 6 = 7, & 3 = 3, 1 ^ 3 = 2. Higher bits of the value
    // are ignored and those of the state stay.
    state ^= (state ^ value) & 3;
    return state;
}

// Speed and step scale change together or not at all. An unlisted number returns the speed still
// in force, which tells the caller that it was refused.
int32_t SetSpeed(int32_t speed) {
    float scale = 0;
    switch (speed) {
        case 0: scale = 1; break;
        case 1: scale = 0.08f; break;
        case 2: scale = 8; break;
        case 11: case 12: case 15: scale = 0; break;
        default: return shell.states.speed;
    }
    shell.states.speed = speed;
    shell.stepscale = scale;
    return speed;
}

// Only -1 for both means maximised. The last outer size then stays in mainwnd, while the scene
// states take the pair as given.
void SetWindowSize(int32_t width, int32_t height) {
    if (width == -1 && height == -1) {
        mainwnd.maximised = true;
    } else {
        mainwnd.maximised = false;
        mainwnd.outerwidth = width;
        mainwnd.outerheight = height;
    }
    shell.states.width = width;
    shell.states.height = height;
}

intptr_t Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    SceneStates& s = shell.states;
    int32_t value = 0;
    if (msg >= UM_SET_INFFRICT && msg <= UM_SET_CLEARTEXT) {
        if (!AsInt(Wide(wParam), &value)) value = 1;  // a nonzero flag that fits no int
        for (const ToggleState& t : kToggles) {
            if (t.msg != msg) continue;
            int32_t& state = s.*t.state;
            // Compared as flags, so 7 asked of a state of 1 changes nothing, and 7 asked of a
            // state of 0 gives t.on.
            if ((value != 0) != (state != 0)) state = state ? 0 : t.on;
            if (msg == UM_SET_FULLSCREEN) mainwnd.infullscreen = state != 0;
            return state;
        }
        for (const StoredState& t : kStored)
            if (t.msg == msg) return s.*t.state = value;
        switch (msg) {
            case UM_SET_SHOWGRID: return SetBits(s.showgrid, value);
            case UM_SET_SHOWVERTS: return SetBits(s.showverts, value);
            case UM_SET_SPEED: return SetSpeed(value);
            case UM_SET_ADIABATICS: return s.adiabatics;  // the state has no command
            case UM_SET_CURMODE: {
                // Only the low 16 bits name the tool. An id that IsToolId refuses leaves the mode
                // and the checked button alone, and the reply is the mode in force.
                int32_t tool = value & 0xFFFF;
                if (IsToolId(tool)) {
                    s.curmode = tool;
                    CheckToolButton(tool);
                }
                return s.curmode;
            }
            case UM_SET_WINDOWSIZE:
            case UM_SHOW_WINDOWSIZE: {
                int32_t width = 0, height = 0;
                // The size is read again from wParam, since the flag rule above would turn a width
                // that fits no int into 1. Here such a value is refused with 0 and nothing
                // changes.
                if (!AsInt(Wide(wParam), &width) || !AsInt(lParam, &height)) return 0;
                SetWindowSize(width, height);
                return 1;
            }
            default: return 0;
        }
    }
    // The subtraction needs the message numbers to be consecutive and in the order of
    // kRegistryKinds. KIND_LOGIC is not in that table and has its own pair of messages below.
    if (msg >= UM_SET_REG_VERT && msg <= UM_SET_REG_OBJ)
        return SetRegistry(kRegistryKinds[msg - UM_SET_REG_VERT], wParam, lParam);
    if (msg >= UM_GET_REG_VERT && msg <= UM_GET_REG_OBJ)
        return GetRegistry(kRegistryKinds[msg - UM_GET_REG_VERT], wParam);
    if (msg == UM_SET_REG_LOGIC) return SetRegistry(KIND_LOGIC, wParam, lParam);
    if (msg == UM_GET_REG_LOGIC) return GetRegistry(KIND_LOGIC, wParam);
    if (msg == UM_RESET_REG) return ResetRegistry();
    return 0;
}

}  // namespace

// Ranges include both ends, so a single message is a range with equal ends. UM_PRINT is the one
// message whose wParam is judged as well.
bool OutsideMessageAllowed(uint32_t msg, uintptr_t wParam) {
    struct Range {
        uint32_t first, last;
    };
    static constexpr Range kAllowed[] = {
        {kWmApp + 101, kWmApp + 108},  // item getters
        {kWmApp + 201, kWmApp + 215},  // item setters
        {UM_COPY, UM_PASTE},
        {kWmApp + 306, kWmApp + 306},  // put the system cursors back
        {kWmApp + 401, kWmApp + 450},  // state getters
        {kWmApp + 501, kWmApp + 554},  // state setters
        {kWmApp + 601, kWmApp + 627},  // id registry
        {UM_EDITKEY, UM_EDITKEY},
    };
    if (msg == UM_PRINT) return wParam == 0 || wParam == 1;
    for (const Range& r : kAllowed)
        if (msg >= r.first && msg <= r.last) return true;
    return false;
}

// A refused message returns 0 and is neither dispatched nor recorded.
int64_t ServeOutsideMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    const uintptr_t w = static_cast<uintptr_t>(wParam);
    if (!OutsideMessageAllowed(msg, w)) return 0;
    return SendMainMessage(msg, w, static_cast<intptr_t>(lParam));
}

intptr_t SendMainMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    intptr_t result = Dispatch(msg, wParam, lParam);
    // Logged after Dispatch, because the entry holds the result too.
    if (mainwnd.recording) mainwnd.calls.push_back({msg, wParam, lParam, result});
    return result;
}

// A count, so that nested uses work: on, on, off leaves it at 1, still busy. A surplus off at 0 is
// ignored.
void SetBusyCursor(int32_t on) {
    if (on) ++mainwnd.busy;
    else if (mainwnd.busy > 0) --mainwnd.busy;
}

void SyncMenuChecks() { ++mainwnd.menusyncs; }

bool MainWindowHasMenu() { return shell.states.showmenus != 0; }

// Reports the same -1 pair that SetWindowSize takes for a maximised window.
void MainWindowSize(int32_t* width, int32_t* height) {
    *width = mainwnd.maximised ? -1 : mainwnd.outerwidth;
    *height = mainwnd.maximised ? -1 : mainwnd.outerheight;
}

void SetEditBoxText(int32_t id, const std::string& text) {
    if (id == ID_S_SNAPSIZE) mainwnd.snapsizetext = text;
    else if (id == ID_S_LINEWIDTH) mainwnd.linewidthtext = text;
}

void ShowErrorBox(const std::string& text) {
    // Bounded: a headless run that keeps failing must not grow without end.
    if (mainwnd.errorboxes.size() >= 64) mainwnd.errorboxes.erase(mainwnd.errorboxes.begin());
    mainwnd.errorboxes.push_back(text);
}

// An id outside the button range leaves no button checked, stored as 0.
void CheckToolButton(int32_t id) {
    mainwnd.checkedtool = id >= kFirstToolId && id <= kLastToolButtonId ? id : 0;
}
