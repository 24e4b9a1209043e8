// What the editor asks of the layers above it. The shell installs these at start-up; null (the
// headless default) does without.
#pragma once

struct EditorHooks {
    // Draws a frame into the view now, its selection display included; false when the device is
    // not ready to draw or the program draws no frames.
    bool (*paintframe)() = nullptr;
};

inline EditorHooks editorhooks;
