/*
 * Gives each test a reset scene in the shared global store, which is allocated only once per
 * process, and checks that store on request. The check returns the first broken rule as text, or
 * an empty string when none is found.
 */
#include "support.h"

#include "engine/reset.h"
#include "model/invariants.h"
#include "model/kinds.h"
#include "model/opcodes.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"

void StoreTest::SetUp() {
    static bool allocated = false;
    if (!allocated) {
        AllocateStore();
        allocated = true;
    }
    shell = ShellState{};
    ResetScene();
    editor.paletteidx = 8;
}

namespace {

std::string Fail(const char* what, int32_t i) { return std::string(what) + " at " + std::to_string(i); }

}  // namespace

std::string CheckStoreInvariants() {
    if (std::string broken = BrokenStoreInvariant(); !broken.empty()) return broken;
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        // The second condition catches a capacity of 0: with a step of 8, (0 - 8) % 8 is 0 and
        // passes the first.
        if ((*z.cap - *z.grow) % *z.grow != 0 || *z.cap < *z.grow) return Fail("capacity steps of kind", k);
    }
    const Store& s = store;
    for (int32_t l = 0; l < s.nof_logics; ++l) {
        // The kind letter decides whether l1 is held to the vert or the logic count; -1 passes for
        // both.
        char k = L1Kind(s.logics.type[l]);
        int32_t l1 = s.logics.l1[l];
        if (k == 'V' && (l1 < -1 || l1 >= s.nof_verts)) return Fail("logic l1 vert", l);
        if (k == 'L' && (l1 < -1 || l1 >= s.nof_logics)) return Fail("logic l1 logic", l);
        int32_t l4 = s.logics.l4[l];
        if (l4 < -1 || l4 >= s.nof_logics) return Fail("logic l4", l);
    }
    return "";
}
