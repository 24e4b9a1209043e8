#include "model/messages.h"

#include <atomic>
#include <climits>
#include <cmath>

#include "model/commands.h"
#include "model/hooks.h"
#include "model/machine.h"
#include "model/physics.h"
#include "model/registry.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"
#include "model/units.h"
#include "platform/ui.h"

MainWindowState mainwnd;

namespace {

// [SECTION] Item messages

// The item a file id names now: INT_MIN for a negative, unknown or unregistered id, and for an
// entry that no longer names an item of the kind.
int32_t ItemOf(Kind kind, uintptr_t wParam) {
    const intptr_t id = static_cast<intptr_t>(wParam);
    if (id < 0 || id > INT32_MAX) return INT_MIN;
    const int32_t item = GetRegistryEntry(kind, static_cast<int32_t>(id));
    if (item < 0 || item >= *SizesOf(kind).count) return INT_MIN;
    return item;
}

// Value x 1000, truncated toward zero. Saturated short of INT_MIN, which is the refusal; NaN,
// which no integer stands for, answers 0.
intptr_t Scaled(float value) {
    const float scaled = value * 1000.0f;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483647.0f) return INT32_MAX;
    if (scaled <= -2147483647.0f) return INT32_MIN + 1;
    return static_cast<int32_t>(scaled);
}

