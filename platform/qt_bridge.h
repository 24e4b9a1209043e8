// What the Qt back ends of the platform layer share: the one application object and the native
// window of the view that the graphics device draws into. Only platform/ includes this header.
#pragma once

#include <string>

#include "platform/ui.h"

class QWidget;
class QWindow;
struct xcb_connection_t;

namespace plat {

// Makes the application object on first use: the program's, or a bare one in tests. False when
// no GUI platform can be opened (no display).
bool EnsureGuiApplication();
// The toolkit's own connection to the display; null where it speaks no X.
xcb_connection_t* DisplayConnection();
// The window made for GL drawing behind `window`; null for any other window and headless.
QWindow* GlSurfaceOf(UiWindow window);
// The widget behind a window of the Qt back end; null headless or for a window that is gone.
QWidget* WidgetOf(UiWindow window);
// Appends "<key> <text>" to the text trace of the end-to-end tests, when there is one.
void TraceShown(const std::string& key, const std::string& text);
// The colour chooser behind ChooseColour.
bool QtChooseColour(UiWindow owner, uint32_t initial, uint32_t* custom, uint32_t* chosen);

}  // namespace plat
