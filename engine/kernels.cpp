/*
 * Holds the physics step's global tables and the two checks that tell when a vert has moved
 * farther than the pair list allows for. AllocateKernels has to succeed before a kernel uses the
 * tables: it takes them in one chain and gives everything back when one request fails.
 * CheckReaches works on a range, widens reaches and reports through flags in `kern.frame`, while
 * WithinReaches changes nothing and just answers. Both go by slot and need the frame's reference
 * positions, reaches and `alone` marks written first.
 */
#include "engine/kernels.h"

#include <cmath>

#include "platform/column.h"
#include "platform/sys.h"

Kernels kern;
SoundHooks soundhooks;

namespace {

// `count` is in elements, not bytes. No constructor runs, and without `zerofill` the contents are
// indeterminate, so such a table must be written before it is read.
template <class T>
bool Take(T*& block, size_t count, bool zerofill) {
    block = static_cast<T*>(plat::AllocateAligned(sizeof(T) * count, zerofill));
    return block != nullptr;
}

// Also serves a half-finished allocation: tables the chain never reached are still null from their
// initialisers. A table added to AllocateKernels needs both its release and its reset here, or a
// later attempt would start from a dangling pointer.
void FreeAll() {
    plat::FreeAligned(kern.cells);
    plat::FreeAligned(kern.cellword);
    plat::FreeAligned(kern.occupiedcells);
    plat::FreeAligned(kern.pairs);
    plat::FreeAligned(kern.pairheat);
    plat::FreeAligned(kern.slotscratch);
    plat::FreeAligned(kern.sortdigits);
    plat::FreeAligned(kern.slotkeys);
    plat::FreeAligned(kern.vertslot);
    plat::FreeAligned(kern.slotvert);
    plat::FreeAligned(kern.foundpairs);
    plat::FreeAligned(kern.foundheat);
    plat::FreeAligned(kern.packedxy);
    plat::FreeAligned(kern.refxy);
    plat::FreeAligned(kern.reach);
    plat::FreeAligned(kern.alone);
    kern.refxy = nullptr;
    kern.reach = nullptr;
    kern.alone = nullptr;
    plat::FreeAligned(kern.shuffledraws);
    plat::FreeAligned(kern.nearpairs);
    plat::FreeAligned(kern.nearat);
    kern.nearpairs = nullptr;
    kern.nearat = nullptr;
    plat::FreeAligned(kern.pairkey);
    plat::FreeAligned(kern.accx);
    plat::FreeAligned(kern.accy);
    plat::FreeAligned(kern.frictx);
    plat::FreeAligned(kern.fricty);
    plat::FreeAligned(kern.chargepairs);
    plat::FreeAligned(kern.hslotorder);
    plat::FreeAligned(kern.pinorder);
    plat::FreeAligned(kern.rodorder);
    plat::FreeAligned(kern.rodwork);
    plat::FreeAligned(kern.stickorder);
    plat::FreeAligned(kern.springorder);
    kern.cells = nullptr;
    kern.cellword = nullptr;
    kern.occupiedcells = nullptr;
    kern.pairs = nullptr;
    kern.pairheat = nullptr;
    kern.slotscratch = nullptr;
    kern.sortdigits = nullptr;
    kern.slotkeys = nullptr;
    kern.vertslot = nullptr;
    kern.slotvert = nullptr;
    kern.foundpairs = nullptr;
    kern.foundheat = nullptr;
    kern.packedxy = nullptr;
    kern.shuffledraws = nullptr;
    kern.pairkey = nullptr;
    kern.accx = kern.accy = kern.frictx = kern.fricty = nullptr;
    kern.chargepairs = nullptr;
    kern.hslotorder = kern.pinorder = kern.rodorder = kern.stickorder = kern.springorder = nullptr;
    kern.rodwork = nullptr;
}

}  // namespace