float SpringLength(int32_t s) {
    const uint32_t vv = store.springs.V1V2[s];
    const PointVertex a = LoadRecord(store.verts.rec[V1Of(vv)]);
    const PointVertex b = LoadRecord(store.verts.rec[V2Of(vv)]);
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

intptr_t GetItemValue(uint32_t msg, uintptr_t wParam) {
    const bool logic = msg == UM_GET_LOGIC_X || msg == UM_GET_LOGIC_Y;
    const bool spring = msg == UM_GET_SPRING_CURLEN || msg == UM_GET_SPRING_FORCE;
    const int32_t i = ItemOf(logic ? KIND_LOGIC : spring ? KIND_SPRING : KIND_VERT, wParam);
    if (i == INT_MIN) return INT_MIN;
    // The physics moves the verts meanwhile.
    auto vert = [i] { return LoadRecord(store.verts.rec[i]); };
    switch (msg) {
        case UM_GET_VERT_X: return Scaled(vert().x);
        case UM_GET_VERT_Y: return Scaled(vert().y);
        case UM_GET_VERT_VX: { const PointVertex v = vert(); return Scaled((v.x - v.tu) * 125.0f); }
        case UM_GET_VERT_VY: { const PointVertex v = vert(); return Scaled((v.y - v.tv) * 125.0f); }
        case UM_GET_SPRING_CURLEN: return Scaled(SpringLength(i));
        case UM_GET_SPRING_FORCE:
            return Scaled(store.springs.k[i] / kDt2 / 10.0f * (store.springs.len[i] - SpringLength(i)));
        case UM_GET_LOGIC_X: return Scaled(LoadShared(store.logics.rec[i].x));
        default: return Scaled(LoadShared(store.logics.rec[i].y));
    }
}

// The physics may be stepping: every value is one whole aligned store it reads as old or new.
void Put(float& field, float value) { std::atomic_ref<float>(field).store(value, std::memory_order_relaxed); }
float Get(float& field) { return std::atomic_ref<float>(field).load(std::memory_order_relaxed); }

Kind SetterKind(uint32_t msg) {
    if (msg <= UM_SET_VERT_VY) return KIND_VERT;
    if (msg <= UM_SET_SPRING_K2) return KIND_SPRING;
    if (msg <= UM_SET_ROCKET_FORCE) return KIND_ROCKET;
    if (msg == UM_SET_CHARGE) return KIND_CHARGE;
    if (msg == UM_SET_HEAT) return KIND_HEAT;
    return KIND_LOGIC;
}

intptr_t SetItemValue(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    const int32_t i = ItemOf(SetterKind(msg), wParam);
    if (i == INT_MIN) return INT_MIN;
    const float v = static_cast<float>(lParam) / 1000.0f;
    PointVertex& p = store.verts.rec[i];
    switch (msg) {
        // A position moves the previous position with it, so the velocity stays.
        case UM_SET_VERT_X: Put(p.tu, Get(p.tu) + v - Get(p.x)), Put(p.x, v); break;
        case UM_SET_VERT_Y: Put(p.tv, Get(p.tv) + v - Get(p.y)), Put(p.y, v); break;
        case UM_SET_VERT_VX: Put(p.tu, Get(p.x) - v * kStep); break;
        case UM_SET_VERT_VY: Put(p.tv, Get(p.y) - v * kStep); break;
        case UM_SET_SPRING_LEN: Put(store.springs.len[i], v); break;
        case UM_SET_SPRING_K: Put(store.springs.k[i], v * kTenDt2); break;
        case UM_SET_SPRING_D: Put(store.springs.d[i], v / 125.0f); break;
        case UM_SET_SPRING_K1: Put(store.springs.k1[i], v); break;
        case UM_SET_SPRING_K2: Put(store.springs.k2[i], v); break;
        case UM_SET_ROCKET_ANGLE: Put(store.rockets.angle[i], v * 0.017453292f); break;
        case UM_SET_ROCKET_FORCE: Put(store.rockets.force[i], v * kTenDt2); break;
        case UM_SET_CHARGE: Put(store.charges.charge[i], v * kChargeScale); break;
        case UM_SET_HEAT: Put(store.heats.heat[i], v * kTenDt2); break;
        case UM_SET_LOGIC_X: Put(store.logics.rec[i].x, v); break;
        default: Put(store.logics.rec[i].y, v); break;
    }
    return 0;
}

// [SECTION] State messages

// The messages that read or change the scene states are the table's (model/states.h); these
// others speak of a speed or a display in the states' terms, or of a state kept elsewhere.
using S = SceneStates;
using R = StateRule;
constexpr StateApply kNot = StateApply::None;
constexpr StateFit kAny = StateFit::Any;
constexpr StateMenu kNoMenu = StateMenu::None;
constexpr int32_t SpeedCommand(int32_t speed) { return SpeedOf(speed)->command; }

// clang-format off
constexpr SceneState kOtherStateMessages[] = {
//   slot name     field      apply sent flags word fit   lo hi missing getter             setter             rule         command                  cmd2 on menu     editbox
    {-1, nullptr, &S::speed, kNot, 0,   0,    0,   kAny, 0, 0, 0,      UM_GET_SLOWMOTION, UM_SET_SLOWMOTION, R::SpeedIs,  SpeedCommand(1),         0,   1, kNoMenu, 0},
    {-1, nullptr, &S::speed, kNot, 0,   0,    0,   kAny, 0, 0, 0,      UM_GET_LOWSPEED,   UM_SET_LOWSPEED,   R::SpeedIs,  SpeedCommand(0),         0,   0, kNoMenu, 0},
    {-1, nullptr, &S::speed, kNot, 0,   0,    0,   kAny, 0, 0, 0,      UM_GET_HIGHSPEED,  UM_SET_HIGHSPEED,  R::SpeedIs,  SpeedCommand(2),         0,   2, kNoMenu, 0},
    {-1, nullptr, nullptr,   kNot, 0,   0,    0,   kAny, 0, 0, 0,      0,                 UM_SET_SHOWALL,    R::Always,   ID_M_OPTIONS_SHOWALL,    0,   0, kNoMenu, 0},
    {-1, nullptr, nullptr,   kNot, 0,   0,    0,   kAny, 0, 0, 0,      0,                 UM_SET_SHOWNONE,   R::Always,   ID_M_OPTIONS_SHOWNONE,   0,   0, kNoMenu, 0},
    {-1, nullptr, nullptr,   kNot, 0,   0,    0,   kAny, 0, 0, 0,      UM_GET_HALTONBAD,  UM_SET_HALTONBAD,  R::Flag,     ID_M_SIMUL_HALTONBAD,    0,   1, kNoMenu, 0},
};
// clang-format on

constexpr bool GettersAtTheirDistance() {
    for (const SceneState& m : kOtherStateMessages)
        if (m.getter && m.setter - m.getter != GetterDistance(m.setter)) return false;
    return true;
}
static_assert(GettersAtTheirDistance(), "a getter off the distance model/messages.h gives");

const SceneState* FindState(uint32_t msg, bool setter) {
    auto matches = [&](const SceneState& m) { return msg != 0 && (setter ? m.setter : m.getter) == msg; };
    for (const SceneState& m : kSceneStates)
        if (matches(m)) return &m;
    for (const SceneState& m : kOtherStateMessages)
        if (matches(m)) return &m;
    return nullptr;
}

int32_t Read(const SceneState& m) {
    if (m.setter == UM_SET_PHYSICS) return phys.physics.load();
    if (m.setter == UM_SET_HALTONBAD) return machine.haltbadlogic.load();
    if (m.setter == UM_SET_SHOWMENUS) return MainWindowHasMenu() ? 1 : 0;
    if (m.rule == StateRule::SpeedIs) return shell.states.speed == m.on ? 1 : 0;
    return m.field ? shell.states.*m.field : 0;
}

// Sends a state's command the way the user's menu item or option box would. Without the
// application's window the stand-in applies what the command does to the state (`value` the
// state the request asked for) and nothing else.
void Command(const SceneState& m, int32_t command, int32_t value) {
    if (modelhooks.runcommand) {
        modelhooks.runcommand(command);
        return;
    }
    SceneStates& s = shell.states;
    switch (m.rule) {
        case StateRule::Flag:
            if (m.setter == UM_SET_PHYSICS) break;  // only the window can pause and resume
            if (m.setter == UM_SET_HALTONBAD) machine.haltbadlogic.store(value);
            else s.*m.field = value ? m.on : 0;
            if (m.setter == UM_SET_FULLSCREEN) mainwnd.infullscreen = value != 0;
            break;
        case StateRule::ClearText: s.cleartext = value ? m.on : 0; break;
        case StateRule::Bits: s.*m.field ^= command == m.command ? 1 : 2; break;
        case StateRule::SpeedIs: SetSpeed(*SpeedOf(m.on)); break;
        case StateRule::Speed: SetSpeed(*SpeedOf(value)); break;
        case StateRule::Tool:
            s.curmode = command;
            CheckToolButton(command);
            break;
        default: break;
    }
}

int32_t AsIntOr(uintptr_t wParam, int32_t fallback) {
    const intptr_t wide = static_cast<intptr_t>(wParam);
    return wide < INT32_MIN || wide > INT32_MAX ? fallback : static_cast<int32_t>(wide);
}

intptr_t SetState(const SceneState& m, uintptr_t wParam) {
    SceneStates& s = shell.states;
    const int32_t value = AsIntOr(wParam, 1);  // a request past the int range is only "nonzero"
    switch (m.rule) {
        case StateRule::Flag:
        case StateRule::SpeedIs:
        case StateRule::Unchanged: {
            // A flag is on or off: 2 asks for on like 1 does, rather than switching an "on" off.
            const int32_t want = value != 0 ? 1 : 0;
            if (want != (Read(m) != 0)) Command(m, m.command, want);
            return m.rule == StateRule::SpeedIs ? s.speed : Read(m);
        }
        case StateRule::Bits:
            for (int32_t bit : {1, 2})
                if (((s.*m.field ^ value) & bit) != 0) Command(m, bit == 1 ? m.command : m.command2, value);
            return s.*m.field;
        case StateRule::Speed: {
            const SpeedRow* row = value == s.speed ? nullptr : SpeedOf(value);
            if (row) Command(m, row->command, value);
            return s.speed;
        }
        case StateRule::Stored:
        case StateRule::NoSize: return s.*m.field = value;
        case StateRule::Always: Command(m, m.command, value); return 1;
        case StateRule::Tool: {
            // Only a tool: any other command id would make this a way to run every command.
            const int32_t tool = static_cast<int32_t>(wParam & 0xFFFF);
            if (IsToolId(tool)) Command(m, tool, tool);
            return s.curmode;
        }
        case StateRule::Autorod:
            if (value >= 0 && value <= 2) {
                SetEditBoxText(ID_S_AUTOROD, std::to_string(value));
                s.autorod = value;  // as the spin edit's change handler does, also when its text stood
            }
            return s.autorod;
        case StateRule::ClearText:
            if (value != s.cleartext && ((value ^ s.cleartext) & 1) != 0) Command(m, m.command, value & 1);
            return s.cleartext;
        case StateRule::None: break;
    }
    return 0;
}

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

// [SECTION] Registry messages

// Registry messages by kind, in message order.
constexpr Kind kRegistryKinds[12] = {
    KIND_VERT, KIND_ROD, KIND_STICK, KIND_SPRING, KIND_PIN, KIND_ANCHOR,
    KIND_CHARGE, KIND_HEAT, KIND_HSLOT, KIND_VSLOT, KIND_ROCKET, KIND_OBJ};

// wParam and lParam carry ints; a value outside the int range names no file id or index.
bool AsInt(int64_t wide, int32_t* out) {
    if (wide < INT32_MIN || wide > INT32_MAX) return false;
    *out = static_cast<int32_t>(wide);
    return true;
}

int64_t Wide(uintptr_t w) { return static_cast<int64_t>(static_cast<intptr_t>(w)); }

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

intptr_t Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg >= UM_GET_VERT_X && msg <= UM_GET_LOGIC_Y) return GetItemValue(msg, wParam);
    if (msg >= UM_SET_VERT_X && msg <= UM_SET_LOGIC_Y) return SetItemValue(msg, wParam, lParam);
    if (msg == UM_SET_WINDOWSIZE || msg == UM_SHOW_WINDOWSIZE) {
        int32_t width = 0, height = 0;
        if (!AsInt(Wide(wParam), &width) || !AsInt(lParam, &height)) return 0;
        if (width == 0 && height == 0) return 0;
        SetWindowSize(width, height);
        return 1;
    }
    if (const SceneState* m = FindState(msg, false)) return Read(*m);
    if (const SceneState* m = FindState(msg, true)) return SetState(*m, wParam);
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

