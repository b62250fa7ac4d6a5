// Memory for working arrays of a track's length that a job makes and drops (the
// analysis's distances, times, start-line samples, runs' sums). A fresh process gets fresh pages for them,
// and the first touch of each costs a fault: a huge page takes one where ordinary
// pages take 512. An array from the heap starts anywhere within a huge page, so
// about 2 MiB of each (its ends) was faulted in ordinary pages. Here an array of
// several huge pages is a region of its own from the system that starts on a huge
// page and fills whole ones. Its own region, not the heap's: aligned blocks in the
// heap leave gaps that a process running job after job never fills again.
#pragma once

#include "io/system_memory.hpp"

#include <cstddef>
#include <cstdint>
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
        if (n > (std::numeric_limits<std::size_t>::max() - 2 * HUGE_PAGE_BYTES) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (!whole_pages(bytes)) return static_cast<T*>(::operator new(bytes));
        // A huge page more than asked for, so that the array can start on one with
        // room before it for the region's own address.
        const std::size_t region = region_bytes(bytes);
        void* base = sys::map_region(region, true);
        if (!base) throw std::bad_alloc();
        const auto at = (reinterpret_cast<std::uintptr_t>(base) + sizeof(void*) + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
        reinterpret_cast<void**>(at)[-1] = base;
        return reinterpret_cast<T*>(at);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (!whole_pages(bytes)) {
            ::operator delete(p);
            return;
        }
        sys::unmap_region(reinterpret_cast<void**>(p)[-1], region_bytes(bytes));
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    // Smaller arrays come from the heap as any: a region of their own would cost more
    // than their few faults.
    static bool whole_pages(std::size_t bytes) { return bytes >= 2 * HUGE_PAGE_BYTES; }
    static std::size_t region_bytes(std::size_t bytes)
    {
        return (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES + HUGE_PAGE_BYTES;
    }
};

// A vector of a track's length for the analysis's own use.
template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace gps_track_speed::detail
