// Shared helpers of the scene text tests: a fresh store and main window per test, texts as
// strings, a fingerprint of everything a refused read must leave alone, and a scene that holds
// every kind and field.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "editor/selection.h"
#include "engine/create.h"
#include "engine/pause.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/registry.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/format.h"
#include "save/read.h"
#include "save/write.h"
#include "support.h"

class TextTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        mainwnd = MainWindowState{};
        editor.nextgroup = 0;
        phys.physics.store(0);
        phys.servicing.store(0);
    }
};

// A text as the writers make it, its NUL included.
inline std::string Text(char* made, int32_t length) {
    std::string s(made, static_cast<size_t>(length));
    FreeModelText(made);
    return s;
}

inline std::string SceneText() {
    int32_t n = 0;
    char* t = MakeModel(&n);
    return t ? Text(t, n) : std::string();
}

inline std::string SelectionText(bool registryids = true) {
    int32_t n = 0;
    char* t = MakeModelSel(&n, registryids);
    return t ? Text(t, n) : std::string();
}

// Reads a copy of the text (up to its first NUL, as readers do).
inline int32_t Parse(const std::string& text, int32_t add = 0, float x = 0, float y = 0, int32_t open = 0) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    return ParseModel(buffer.data(), add, x, y, open);
}

// Empties the scene and reads the text into it, as Open does.
inline int32_t ReadScene(const std::string& text, int32_t open = 1) {
    ResetScene();
    return Parse(text, 0, 0, 0, open);
}

// Everything a refused read must leave as it was.
inline std::string Fingerprint() {
    std::string f = SceneText();
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        f += " " + std::to_string(*z.count) + "/" + std::to_string(*z.cap);
    }
    for (int32_t k = 0; k < kSelectableKinds; ++k) {
        f += " sel" + std::to_string(k) + ":";
        for (int32_t i = 0; i < editor.sel[k].count; ++i) f += std::to_string(editor.sel[k].items[i]) + ",";
    }
    f += " nextgroup " + std::to_string(editor.nextgroup);
    f += " showverts " + std::to_string(shell.states.showverts);
    f += " zoom " + std::to_string(shell.states.zoom);
    f += " nrods";
    for (int32_t v = 0; v < store.nof_verts; ++v) f += " " + std::to_string(store.verts.nrods[v]);
    f += " heatidx";
    for (int32_t v = 0; v < store.nof_verts; ++v) f += " " + std::to_string(store.verts.heatidx[v]);
    return f;
}

// Empty when the texts are equal, else the first line where they differ (texts are too long to
// show whole).
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    size_t start = a.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return "at byte " + std::to_string(at) + ":\n  " + a.substr(start, at - start + 40) + "\n  " + b.substr(start, at - start + 40);
}

inline void SetVertText(int32_t v, const std::string& bytes) {
    std::memset(store.verts.ctfn[v].bytes, 0, kVertTextBytes);
    std::memcpy(store.verts.ctfn[v].bytes, bytes.data(), bytes.size());
}