bool OutsideMessageAllowed(uint32_t msg, uintptr_t wParam) {
    struct Range {
        uint32_t first, last;
    };
    static constexpr Range kAllowed[] = {
        {UM_GET_VERT_X, UM_GET_LOGIC_Y},       // item getters
        {UM_SET_VERT_X, UM_SET_LOGIC_Y},       // item setters
        {UM_COPY, UM_PASTE},
        {UM_RESTORECURSORS, UM_RESTORECURSORS},
        {UM_GET_PHYSICS, UM_GET_CLEARTEXT},    // state getters
        {UM_SET_PHYSICS, UM_SET_CLEARTEXT},    // state setters
        {UM_SET_REG_VERT, UM_GET_REG_LOGIC},   // id registry
        {UM_EDITKEY, UM_EDITKEY},
    };
    if (msg == UM_PRINT) return wParam == 0 || wParam == 1;
    for (const Range& r : kAllowed)
        if (msg >= r.first && msg <= r.last) return true;
    return false;
}

int64_t ServeOutsideMessage(uint32_t msg, int64_t wParam, int64_t lParam) {
    const uintptr_t w = static_cast<uintptr_t>(wParam);
    if (!OutsideMessageAllowed(msg, w)) return 0;
    return SendMainMessage(msg, w, static_cast<intptr_t>(lParam));
}

