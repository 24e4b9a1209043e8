/*
 * Brings the store, panel, hover and overlay globals to a known start before each test, then gives
 * tests short ways to make and select scene items. Objs and verts come from the engine's own
 * creation calls, and selections go through the editor's lists, with the summary refreshed after
 * the items are appended. The opcode searches let a test pick an opcode by its labels or signature
 * instead of by number.
 */
#include "panel_fixture.h"

#include "editor/pick.h"
#include "editor/selection.h"
#include "engine/create.h"
#include "main/overlays.h"
#include "main/panel.h"
#include "model/opcodes.h"
#include "model/render.h"
#include "model/shell.h"
#include "platform/ui.h"

void PanelFixture::SetUp() {
    StoreTest::SetUp();
    plat::HeadlessReset();
    panel = PanelState{};
    ClearHover();
    editor.nof_pickcands = 0;
    editor.nof_drawpath = 0;
    RenderOverlays& o = render.overlays;
    // The overlay columns are sized once and kept, so records written by one test are still there
    // in the next; just the counts and write state start over.
    if (!o.allocated) {
        for (int32_t k = 0; k < kSelectableKinds; ++k) o.selection[k] = o.selection[k].Resized(kSelectionOverlayRecords[k], 0);
        o.path = o.path.Resized(kPathOverlayRecords, 0);
        o.links = o.links.Resized(kLinkOverlayRecords, 0);
        o.allocated = true;
    }
    o.nof_links = 0;
    overlaywrites = OverlayWriteState{};
}

int32_t PanelFixture::Obj(int32_t group) {
    AdvanceObjPalette();
    const int32_t o = NewObj(nullptr);
    if (o >= 0) store.objs.rec[o].group = group;
    return o;
}

int32_t PanelFixture::LoneVert(float x, float y, int32_t group) { return NewVert(Obj(group), x, y, nullptr); }

void PanelFixture::Select(Kind kind, std::vector<int32_t> items) {
    for (int32_t i : items) Append(editor.sel[kind], i);
    UpdateSelectionSummary();
}

void PanelFixture::SelectOnly(Kind kind, int32_t item) {
    ClearSelection(0);
    Select(kind, {item});
}

int32_t PanelFixture::OpcodeWithLabels() {
    int32_t best = -1, most = 0;
    for (int32_t t = 0; t < kOpcodeCount; ++t) {
        const int32_t n = (opcodes[t].label1[0] != 0) + (opcodes[t].label2[0] != 0) + (opcodes[t].label3[0] != 0);
        // The strict comparison keeps the first opcode among equals.
        if (opcodes[t].label1[0] != 0 && n > most) best = t, most = n;
    }
    return best;
}

int32_t PanelFixture::OpcodeWithFirst(char first, char second) {
    for (int32_t t = 0; t < kOpcodeCount; ++t)
        if (SignatureLetter(t, 0) == first && (second == 0 || SignatureLetter(t, 1) == second)) return t;
    return -1;
}
