// Vectors whose elements start on a cache line, for the converter's working
// arrays: a vector load of 32 or 64 bytes from them then never straddles two
// lines.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace SL {

template <typename T>
struct CCacheLineAllocator {
    using value_type = T;
    static constexpr std::size_t ALIGNMENT = 64;

    CCacheLineAllocator() = default;
    template <typename U>
    CCacheLineAllocator(const CCacheLineAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(ALIGNMENT)));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(ALIGNMENT)); }

    template <typename U>
    bool operator==(const CCacheLineAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const CCacheLineAllocator<U>&) const {
        return false;
    }
};

template <typename T>
using CAlignedVector = std::vector<T, CCacheLineAllocator<T>>;

}  // namespace SL
