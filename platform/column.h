// Aligned, growable columns for the scene store.
//
// A column is one heap block of trivially copyable elements, 64-byte aligned (a cache line, which
// also satisfies the 32-byte alignment that vector loads and the vertex buffer need). It knows only
// its block and its capacity; counts live with the kind that owns the column. Reallocation keeps
// the contents and reports failure instead of aborting, so a kind that cannot grow stays as it was.
#pragma once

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

// Returns a block of `bytes` bytes, zero-filled unless the caller overwrites it anyway, or null
// when the allocator cannot serve it.
inline void* AllocateAligned(std::size_t bytes, bool zerofill = true) {
    int32_t budget = allocationbudget.load();
    while (budget > 0 && !allocationbudget.compare_exchange_weak(budget, budget - 1)) {}
    if (budget == 0) return nullptr;
    std::size_t rounded = (bytes + kColumnAlignment - 1) / kColumnAlignment * kColumnAlignment;
    if (rounded == 0) rounded = kColumnAlignment;
    void* block = std::aligned_alloc(kColumnAlignment, rounded);
    if (block && zerofill) std::memset(block, 0, rounded);
    return block;
}

inline void FreeAligned(void* block) { std::free(block); }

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
    ~Column() { FreeAligned(data_); }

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
    // after them; the column itself is untouched until Adopt.
    Column Resized(int32_t newcapacity, int32_t keep, bool zerofill = true) const {
        Column fresh;
        fresh.data_ = static_cast<T*>(AllocateAligned(sizeof(T) * static_cast<std::size_t>(newcapacity), zerofill));
        if (!fresh.data_) return fresh;
        fresh.capacity_ = newcapacity;
        if (keep > newcapacity) keep = newcapacity;
        if (data_ && keep > 0) std::memcpy(fresh.data_, data_, sizeof(T) * static_cast<std::size_t>(keep));
        return fresh;
    }

    bool allocated() const { return data_ != nullptr; }

private:
    T* data_ = nullptr;
    int32_t capacity_ = 0;
};

// Reallocates every given column to `newcapacity`, keeping the first `keep` elements of each.
// All or nothing: when any block cannot be had, every column stays as it was and false is returned.
template <class... Columns>
bool ReallocateColumns(int32_t newcapacity, int32_t keep, Columns&... columns) {
    auto fresh = std::make_tuple(columns.Resized(newcapacity, keep)...);
    bool ok = std::apply([](auto&... f) { return (f.allocated() && ...); }, fresh);
    if (!ok) return false;
    std::apply([&](auto&... f) { (columns.swap(f), ...); }, fresh);
    return true;
}

}  // namespace plat
