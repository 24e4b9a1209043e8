// libFuzzer target of the BMP reader and the import that follows it.
//
// Whatever the bytes, the reader must not crash or read outside them; a picture it accepts must
// have bounded sides and exactly 3 W H bytes; a small accepted picture is then imported into an
// empty store, which must keep every invariant.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/reset.h"
#include "model/kinds.h"
#include "model/shell.h"
#include "model/store.h"
#include "platform/column.h"
#include "platform/image.h"
#include "save/bitmap.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool allocated = [] {
        AllocateStore();
        return true;
    }();
    (void)allocated;
    int32_t w = -1, h = -1;
    uint8_t* p = plat::DecodeBmp(data, size, &w, &h);
    if (!p) {
        if (w != -1 || h != -1) std::abort();
        return 0;
    }
    if (w <= 0 || h <= 0 || w > plat::kBmpMaxSide || h > plat::kBmpMaxSide ||
        static_cast<int64_t>(w) * h > plat::kBmpMaxPixels)
        std::abort();
    // Touch every byte, so that a short block shows as an out-of-bounds read.
    uint32_t sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; ++i) sum += p[i];
    if (static_cast<int64_t>(w) * h <= 4096) {
        shell = ShellState{};
        ResetScene();
        // The last input bytes choose the cell size and the rod spacing.
        shell.states.snapsize = 4 + (size ? data[size - 1] % 12 : 0);
        shell.states.linewidth = 1 + (size > 1 ? data[size - 2] % 12 : 0);
        shell.states.autorod = size > 2 ? data[size - 3] % 3 : 1;
        const int32_t growverts = store.grow_verts, growobjs = store.grow_objs;
        BitmapToModel(w, h, p, static_cast<float>(sum % 100), 0);
        std::string broken = CheckStoreInvariants();
        if (!broken.empty() || store.grow_verts != growverts || store.grow_objs != growobjs) {
            std::fprintf(stderr, "after the import: %s\n", broken.c_str());
            std::abort();
        }
    }
    plat::FreeAligned(p);
    return 0;
}
