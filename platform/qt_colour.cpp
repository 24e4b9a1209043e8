// The colour chooser of the Qt back end: the toolkit's colour dialog with the program's 16 custom
// colours, which the dialog may change.
#include <QColor>
#include <QColorDialog>

#include "platform/qt_bridge.h"
#include "platform/ui.h"

namespace plat {

namespace {

// Colours cross the boundary as 0x00BBGGRR.
QColor FromBgr(uint32_t c) { return QColor(static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c >> 16 & 0xFF)); }
uint32_t ToBgr(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

}  // namespace

bool QtChooseColour(UiWindow owner, uint32_t initial, uint32_t* custom, uint32_t* chosen) {
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, FromBgr(custom[i]));
    QColorDialog dialog(FromBgr(initial), owner ? WidgetOf(owner) : nullptr);
    const bool picked = RunModal(dialog, QDialog::Rejected) == QDialog::Accepted && dialog.selectedColor().isValid();
    for (int i = 0; i < 16; ++i) custom[i] = ToBgr(QColorDialog::customColor(i));
    if (!picked) return false;
    *chosen = ToBgr(dialog.selectedColor());
    return true;
}

}  // namespace plat
