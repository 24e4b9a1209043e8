// Aligned, growable columns for the scene store.
//
// A column is one heap block of trivially copyable elements, 64-byte aligned (a cache line, which
// also satisfies the 32-byte alignment that vector loads and the vertex buffer need). It knows only
// its block and its capacity; counts live with the kind that owns the column. Reallocation keeps
// the contents and reports failure instead of aborting, so a kind that cannot grow stays as it was.
//
// Large blocks are mapped from the system rather than taken from the heap: they arrive zeroed
// without a pass over them, their pages are touched only when used, and a shrink gives back the
// tail in place instead of copying what is kept into a fresh block (a mass deletion of verts
// would otherwise copy and fault in tens of megabytes). Under the address sanitizer every block
// comes from the heap, so that its bounds are checked.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace plat {

constexpr std::size_t kColumnAlignment = 64;

// Tests make the allocator fail: with a budget of n >= 0, every allocation after the next n
// fails until the budget is set back to -1, no limit.
inline std::atomic<int32_t> allocationbudget{-1};

// Whether the test budget lets one more allocation through (and counts it).
inline bool TakeAllocationBudget() {
    int32_t budget = allocationbudget.load();
    while (budget > 0 && !allocationbudget.compare_exchange_weak(budget, budget - 1)) {}
    return budget != 0;
}

// Returns a block of `bytes` bytes, zero-filled unless the caller overwrites it anyway, or null
// when the allocator cannot serve it.
inline void* AllocateAligned(std::size_t bytes, bool zerofill = true) {
    if (!TakeAllocationBudget()) return nullptr;
    std::size_t rounded = (bytes + kColumnAlignment - 1) / kColumnAlignment * kColumnAlignment;
    if (rounded == 0) rounded = kColumnAlignment;
    void* block = std::aligned_alloc(kColumnAlignment, rounded);
    if (block && zerofill) std::memset(block, 0, rounded);
    return block;
}

inline void FreeAligned(void* block) { std::free(block); }

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMappedBlockBytes = SIZE_MAX;
#else
constexpr std::size_t kMappedBlockBytes = std::size_t{1} << 20;
#endif

// A column's block of `bytes` bytes: mapped (and so zeroed) from kMappedBlockBytes on, else as
// AllocateAligned gives it. Null when it cannot be had.
inline void* AllocateColumnBlock(std::size_t bytes, bool zerofill) {
    if (bytes < kMappedBlockBytes) return AllocateAligned(bytes, zerofill);
    if (!TakeAllocationBudget()) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

inline void FreeColumnBlock(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes < kMappedBlockBytes) FreeAligned(block);
    else munmap(block, bytes);
}

template <class T>
class Column {
    static_assert(std::is_trivially_copyable_v<T>, "columns hold plain data");

public:
    Column() = default;
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    Column(Column&& other) noexcept { swap(other); }
    Column& operator=(Column&& other) noexcept {
        Column gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~Column() { FreeColumnBlock(data_, Bytes(capacity_)); }

    T& operator[](std::ptrdiff_t i) { return data_[i]; }
    const T& operator[](std::ptrdiff_t i) const { return data_[i]; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    int32_t capacity() const { return capacity_; }

    void swap(Column& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
    }

    // A block of the new size, filled with the first `keep` elements of this column and zeros
    // after them; the column itself is untouched until the caller swaps the two.
    Column Resized(int32_t newcapacity, int32_t keep, bool zerofill = true) const {
        Column fresh;
        fresh.data_ = static_cast<T*>(AllocateColumnBlock(Bytes(newcapacity), zerofill));
        if (!fresh.data_) return fresh;
        fresh.capacity_ = newcapacity;
        if (keep > newcapacity) keep = newcapacity;
        if (data_ && keep > 0) std::memcpy(fresh.data_, data_, Bytes(keep));
        return fresh;
    }

    // Cuts the column to `newcapacity` (not above its capacity), keeping the first `keep`
    // elements and zeroing the rest. Never fails: a block that can neither shrink in place nor
    // be copied into a smaller one stays as it is, only larger than asked.
    void Shrink(int32_t newcapacity, int32_t keep) {
        if (keep > newcapacity) keep = newcapacity;
        const std::size_t had = Bytes(capacity_), wanted = Bytes(newcapacity);
        if (had >= kMappedBlockBytes && wanted >= kMappedBlockBytes && mremap(data_, had, wanted, 0) != MAP_FAILED) {
            capacity_ = newcapacity;
        } else if (Column fresh = Resized(newcapacity, keep); fresh.allocated()) {
            swap(fresh);
            return;
        }
        if (data_ && keep < capacity_) std::memset(data_ + keep, 0, Bytes(capacity_ - keep));
    }

    bool allocated() const { return data_ != nullptr; }

private:
    static std::size_t Bytes(int32_t count) { return sizeof(T) * static_cast<std::size_t>(count); }

    T* data_ = nullptr;
    int32_t capacity_ = 0;
};

// Reallocates every given column to `newcapacity`, keeping the first `keep` elements of each.
// All or nothing: when any block cannot be had, every column stays as it was and false is returned.
// A shrink of them all always succeeds.
template <class... Columns>
bool ReallocateColumns(int32_t newcapacity, int32_t keep, Columns&... columns) {
    if (((newcapacity <= columns.capacity()) && ...)) {
        (columns.Shrink(newcapacity, keep), ...);
        return true;
    }
    auto fresh = std::make_tuple(columns.Resized(newcapacity, keep)...);
    bool ok = std::apply([](auto&... f) { return (f.allocated() && ...); }, fresh);
    if (!ok) return false;
    std::apply([&](auto&... f) { (columns.swap(f), ...); }, fresh);
    return true;
}

}  // namespace plat
