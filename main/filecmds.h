// The file, clipboard, history, selection and help commands of the main window, with the save
// prompt, the window title and the placement of inserted and pasted models at the cursor.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

// The main window's caption for every box of these commands.
inline constexpr const char* kCaption = "Rev Aruz";
inline constexpr const char* kClipboardScene = "<Clipboard scene>";

// Runs command `id` when it is one of these commands (File, the Edit history, clipboard and
// selection commands, Select, Help); `result` receives the handler's result. False for any other
// id.
bool FileCommand(int32_t id, intptr_t lparam, intptr_t* result);

// Whether a scene path names a file: not empty and not a placeholder such as "<Clipboard scene>".
bool NamesFile(const std::string& path);
// Offers to save a modified scene with items (in fullscreen only when asked to). False when the
// command is to end: the user cancelled, chose no name, or the save failed.
bool SavePrompt(bool infullscreen = false);
// The title from the scene's path and the history's saved mark.
void SetSceneTitle();
// Where inserted and pasted models go: the cursor point's world position, each coordinate on
// the 10-unit grid unless exactly one of Shift held and Caps Lock on.
void PlacementPoint(float* x, float* y);

// Opens a scene file as the scene. `startup`: the file named on the command line (no busy
// cursor). 1 when it was read.
int32_t OpenSceneFile(const std::string& path, int32_t startup);
// The selection's model text to the clipboard; 1. 0 when it could not be made or memory could not
// hold it on the clipboard (a box says so, under `context`).
intptr_t CopySelectionToClipboard(const char* context);
// The frame conversion has ended: the status icon goes back to "off", an image it could not write
// is told, and a close that waited for it goes on.
void FrameConversionEnded();
// The recording stopped on a frame it could not write: says which and why.
void RecordingStopped();
// A close of the main window while a recording records or converts: the recording stops and the
// close waits until its frames are images (true), since nothing else reads the frame files; the
// conversion's end closes the window again. Asked again meanwhile, the close goes on at once
// (false), leaving the frames not converted as they are.
bool CloseWaitsForRecording();
// The clipboard's scene or model text added at (x, y), or its picture; no undo step.
intptr_t PasteClipboardAt(float x, float y);