// Every kind with every field set, including the awkward ones: texts with escapes, "//" and all
// 1024 bytes, hslots of all three forms, linked and oscillating springs, logics with operands of
// several kinds. Values whose conversion is exact after one cycle are chosen where the format
// converts (k, force and angle are fixpoints), so that the first two writes match.
inline void BuildFullScene() {
    int32_t grew = 0;
    int32_t o0 = NewObj(&grew), o1 = NewObj(&grew), o2 = NewObj(&grew);
    store.objs.rec[o0].depth = 0.5f;
    store.objs.rec[o1].depth = 0.75f;
    store.objs.rec[o1].colour = 0xFF8040C0u;
    store.objs.rec[o1].group = 1;
    store.objs.rec[o2].colour = 0x00000001u;
    int32_t v[8];
    for (int32_t i = 0; i < 8; ++i) v[i] = NewVert(i < 5 ? o0 : o1, 10.0f * i - 3.5f, 0.25f * i * i, &grew);
    for (int32_t i = 0; i < 8; ++i) {
        v[i] = i;  // NewVert inserts by obj: the final indices are 0 .. 7
        store.verts.rec[i].tu = store.verts.rec[i].x - (i % 3) * 0.008f;
        store.verts.rec[i].colour = 0xFF000000u | static_cast<uint32_t>(0x10101 * i);
    }
    SetVertText(0, "plain text");
    SetVertText(1, std::string("a\"b%c\x01\x7f\xff\x80/\\ //x///", 18));
    SetVertText(2, std::string("zero\0inside", 11));
    SetVertText(3, std::string(1024, 'x'));
    SetVertText(4, "http://example.org/a//b");
    store.verts.ctfn[5].bytes[1023] = '/';
    store.verts.ctfn[5].bytes[1022] = '/';

    NewRod(v[0], v[1], &grew);
    NewRod(v[2], v[1], &grew);
    store.rods.group[1] = 2;
    NewStick(v[1], v[3], &grew);
    store.sticks.strength[0] = 16.0f;
    store.sticks.explosiveness[0] = 0.5f;
    NewSpring(v[3], v[4], &grew);
    NewSpring(v[4], v[5], &grew);
    NewSpring(v[5], v[6], &grew);
    store.springs.k[0] = 0;
    store.springs.d[0] = 0.008f;
    store.springs.spring[0] = 1;
    store.springs.k[1] = ReadPerStep(1.0f);
    store.springs.spring[1] = -2;
    store.springs.k1[1] = 2.5f;
    store.springs.k2[1] = -1.25f;
    store.springs.k[2] = ReadPerStep(2.0f);
    store.springs.group[2] = 0;
    NewPin(v[6], v[7], &grew);
    NewAnchor(v[0], &grew);
    store.anchors.x[0] = 1.5f;
    NewHSlot(v[1], &grew);
    NewHSlot(v[2], &grew);
    store.hslots.V1[1] = -2;
    store.hslots.V2[1] = 12.5f;
    NewHSlot(v[3], &grew);
    store.hslots.V1[2] = 4;
    store.hslots.V2[2] = 5;
    NewVSlot(v[4], &grew);
    NewRocket(v[5], &grew);
    NewRocket(v[6], &grew);
    store.rockets.Vrot[1] = v[7];
    store.rockets.angle[1] = ReadAngle(45.0f);
    store.rockets.force[1] = ReadPerStep(0.5f);
    NewCharge(v[7], &grew);
    store.charges.charge[0] = -3;
    NewHeat(v[2], &grew);
    store.heats.heat[0] = 100;
    store.heats.group[0] = 2;
    int32_t l0 = NewLogic(5, 6, &grew), l1 = NewLogic(-5, 7, &grew), l2 = NewLogic(0, 0, &grew);
    int32_t l3 = NewLogic(1, 1, &grew);
    store.logics.type[l0] = OP_REG;  // l1 a vert, l2 and l3 logics
    store.logics.l1[l0] = v[3];
    store.logics.l2[l0] = l1;
    store.logics.l3[l0] = l2;
    store.logics.l4[l0] = l1;
    store.logics.rec[l0].tu = 1.5f;
    store.logics.rec[l0].tv = -2;
    store.logics.enabled[l0] = 1;
    store.logics.rec[l0].colour = 0xFFF0FFD0u;
    store.logics.edge[l1] = 0.5f;
    store.logics.type[l1] = OP_ADD;
    store.logics.l1[l1] = l0;
    store.logics.l2[l1] = l2;
    store.logics.group[l1] = 1;
    store.logics.type[l2] = OP_DBQRY;
    store.logics.l1[l2] = v[7];
    store.logics.type[l3] = OP_NEWR;  // l1 a rod
    store.logics.l1[l3] = 1;
    editor.nextgroup = 3;
    shell.states.curmode = 112;
    RefreshAfterBatch(1, true, true);
    UpdateSelectionSummary();
}
