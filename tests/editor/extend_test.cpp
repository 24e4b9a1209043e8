// The incremental growing operations give exactly the lists of the plain full-scan passes, on
// random scenes with chains, linked springs, hslot carriers, rocket rotation verts and logic
// operands, for every combination of arguments.

#include <gtest/gtest.h>

#include <random>

#include "editor/selection.h"
#include "editor_harness.h"
#include "engine/reset.h"
#include "extend_reference.h"
#include "model/kinds.h"
#include "model/opcodes.h"

namespace {

// All random draws come from the one generator passed in, so a scene depends on the seed and on
// the order of the calls. Adding or moving a draw changes every scene after it.
class ExtendReferenceTest : public EditorTest {
protected:
    // One list per kind; equality compares the order of the items as well as their presence.
    struct Lists {
        std::vector<int32_t> sel[kSelectableKinds];
        bool operator==(const Lists&) const = default;
    };
    static Lists Take() {
        Lists l;
        for (int32_t k = 0; k < kSelectableKinds; ++k) l.sel[k] = Selected(static_cast<Kind>(k));
        return l;
    }
    // Brings back the lists in their saved order. Selection flags are not part of the snapshot.
    static void Put(const Lists& l) {
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            editor.sel[k].count = 0;
            for (int32_t i : l.sel[k]) Append(editor.sel[k], i);
        }
        UpdateSelectionSummary();
    }

    void RandomScene(std::mt19937& r) {
        ResetScene();
        // One to four objs with one to eight verts each, so there is at least one vert for the
        // modulo in vert() below.
        int32_t nobj = 1 + static_cast<int32_t>(r() % 4);
        for (int32_t o = 0; o < nobj; ++o) {
            int32_t obj = Obj();
            int32_t n = 1 + static_cast<int32_t>(r() % 8);
            for (int32_t i = 0; i < n; ++i) Vert(obj, static_cast<float>(r() % 100), static_cast<float>(r() % 100));
        }
        int32_t nv = store.nof_verts;
        auto vert = [&] { return static_cast<int32_t>(r() % nv); };
        // A chain through every vert, then some extra items.
        for (int32_t v = 0; v + 1 < nv; ++v)
            if (r() % 3) Rod(v, v + 1);
        for (int32_t i = 0; i < 3; ++i) Stick(vert(), vert()), Spring(vert(), vert()), Pin(vert(), vert());
        // Linking spring i to i + 1 forms runs that must be followed over several steps. The bound
        // is the real count, since the store may have refused a spring.
        for (int32_t i = 0; i + 1 < store.nof_springs; ++i)
            if (r() % 2) store.springs.spring[i] = i + 1;
        for (int32_t i = 0; i < 2; ++i) Anchor(vert()), Charge(vert()), Heat(vert()), VSlot(vert());
        int32_t h = HSlot(vert());
        // Both carriers are set or neither, because the reference follows them only when both name
        // existing verts.
        if (r() % 2) store.hslots.V1[h] = static_cast<float>(vert()), store.hslots.V2[h] = static_cast<float>(vert());
        int32_t rk = Rocket(vert());
        if (r() % 2) store.rockets.Vrot[rk] = vert();
        const char letters[] = {'V', 'L', 'r', 's', 'S', 'P', 'A', 'C', 'H', 'h', 'v', 'R', 'O', '-'};
        int32_t nl = static_cast<int32_t>(r() % 6);
        for (int32_t i = 0; i < nl; ++i) {
            // A letter that begins no opcode gives -1, which falls back to opcode 0.
            int32_t t = OpcodeWithFirstLetter(letters[r() % std::size(letters)]);
            Logic(0, 0, t < 0 ? 0 : t);
        }
        // Operands are set once all logics exist, so l2 and l4 can point forward, back, at the
        // logic itself or round in a cycle.
        for (int32_t l = 0; l < nl; ++l) {
            Kind kind = KindOfSignatureLetter(SignatureLetter(store.logics.type[l], 0));
            // A first letter that names no kind leaves n at 0, which skips l1 and also avoids a
            // modulo by zero.
            int32_t n = kind == KIND_COUNT ? 0 : *SizesOf(kind).count;
            if (n && r() % 2) store.logics.l1[l] = static_cast<int32_t>(r() % n);
            if (r() % 2) store.logics.l2[l] = static_cast<int32_t>(r() % nl);
            if (r() % 3 == 0) store.logics.l4[l] = static_cast<int32_t>(r() % nl);
        }
        UpdateSelectionSummary();
    }

    // About one item in seven is selected, and an empty selection is possible too.
    void RandomSelection(std::mt19937& r) {
        ClearSelection(0);
        for (int32_t k = 0; k < kSelectableKinds; ++k) {
            int32_t n = *SizesOf(static_cast<Kind>(k)).count;
            for (int32_t i = 0; i < n; ++i)
                if (r() % 7 == 0) Append(editor.sel[k], i);
        }
        UpdateSelectionSummary();
    }
};

TEST_F(ExtendReferenceTest, IncrementalEqualsFullScans) {
    std::mt19937 r(6122);
    for (int32_t scene = 0; scene < 200; ++scene) {
        RandomScene(r);
        RandomSelection(r);
        Lists start = Take();
        for (int32_t a = 0; a < 16; ++a) {
            // The bits of a are the four arguments: a = 5 gives {1, 0, 1, 0}, that is objs and
            // attached_only.
            int32_t p[4] = {a & 1, a >> 1 & 1, a >> 2 & 1, a >> 3 & 1};
            Put(start);
            int32_t want = RefExtendSelection(p[0], p[1], p[2], p[3]);
            Lists expected = Take();
            // The reference has just grown the selection, so the start is put back before the
            // editor's version runs.
            Put(start);
            EXPECT_EQ(ExtendSelection(p[0], p[1], p[2], p[3]), want) << scene << " extend " << a;
            EXPECT_TRUE(Take() == expected) << scene << " extend " << a;
            // The references take just p[0] and p[1], and values of a below 8 cover all their
            // pairs.
            if (a >= 8) continue;
            Put(start);
            want = RefSelectReferencedItems(0, p[0], p[1]);
            expected = Take();
            Put(start);
            EXPECT_EQ(SelectReferencedItems(0, p[0], p[1]), want) << scene << " references " << a;
            EXPECT_TRUE(Take() == expected) << scene << " references " << a;
        }
        // Stops after the first bad scene, once all its argument combinations have been reported.
        ASSERT_FALSE(HasFailure()) << "scene " << scene;
    }
}

}  // namespace
