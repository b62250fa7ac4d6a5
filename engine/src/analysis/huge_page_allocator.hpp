// Memory for the analysis's working arrays of a track's length (distances, times,
// the start-line samples, the runs' sums). A fresh process gets fresh pages for them,
// and the first touch of each costs a fault: a huge page takes one where ordinary
// pages take 512. An array from the heap starts anywhere within a huge page, so
// about 2 MiB of each (its ends) was faulted in ordinary pages. Here an array of
// several huge pages starts on one and fills whole ones, all asked to be huge.
#pragma once

#include "io/bulk_memory.hpp"

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace gps_track_speed::detail {

inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > (std::numeric_limits<std::size_t>::max() - HUGE_PAGE_BYTES) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (!whole_pages(bytes)) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
        void* p = ::operator new(rounded, std::align_val_t{HUGE_PAGE_BYTES});
        advise_huge_pages(p, rounded);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (!whole_pages(n * sizeof(T))) ::operator delete(p);
        else ::operator delete(p, std::align_val_t{HUGE_PAGE_BYTES});
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    // Smaller arrays come from the heap as any: rounding them up would waste more
    // than their few faults cost.
    static bool whole_pages(std::size_t bytes) { return bytes >= 2 * HUGE_PAGE_BYTES; }
};

// A vector of a track's length for the analysis's own use.
template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace gps_track_speed::detail
