// The program's start-up and shutdown, in the order the rest of the program relies on: error
// handling, the command-line scene, the splash, the physics thread, the window classes and
// windows, the on-screen controls, the graphics device, then the main loop and the teardown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StartOptions {
    std::vector<std::string> args;  // the command line without the program name
    bool toolkit = true;            // open the window on the display; false: the headless model
    bool database = true;           // start the embedded database server with the physics thread
    bool graphics = true;           // start the graphics device; false: the view only shows messages
};

// Reads the command line: `revaruz [--hidden | --minimized | --maximized | --show N] [--] [scene]`.
// False with a message in `error` for an option it does not know.
bool ParseCommandLine(const std::vector<std::string>& args, int32_t* showcommand, std::string* file,
                      std::string* error);

// Start-up up to the main loop. Returns 0 when the loop may run; otherwise the process's exit
// code, the failure already reported.
int32_t StartUp(const StartOptions& options);
// After the quit message: stops the physics (waiting longer while the database server is busy),
// releases the graphics and the windows. Returns the exit code.
int32_t ShutDown(int32_t exitcode);
// The whole run: start-up, main loop, shutdown, with the top-level handler of program errors.
int32_t WinMain(int argc, char** argv);

// Forgets the windows and start-up state of an earlier StartUp (tests run several in one process).
void ResetAppState();

// Ends the start-up picture; harmless when called again.
void RestoreSystemCursors();
// Start-up is over (the command-line file opened, or none): frames are drawn, and a termination
// signal no longer ends the program by force when it is not taken at once.
void StartUpEnded();
// How long a termination signal that start-up cannot take may wait before it ends the program.
constexpr uint32_t kStartUpCloseDeadlineSeconds = 5;

// The three window classes and the controls of the main window, as start-up makes them.
void RegisterWindowClasses();
void CreateControls();
// The column of the option boxes and the panel: right of the middle window.
int32_t OptionColumnX();
