// The program's side of the hook tables that the layers below call (each layer's hooks.h): every
// entry the shell gives them is filled here, each part when what it serves stands, and start-up
// calls these in this order. The renderer fills the device's entries itself while its device
// stands (InitDirect3D, InitOnce, ShutdownResources).
#pragma once

// From the start of start-up, before any window: the error box and the busy cursor, which do
// without one (and the layout tests take them alone).
void InstallShellHooks();
// The engine's table, before the physics thread starts, which reads it from its first pass: the
// logic machine, the database link when `database`, the main loop's clocks, the fatal error, the
// closing.
void InstallEngineHooks(bool database);
// At the main window's creation: the commands, menu checks, title, messages and size the state
// setters reach it through (a window made alone, as the command tests make it, has them too).
void InstallParentHooks();
// Once the view, the status bar and the option boxes stand: the renderer's and the editor's
// tables, the view status and the Physics box, which the run timer checks from then on (ShutDown
// takes the box's hook away with the window).
void InstallWindowHooks();