// The reaches are written with plain stores, so ranges checked at the same time must not overlap.
void CheckReaches(const Vec* xy, int32_t begin, int32_t end) {
    if (!kern.frame.anywatched.load(std::memory_order_relaxed)) return;
    bool stale = false, lost = false;
    for (int32_t k = begin; k < end; ++k) {
        float moved2;
        // `alone` is tested first; past this line PastReach has run, so `moved2` is set.
        if (kern.alone[k] || !PastReach(xy, k, moved2)) continue;
        const float moved = std::sqrt(moved2);
        stale = true;
        // kReachMost is (24 - 8) / 2 = 8, so a move of exactly 8 already counts as lost.
        if (!(moved < kReachMost)) lost = true;
        // The reference position stays, so the new reach must exceed the distance already covered:
        // a move of 1.5 gives 1 + 2 * 1.5 = 4, and from 3.5 on the cap of 8 holds.
        kern.reach[k] = ReachFor(moved);
    }
    // Blocks store nothing but 1 here, so none can undo what another reported.
    if (stale) kern.frame.pairsstale.store(1, std::memory_order_relaxed);
    if (lost) kern.frame.skinlost.store(1, std::memory_order_relaxed);
}

// Stops at the first vert past its reach; with `n` 0 the answer is true.
bool WithinReaches(const Vec* xy, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        float moved2;
        if (!kern.alone[k] && PastReach(xy, k, moved2)) return false;
    }
    return true;
}

bool AllocateKernels() {
    if (kern.allocated) return true;
    // 687 * 687 gives 471,969 cells; at 256 two-byte slots each, that makes 241,648,128 bytes for
    // `cells`.
    constexpr size_t cells = kGridCells, items = kItemLimit;
    // The cell slots are 241 MB of address space that is never cleared: a slot is read only after
    // this frame filed a vert into it, so only the pages of the occupied area are ever touched.
    // Small pages on purpose: the first touch of a large one zeroes 2 MB at once (and under a
    // hypervisor the host backs it then), which held up the binning slice of a vert that
    // reached a new part of the world for 6 to 7 ms.
    bool ok = Take(kern.cells, cells * kCellSlots, false) && Take(kern.cellword, cells, true) &&
              Take(kern.occupiedcells, cells, false) && Take(kern.pairs, size_t(kPairLimit), false) &&
              Take(kern.pairheat, size_t(kPairLimit), false) &&
              Take(kern.foundpairs, size_t(kPairLimit), false) && Take(kern.foundheat, size_t(kPairLimit), false) &&
              Take(kern.shuffledraws, size_t(kPairLimit), false) &&
              Take(kern.nearpairs, size_t(kPairLimit), false) && Take(kern.nearat, size_t(kPairLimit), false) &&
              Take(kern.pairkey, size_t(kAccSlots), true) &&
              Take(kern.accx, size_t(kAccSlots), true) && Take(kern.accy, size_t(kAccSlots), true) &&
              Take(kern.frictx, size_t(kAccSlots), true) && Take(kern.fricty, size_t(kAccSlots), true) &&
              Take(kern.chargepairs, size_t(kChargePairLimit), false) && Take(kern.hslotorder, items, true) &&
              Take(kern.pinorder, items, true) && Take(kern.rodorder, items, true) && Take(kern.rodwork, items, false) &&
              Take(kern.stickorder, items, true) && Take(kern.springorder, items, true) &&
              Take(kern.packedxy, items, true) && Take(kern.refxy, items, true) && Take(kern.reach, items, true) &&
              Take(kern.alone, items, true) &&
              Take(kern.slotvert, items, false) &&
              Take(kern.vertslot, items, false) && Take(kern.slotkeys, items, false) &&
              Take(kern.slotscratch, items, false) && Take(kern.sortdigits, size_t(kSliceLimit) * kSortDigits, false);
    // The chain stops at the first failure, and `allocated` is still false, so a later call tries
    // again from the start.
    if (!ok) {
        FreeAll();
        return false;
    }
    // Stamp 0 is what every cell word starts with; the first frame's stamp is 1.
    kern.gridstamp = 0;
    // No vert count equals -1, so SlotOf and VertAtSlot fall back to the vert number and leave the
    // uncleared slot tables unread until an order is made.
    kern.slotcount = -1;
    SeedRandom(kern.rng, 17);
    kern.allocated = true;
    return true;
}
