// Process-wide state of the application shell that the core reads: the scene states, the speed,
// the processor count, and the fatal-error path.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

// The scene states, saved with every scene. The view centre and zoom are floats, the rest ints.
// Read by the physics threads in place.
struct SceneStates {
    float x = 0, y = 0;        // view centre, scene units
    float zoom = 1;            // pixels per scene unit
    int32_t physics = 0;
    int32_t gravity = 1;
    int32_t friction = 1;
    int32_t earth = 1;
    int32_t inffrict = 0;
    int32_t edit = 1;
    int32_t showgrid = 2;      // bit 0 the grid, bit 1 the white background (clear: the dark sky)
    int32_t speed = 0;         // 0 normal, 1 slow motion, 2 high, 11/12/15 frame lockstep
    int32_t breaks = 1;
    int32_t blackholes = 0;
    int32_t weakgrav = 0;
    int32_t hiprec = 0;
    int32_t deterministic = 0;
    int32_t autojoin = 1;      // on in a new scene; a scene text carries its own
    int32_t snapsize = 10;
    int32_t linewidth = 1;
    int32_t adiabatics = 0;
    int32_t showrods = 1;
    int32_t showconstraints = 1;
    int32_t showverts = 1;
    int32_t metaballics = 0;   // saved negated, as nonmetaballic
    int32_t showlogics = 1;
    int32_t showsticks = 1;
    int32_t showsprings = 1;
    int32_t showlconns = 0;
    int32_t showtools = 1;
    int32_t showoptions = 1;
    int32_t showmenus = 1;
    int32_t fullscreen = 0;
    int32_t curmode = 110;     // command id of the current tool
    int32_t kbshorts1 = 1;
    int32_t kbshorts2 = 1;
    int32_t cleartext = 0;
    int32_t autorod = 1;       // 0 no rods, 1 every rod, 2 every second rod
    int32_t soundon = 1;
    int32_t autosleep = 1;
    int32_t coloursleep = 0;
    int32_t itersextra = 0;
    int32_t autostart = 0;
    int32_t nozoom = 0;
    int32_t noxpan = 0;
    int32_t noypan = 0;
    int32_t wheelpans = 0;
    int32_t nowsize = 0;
    int32_t nohsize = 0;
    int32_t width = -1, height = -1;  // window size; -1 -1 when maximised
};

struct ShellState {
    SceneStates states;
    // Physics steps per 8 ms: 1 normal, 0.08 slow, 8 high, 0 lockstep. The GUI thread sets it
    // (SetStepScale) while the physics thread paces by it (StepScale), paused or not.
    float stepscale = 1;
    int32_t nthreads = 1;  // logical processors
    int32_t paneledit = 0; // a side-panel field editor is open (GUI thread only)
    std::string scenepath; // the file of the open scene; empty while it has none
};

extern ShellState shell;

inline float StepScale() { return std::atomic_ref<float>(shell.stepscale).load(std::memory_order_relaxed); }
inline void SetStepScale(float s) { std::atomic_ref<float>(shell.stepscale).store(s, std::memory_order_relaxed); }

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
