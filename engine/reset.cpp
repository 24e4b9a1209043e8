/*
 * Tears the scene down in place while the physics is held. Work that still needs the old items,
 * such as releasing sprite textures and closing logic connections, runs before the item counts
 * drop to 0. Capacities, registry maps and the device are reset after that, and the physics gets
 * its earlier run state back last.
 */
#include "engine/reset.h"

#include <mutex>

#include "engine/hooks.h"
#include "engine/kernels.h"
#include "engine/layout.h"
#include "engine/pause.h"
#include "engine/physics_thread.h"
#include "model/input.h"
#include "model/invariants.h"
#include "model/kinds.h"
#include "model/queues.h"
#include "model/registry.h"
#include "model/render.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/states.h"
#include "model/store.h"
#include "platform/check.h"

namespace {

// Runs while the vert columns still belong to the old scene, because the list holds vert indices.
// The texture lock covers the whole walk.
void ReleaseSprites() {
    std::lock_guard<std::mutex> hold(render.texturelock);
    for (int32_t i = 0; i < render.nof_spriteverts; ++i) {
        int32_t v = render.spriteverts[i];
        ReleaseSpriteTexture(store.verts.spritetex[v]);
        store.verts.spritetex[v] = nullptr;
    }
    render.nof_spriteverts = 0;
}

// Only the counts go to 0; old entries stay in the arrays, past the end of what a queue walk
// reads.
void EmptyQueues() {
    queues.spriteq.count.store(0);
    for (DueQueue& q : queues.delq) q.count.store(0);
    for (RequestQueue& q : queues.newq) q.count.store(0);
    queues.smsgq.count.store(0);
}

void ClearPickAndSelection() {
    editor.nof_pickcands = 0;
    editor.pickcycle = 0;
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        editor.sel[k].count = 0;
        if (int32_t* slot = HoverSlotOf(static_cast<Kind>(k))) *slot = -1;
    }
    editor.hover_logic = editor.hover_l1 = editor.hover_l2 = editor.hover_l3 = -1;
}

}  // namespace

void ResetScene() {
    int32_t was = PausePhysics(1);
    ForgetSlotOrder();
    ReleaseSprites();
    if (enginehooks.database.closeconnection)
        for (int32_t l = 0; l < store.nof_logics; ++l) enginehooks.database.closeconnection(l);
    EmptyInputRings();
    phys.prepared.store(0);
    phys.marksonly.store(0);
    // ServeMessages compares this frame with the one its pass started at, so the 0 tells it that a
    // message handler reset the scene.
    phys.pf.store(0);
    phys.nextdue.store(0);
    RequestStatisticsRestart();
    phys.runtimerstart = phys.runtimerstop = phys.runtimertotal = 0;
    render.fps = 0;
    if (enginehooks.loopreset) enginehooks.loopreset();
    phys.linkschanged.store(0);
    phys.grantedframes.store(LockstepFrames(shell.states.speed));
    EmptyQueues();
    ClearPickAndSelection();
    // All counts reach 0 before the first capacity is reset.
    for (int32_t k = 0; k <= kGrabList; ++k) *SizesOf(static_cast<Kind>(k)).count = 0;
    UpdateSelectionSummary();
    for (int32_t k = 0; k <= kGrabList; ++k) ResetKindCapacity(static_cast<Kind>(k));
    ResetRegistryMaps();
    ResetDevice(0);
    REVARUZ_CHECK(StoreInvariantsHold());
    ResumeAfterEdit(was);
    // Whatever the run state, the physics thread looks at the emptied scene once more.
    phys.wakeevent.Set();
}