intptr_t ServeMainMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) { return Dispatch(msg, wParam, lParam); }

intptr_t SendMainMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    intptr_t result = modelhooks.sendtowindow ? modelhooks.sendtowindow(msg, wParam, lParam) : Dispatch(msg, wParam, lParam);
    if (mainwnd.recording) mainwnd.calls.push_back({msg, wParam, lParam, result});
    return result;
}

void SetBusyCursor(int32_t on) {
    if (on) ++mainwnd.busy;
    else if (mainwnd.busy > 0) --mainwnd.busy;
    if (modelhooks.busycursor) modelhooks.busycursor(on);
}

void SyncMenuChecks() {
    ++mainwnd.menusyncs;
    if (modelhooks.syncmenuchecks) modelhooks.syncmenuchecks();
}

void SetMainWindowTitle(const std::string& title) {
    if (modelhooks.settitle) modelhooks.settitle(title);
}

bool MainWindowHasMenu() { return shell.states.showmenus != 0; }

void MainWindowSize(int32_t* width, int32_t* height) {
    if (modelhooks.windowsize) return modelhooks.windowsize(width, height);
    *width = mainwnd.maximised ? -1 : mainwnd.outerwidth;
    *height = mainwnd.maximised ? -1 : mainwnd.outerheight;
}

void SetEditBoxText(int32_t id, const std::string& text) {
    if (id == ID_S_SNAPSIZE) mainwnd.snapsizetext = text;
    else if (id == ID_S_LINEWIDTH) mainwnd.linewidthtext = text;
    else if (id == ID_S_AUTOROD) mainwnd.autorodtext = text;
    // The spin the user sees; its change handler stores the state it stands for.
    if (plat::UiWindow edit = plat::ChildById(plat::uiw.mainwindow, id)) plat::SetUiWindowText(edit, text);
}

void ShowErrorBox(const std::string& text) {
    // Bounded: a headless run that keeps failing must not grow without end.
    if (mainwnd.errorboxes.size() >= 64) mainwnd.errorboxes.erase(mainwnd.errorboxes.begin());
    mainwnd.errorboxes.push_back(text);
    if (modelhooks.errorbox) modelhooks.errorbox(text);
}

void CheckToolButton(int32_t id) {
    mainwnd.checkedtool = id >= kFirstToolId && id <= kLastToolButtonId ? id : 0;
    for (int32_t b = kFirstToolId; b <= kLastToolButtonId; ++b)
        if (plat::UiWindow button = plat::ChildById(plat::uiw.mainwindow, b)) plat::SetCheck(button, b == id ? 1 : 0);
}
