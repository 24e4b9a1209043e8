// The colour chooser: the toolkit's dialog when a back end is installed, else the scripted answer.
#include "platform/ui.h"

namespace plat {

bool ChooseColour(UiWindow owner, uint32_t initial, uint32_t* custom, uint32_t* chosen) {
    if (uiw.backend.choosecolour) return uiw.backend.choosecolour(owner, initial, custom, chosen);
    ++headless.colourdialogs;
    if (!headless.colourchosen) return false;
    *chosen = headless.colour & 0xFFFFFFu;
    return true;
}

}  // namespace plat
