#include "editor/editcmds.h"

#include "editor/builders.h"
#include "editor/edit.h"
#include "editor/selection.h"
#include "engine/physics.h"
#include "engine/state.h"
#include "main/shell.h"
#include "save/undo.h"

namespace {

bool VertsOrLogicsSelected() { return editor.sel[KIND_VERT].count + editor.sel[KIND_LOGIC].count > 0; }

// The keyboard and menu changes of positions hold the physics for the moment they write: a
// read-modify-write of a position racing the integrator would lose the one or the other, or
// give a vert a one-frame velocity spike. (A drag, which runs at every mouse move, does not.)
template <typename Change>
void UnderPause(Change change) {
    int32_t was = PausePhysics(0);
    change();
    ResumeAfterEdit(was);
}

}  // namespace

int32_t EditArrowKey(int32_t key, int32_t ctrl) {
    if (key < 37 || key > 40 || !VertsOrLogicsSelected()) return 0;
    PushUndo();
    int32_t edit = shell.states.edit;
    UnderPause([&] {
        if (ctrl) {
            static constexpr float angles[4] = {kRotateSmall, kRotateLarge, -kRotateSmall, -kRotateLarge};
            RotateSelection(angles[key - 37], edit, 0);
        } else {
            static constexpr float steps[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
            MoveSelection(steps[key - 37][0], steps[key - 37][1], edit, 0);
        }
    });
    return 1;
}

void FlipCommand(int32_t vertically) {
    if (!VertsOrLogicsSelected()) return;
    PushUndo();
    int32_t edit = shell.states.edit;
    UnderPause([&] {
        if (vertically) FlipVertically(edit, 0);
        else FlipHorizontally(edit, 0);
    });
}

void RasterizeCommand() {
    if (store.nof_selected == 0 || shell.states.snapsize < 1) {
        RefuseWithBeep(0);
        return;
    }
    PushUndo();
    UnderPause([] { RasterizeVerts(); });
}

void RelaxCommand() {
    if (store.nof_selected - editor.sel[KIND_VERT].count <= 0) return;
    PushUndo();
    UnderPause([] { RelaxSelected(); });
}
