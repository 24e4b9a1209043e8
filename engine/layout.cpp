#include "engine/layout.h"

#include <algorithm>

#include "engine/jobs.h"
#include "engine/kernels.h"
#include "model/shell.h"
#include "model/store.h"

namespace {

// Spreads the 10 low bits of v over the even bits.
uint32_t SpreadBits(uint32_t v) {
    v &= 0x3FF;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// Grid column or row of a coordinate, kept inside the grid (positions are not yet clamped, and
// may be no number, when the order is made).
uint32_t CellCoordinate(float c) {
    if (!(c > -kWorldLimit)) c = -kWorldLimit;
    if (c > kWorldLimit) c = kWorldLimit;
    return static_cast<uint32_t>(GridColumn(c));
}

uint32_t ZOrderKey(const PointVertex& p) {
    return SpreadBits(CellCoordinate(LoadShared(p.x))) | SpreadBits(CellCoordinate(LoadShared(p.y))) << 1;
}

int32_t* Digits(int32_t slice) { return kern.sortdigits + static_cast<size_t>(slice) * kSortDigits; }

// Turns the slices' digit counts into the places where each slice's first vert of each digit
// goes: digit after digit, and within a digit slice after slice, so the sort is stable.
void PlaceDigits(int32_t nslices) {
    int32_t at = 0;
    for (int32_t d = 0; d < kSortDigits; ++d) {
        for (int32_t s = 0; s < nslices; ++s) {
            int32_t& c = Digits(s)[d];
            const int32_t count = c;
            c = at;
            at += count;
        }
    }
}

constexpr uint32_t kLowDigit = kSortDigits - 1;
constexpr int32_t kHighShift = 10;
static_assert(kSortDigits == 1 << kHighShift, "two digits cover the 20-bit keys");

}  // namespace

void OrderBlock(int32_t slice, int32_t nslices) {
    const ItemRange r = BlockItems(slice, nslices, store.nof_verts);
    uint32_t* keys = kern.slotkeys;
    uint16_t* scratch = kern.slotscratch;
    int32_t* digits = Digits(slice);
    switch (kern.orderstep) {
    case ORDER_COUNT_LOW: {
        const PointVertex* rec = store.verts.rec.data();
        std::fill(digits, digits + kSortDigits, 0);
        for (int32_t v = r.begin; v < r.end; ++v) {
            keys[v] = ZOrderKey(rec[v]);
            ++digits[keys[v] & kLowDigit];
        }
        break;
    }
    case ORDER_FILE_LOW:
        for (int32_t v = r.begin; v < r.end; ++v) scratch[digits[keys[v] & kLowDigit]++] = static_cast<uint16_t>(v);
        break;
    case ORDER_COUNT_HIGH:
        std::fill(digits, digits + kSortDigits, 0);
        for (int32_t k = r.begin; k < r.end; ++k) ++digits[keys[scratch[k]] >> kHighShift];
        break;
    case ORDER_FILE_HIGH:
        for (int32_t k = r.begin; k < r.end; ++k) kern.slotvert[digits[keys[scratch[k]] >> kHighShift]++] = scratch[k];
        break;
    case ORDER_INVERT:
        for (int32_t k = r.begin; k < r.end; ++k) kern.vertslot[kern.slotvert[k]] = static_cast<uint16_t>(k);
        break;
    default: break;
    }
}

void RefreshSlotOrder(void (*post)(int32_t job, RandomState& own), int32_t nslices) {
    const int32_t n = store.nof_verts;
    // The deterministic mode bins and integrates the verts by number, as its draws are made.
    const bool bynumber = shell.states.deterministic != 0;
    if (kern.slotcount == n && kern.slotsbynumber == bynumber && (bynumber || ++kern.slotage < kReorderFrames)) return;
    RandomState unused{};  // the steps draw nothing
    auto run = [&](int32_t step) {
        kern.orderstep = step;
        if (post) post(JOB_ORDER, unused);
        else OrderBlock(0, 1);
    };
    if (bynumber) {
        for (int32_t k = 0; k < n; ++k) kern.slotvert[k] = static_cast<uint16_t>(k);
    } else {
        const int32_t slices = post ? nslices : 1;
        run(ORDER_COUNT_LOW);
        PlaceDigits(slices);
        run(ORDER_FILE_LOW);
        run(ORDER_COUNT_HIGH);
        PlaceDigits(slices);
        run(ORDER_FILE_HIGH);
    }
    run(ORDER_INVERT);
    kern.slotsbynumber = bynumber;
    kern.slotcount = n;
    kern.slotage = 0;
    ++kern.slotgeneration;
}

void ForgetSlotOrder() { kern.slotcount = -1; }

void PackSlots(int32_t begin, int32_t end) {
    const PointVertex* rec = store.verts.rec.data();
    for (int32_t k = begin; k < end; ++k) {
        const PointVertex& p = rec[VertAtSlot(k)];
        kern.packedxy[k] = {LoadShared(p.x), LoadShared(p.y)};
    }
}

void WriteBackSlots(int32_t slice, int32_t nslices) {
    PointVertex* rec = store.verts.rec.data();
    const ItemRange ks = BlockItems(slice, nslices, store.nof_verts);
    if (kern.frame.plan.skin) CheckReaches(kern.packedxy, ks.begin, ks.end);
    // The GUI thread reads the records for every frame it draws.
    for (int32_t k = ks.begin; k < ks.end; ++k) {
        PointVertex& p = rec[kern.slotvert[k]];
        StoreShared(p.x, kern.packedxy[k].x);
        StoreShared(p.y, kern.packedxy[k].y);
    }
}
