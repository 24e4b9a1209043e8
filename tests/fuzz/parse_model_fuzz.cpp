// libFuzzer target of the scene text reader.
//
// A first byte of 0, 1 or 2 picks the read, and the rest is the text: a scene opened into an empty
// store, a text added to a small scene, or a text added to an empty store. Any other first byte
// starts a text opened as a scene, so that scene and model files serve as seeds as they are.
// Whatever the text, the reader must not crash, must leave the store exactly as it was when it
// refuses, must keep every store invariant when it accepts, and what it accepted must write out
// and read back again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/read.h"
#include "save/write.h"
#include "support.h"

namespace {

std::string Snapshot() {
    int32_t n = 0;
    char* t = MakeModel(&n);
    std::string s = t ? std::string(t, static_cast<size_t>(n)) : std::string();
    FreeModelText(t);
    for (int32_t k = 0; k <= kGrabList; ++k) {
        KindSizes z = SizesOf(static_cast<Kind>(k));
        s += " " + std::to_string(*z.count) + "/" + std::to_string(*z.cap);
    }
    for (int32_t k = 0; k < kSelectableKinds; ++k) s += " " + std::to_string(editor.sel[k].count);
    return s + " " + std::to_string(editor.nextgroup);
}

void BuildBase() {
    int32_t grew = 0;
    int32_t o = NewObj(&grew);
    for (int32_t i = 0; i < 4; ++i) NewVert(o, static_cast<float>(i), 1, &grew);
    NewRod(0, 1, &grew);
    NewHeat(2, &grew);
    NewLogic(3, 4, &grew);
    RefreshAfterBatch(1, true, true);
    UpdateSelectionSummary();
}

void Fail(const char* what) {
    std::fprintf(stderr, "parse_model_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool allocated = [] {
        AllocateStore();
        return true;
    }();
    (void)allocated;
    if (size == 0) return 0;
    int32_t mode = 0;
    if (data[0] < 3) {
        mode = data[0];
        ++data;
        --size;
    }
    shell = ShellState{};
    mainwnd = MainWindowState{};
    editor.nextgroup = 0;
    ResetScene();
    if (mode == 1) BuildBase();
    std::string before = Snapshot();

    std::vector<char> text(data, data + size);
    text.push_back(0);
    int32_t result = ParseModel(text.data(), mode != 0, 1.5f, -2.5f, mode == 0);
    if (!result) {
        if (Snapshot() != before) Fail("a refused text changed the store");
        return 0;
    }
    std::string broken = CheckStoreInvariants();
    if (!broken.empty()) Fail(broken.c_str());

    int32_t n = 0;
    char* written = MakeModel(&n);
    if (!written) Fail("the accepted scene could not be written");
    ResetScene();
    editor.nextgroup = 0;
    if (!ParseModel(written, 0, 0, 0, 0)) Fail("the written scene did not read back");
    FreeModelText(written);
    broken = CheckStoreInvariants();
    if (!broken.empty()) Fail(broken.c_str());
    return 0;
}
