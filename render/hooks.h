// What the renderer asks of the shell above it. The application installs these at start-up; null,
// the headless default, does without.
#pragma once

struct RenderHooks {
    // Shows a text in the view window (the view message); null at the start of every frame,
    // which takes the message away (redrawing the view unless it was "black").
    void (*setviewmessage)(const char* text) = nullptr;
    // Minimises the main window (after a failed frame in fullscreen).
    void (*minimisemain)() = nullptr;
    // The side panel's values and the selection's overlays, before a frame is drawn.
    void (*updateselectiondisplay)() = nullptr;
    // The converter's progress text and its end, from the conversion thread: these must not block
    // and must hand the work to the GUI thread (the end hook there sets the status icon to "off"
    // and calls UpdateView (1, -1)). Null: nothing is shown.
    void (*conversionprogress)(const char* text) = nullptr;
    void (*conversiondone)() = nullptr;
};

inline RenderHooks renderhooks;
