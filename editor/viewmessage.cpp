/*
 * Keeps in `app` the text that stands in for a frame and paints it over the client area, with the
 * device surface hidden while a readable text is up.
 */
#include "editor/viewmessage.h"

#include "model/app.h"

using namespace plat;

void SetViewMessage(const std::string& text) {
    if (app.hasviewmessage && app.viewmessage == text) return;
    app.hasviewmessage = true;
    app.viewmessage = text;
    // The device's surface covers the view window: it steps aside while a text shows.
    ShowUiGlSurface(app.viewwindow, text.empty() || text == "black");
    RedrawUiWindow(app.viewwindow);
}

void ClearViewMessage() {
    // The empty text brings the surface back before the flag drops.
    SetViewMessage("");
    app.hasviewmessage = false;
}

bool PaintViewMessage(UiWindow view) {
    if (!app.hasviewmessage) return false;
    UiRect r = ClientRectOf(view);
    if (app.viewmessage == "black") {
        PaintFillRect(view, r, 0x000000);
        return true;
    }
    PaintFillRect(view, r, 0xE8E8F8);
    PaintText(view, 20, 20, app.viewmessage, 0x000000);
    return true;
}
