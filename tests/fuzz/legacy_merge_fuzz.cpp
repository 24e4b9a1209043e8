// libFuzzer target of the oldest-format reader and of merging by id.
//
// The first byte picks the read: even, the text is read by the oldest-format reader into a small
// scene (bit 1: as a model); odd, it is merged into a small registered scene. Whatever the text,
// nothing may crash, a refused text must leave the store exactly as it was, and an accepted one
// must keep every store invariant and write out and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/create.h"
#include "engine/reset.h"
#include "model/kinds.h"
#include "model/messages.h"
#include "model/registry.h"
#include "model/selection.h"
#include "model/shell.h"
#include "model/store.h"
#include "save/legacy.h"
#include "save/merge.h"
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
    int32_t a = NewObj(&grew), b = NewObj(&grew);
    for (int32_t i = 0; i < 4; ++i) NewVert(i < 2 ? a : b, static_cast<float>(i), 1, &grew);
    NewRod(0, 1, &grew);
    NewSpring(1, 2, &grew);
    NewHSlot(3, &grew);
    NewRocket(2, &grew);
    NewLogic(3, 4, &grew);
    RefreshAfterBatch(1, true, true);
    UpdateSelectionSummary();
}

void Fail(const char* what) {
    std::fprintf(stderr, "legacy_merge_fuzz: %s\n", what);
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
    const uint8_t mode = data[0];
    ++data;
    --size;
    shell = ShellState{};
    mainwnd = MainWindowState{};
    editor.nextgroup = 0;
    ResetScene();
    BuildBase();
    ResetRegistry();
    std::string before = Snapshot();

    std::vector<char> text(data, data + size);
    text.push_back(0);
    int32_t result = mode & 1 ? MergeModel(text.data()) : ParseModelLegacy(text.data(), (mode >> 1) & 1, 1.5f, -2.5f);
    if (!result) {
        if (Snapshot() != before) Fail("a refused text changed the store");
        return 0;
    }
    std::string broken = CheckStoreInvariants();
    if (!broken.empty()) Fail(broken.c_str());
    int32_t n = 0;
    char* written = MakeModel(&n);
    if (!written) Fail("the scene could not be written");
    ResetScene();
    editor.nextgroup = 0;
    if (!ParseModel(written, 0, 0, 0, 0)) Fail("the written scene did not read back");
    FreeModelText(written);
    return 0;
}
