// Process-wide state of the application shell that the core reads: the scene states, the speed,
// the processor count, and the fatal-error path.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

// Extra relaxation passes (`itersextra`). "Rigid precision" sets kRigidItersExtra; a scene text
// may carry 0 .. kItersExtraLimit, which the readers keep and the writers save back as it is,
// while a frame runs at most kRigidItersExtra of them (FrameItersExtra).
constexpr int32_t kRigidItersExtra = 390;
constexpr int32_t kItersExtraLimit = 990;
inline int32_t FrameItersExtra(int32_t itersextra) { return std::clamp(itersextra, 0, kRigidItersExtra); }

// Bits of `showgrid` and `showverts`.
constexpr int32_t kGridShown = 1;       // showgrid bit 0: the grid lines are drawn
constexpr int32_t kWhiteBackground = 2; // showgrid bit 1: white background (clear: the dark sky)
constexpr int32_t kVertsShown = 1;      // showverts bit 0: the verts are drawn
constexpr int32_t kSpritesOff = 2;      // showverts bit 1: vert sprites are not drawn
// Bits of `cleartext`, which the option sets and clears together.
constexpr int32_t kClearTextSized = 1;       // sprites drawn at screen resolution
constexpr int32_t kClearTextUnsmoothed = 2;  // sprites sampled without smoothing

// The scene states, saved with every scene. The view centre and zoom are floats, the rest ints;
// an on/off state is 1 or 0 unless its line says otherwise. Read by the physics threads in place.
struct SceneStates {
    float x = 0, y = 0;        // view centre, scene units
    float zoom = 1;            // pixels per scene unit, 1e-6 .. 1e6
    int32_t physics = 0;       // the simulation runs (changed only by the pause and resume)
    int32_t gravity = 1;       // gravity pulls the verts down
    int32_t friction = 1;      // air friction slows the verts
    int32_t earth = 1;         // the ground ("Earth") holds the verts up
    int32_t inffrict = 0;      // infinite friction: the verts keep no velocity from step to step
    int32_t edit = 1;          // the editor's tools act on the scene
    int32_t showgrid = 2;      // kGridShown | kWhiteBackground, 0 .. 3
    int32_t speed = 0;         // a row of kSpeeds (model/states.h): 0 normal, 1 slow, 2 high, 11/12/15 lockstep
    int32_t breaks = 1;        // overstretched constraints, rockets and springs break
    int32_t blackholes = 0;    // a vert that reaches the world box's edge is deleted
    int32_t weakgrav = 0;      // the weak gravity in place of the normal one
    int32_t hiprec = 0;        // "Rigid precision": itersextra kRigidItersExtra
    int32_t deterministic = 0; // steps repeat exactly (fixed seeds, order-sensitive jobs on one thread)
    int32_t autojoin = 1;      // new shapes join the verts they touch; on in a new scene
    int32_t snapsize = 10;     // the snap grid's step, 1 .. 99 scene units
    int32_t linewidth = 1;     // the width of drawn lines, 1 .. 99 pixels
    int32_t adiabatics = 0;    // kept and saved; no command changes it and nothing else reads it
    int32_t showrods = 1;      // rods are drawn
    int32_t showconstraints = 1;  // anchors, pins, slots, rockets, charges and heats are drawn
    int32_t showverts = 1;     // kVertsShown | kSpritesOff, 0 .. 3
    int32_t metaballics = 0;   // verts drawn as blobs; saved negated, as nonmetaballic
    int32_t showlogics = 1;    // logics are drawn
    int32_t showsticks = 1;    // sticks are drawn
    int32_t showsprings = 1;   // springs are drawn
    int32_t showlconns = 0;    // the lines from logics to the items they name are drawn
    int32_t showtools = 1;     // the tool column is shown
    int32_t showoptions = 1;   // the option column is shown
    int32_t showmenus = 1;     // the main window has its menu bar
    int32_t fullscreen = 0;    // the main window fills the screen
    int32_t curmode = 110;     // command id of the current tool
    int32_t kbshorts1 = 1;     // the single-key shortcuts work while the physics steps
    int32_t kbshorts2 = 1;     // the multi-key shortcuts work while the physics steps
    int32_t cleartext = 0;     // 0 or kClearTextSized | kClearTextUnsmoothed
    int32_t autorod = 1;       // 0 no rods, 1 every rod, 2 every second rod
    int32_t soundon = 1;       // sound effects play
    int32_t autosleep = 1;     // verts that stay still fall asleep until something moves them
    int32_t coloursleep = 0;   // sleeping and woken verts show in their own colours
    int32_t itersextra = 0;    // extra relaxation passes, 0 .. kItersExtraLimit (FrameItersExtra)
    int32_t autostart = 0;     // opening the scene starts the physics (Shift held: not)
    int32_t nozoom = 0;        // while the physics steps, the view cannot be zoomed
    int32_t noxpan = 0;        // ... nor panned sideways
    int32_t noypan = 0;        // ... nor panned up and down
    int32_t wheelpans = 0;     // while the physics steps, the mouse wheel pans instead of zooming
    int32_t nowsize = 0;       // while the physics steps, the window's width stays
    int32_t nohsize = 0;       // ... and its height
    int32_t width = -1, height = -1;  // window size; -1 -1 when maximised
};

struct ShellState {
    SceneStates states;
    // Physics steps per 8 ms, the speed's (kSpeeds, model/states.h); 0 frame lockstep. The GUI
    // thread sets it (SetStepScale) while the physics thread paces by it (StepScale), paused or not.
    float stepscale = 1;
    int32_t nthreads = 1;  // logical processors
    int32_t paneledit = 0; // a side-panel field editor is open (GUI thread only)
    std::string scenepath; // the file of the open scene; empty while it has none
};

extern ShellState shell;

inline float StepScale() { return std::atomic_ref<float>(shell.stepscale).load(std::memory_order_relaxed); }
inline void SetStepScale(float s) { std::atomic_ref<float>(shell.stepscale).store(s, std::memory_order_relaxed); }
// The speeds with their step scales, and frame lockstep, are model/states.h's.

// The one program error: thrown by RaiseError, shown by the top-level handler, which ends the
// process.
struct ProgramError : std::runtime_error {
    ProgramError(std::string context_, std::string message_)
        : std::runtime_error(context_ + ": " + message_), context(std::move(context_)),
          message(std::move(message_)) {}
    std::string context;  // module/function, such as "main/InitOnce"
    std::string message;
};

[[noreturn]] void RaiseError(int32_t continuable, const std::string& context, const std::string& message);
