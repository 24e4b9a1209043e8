// What the Qt back ends of the platform layer share: the one application object and the native
// window of the view that the graphics device draws into. Only platform/ includes this header.
#pragma once

#include <string>

#include "platform/ui.h"

class QDialog;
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

// Dialogs and boxes one at a time for the message socket: a request served inside the event loop
// of a dialog or box that is up opens none of its own, or each would open inside the last until
// the stack ran out. The socket's server counts the requests it serves; each dialog and box runs
// through RunModal.
struct ModalTurns {
    int32_t open = 0;      // dialogs and boxes up now
    int32_t serving = 0;   // message socket requests being served now
    bool refused = false;  // a dialog or box was refused since the server last looked
};
extern ModalTurns modalturns;

// The dialog's own event loop and its result; `refused` without showing it when it may not open
// now, and rejected when memory ran out in the toolkit while it was up.
int RunModal(QDialog& dialog, int refused);
// Says on the error output that the toolkit ran out of memory while doing `what`, which was
// dropped: the program goes on.
void ToolkitRanOutOfMemory(const char* what);

}  // namespace plat
