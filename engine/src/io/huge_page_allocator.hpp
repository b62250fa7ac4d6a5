// Memory for working arrays of a track's length that a job makes and drops (the
// analysis's distances, times, start-line samples, runs' sums). A fresh process gets fresh pages for them,
// and the first touch of each costs a fault: a huge page takes one where ordinary
// pages take 512. An array from the heap starts anywhere within a huge page, so
// about 2 MiB of each (its ends) was faulted in ordinary pages. Here an array of
// a huge page or more is a region of its own from the system that starts on a huge
// page and fills whole ones. Its own region, not the heap's: aligned blocks in the
// heap leave gaps that a process running job after job never fills again.
#pragma once

#include "io/system_memory.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace gps_track_speed::detail {

inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// Released regions kept for the next arrays of a process that analyses track after
// track (the window, job after job): their pages are backed already, where a fresh
// region pays a fault for each on first touch. A handful, and no more bytes than a
// million-point analysis releases, so that a process between jobs holds little.
// Only once asked to (keep_released): a process that makes one analysis (a
// command-line job) would gain nothing, and the kept pages would raise its peak
// memory while it writes its files.
class RegionCache {
public:
    static constexpr std::size_t MAX_BYTES = std::size_t{64} << 20;

    // From now on, released regions are kept.
    static void keep_released()
    {
        Kept& kept = instance();
        const std::lock_guard lock(kept.mutex);
        kept.keeping = true;
    }

    struct Region {
        void* base = nullptr;
        std::size_t bytes = 0;
    };

    // The smallest kept region of at least `bytes` and at most twice as many, taken
    // out of the cache; {nullptr, 0} when none fits.
    static Region take(std::size_t bytes)
    {
        Kept& kept = instance();
        const std::lock_guard lock(kept.mutex);
        Region* best = nullptr;
        for (Region& r : kept.regions)
            if (r.base && r.bytes >= bytes && r.bytes / 2 <= bytes && (!best || r.bytes < best->bytes)) best = &r;
        if (!best) return {};
        const Region out = *best;
        *best = {};
        kept.bytes -= out.bytes;
        return out;
    }

    // Keeps a region, dropping the oldest kept ones where it would overfill the
    // cache; a region larger than the whole cache, or any before keep_released, goes
    // back to the system at once.
    static void give(Region region)
    {
        Kept& kept = instance();
        std::array<Region, SLOTS + 1> dropped{};
        std::size_t drops = 0;
        {
            const std::lock_guard lock(kept.mutex);
            if (!kept.keeping || region.bytes > MAX_BYTES) {
                dropped[drops++] = region;
            } else {
                std::size_t slot = SLOTS;
                while (kept.bytes + region.bytes > MAX_BYTES || (slot = empty_slot(kept)) == SLOTS) {
                    std::size_t oldest = SLOTS;
                    for (std::size_t i = 0; i < SLOTS; ++i)
                        if (kept.regions[i].base && (oldest == SLOTS || kept.age[i] < kept.age[oldest])) oldest = i;
                    kept.bytes -= kept.regions[oldest].bytes;
                    dropped[drops++] = kept.regions[oldest];
                    kept.regions[oldest] = {};
                }
                kept.regions[slot] = region;
                kept.age[slot] = ++kept.clock;
                kept.bytes += region.bytes;
            }
        }
        // Unmapped outside the lock: the other thread of an analysis may be waiting for it.
        for (std::size_t i = 0; i < drops; ++i) sys::unmap_region(dropped[i].base, dropped[i].bytes);
    }

private:
    static constexpr std::size_t SLOTS = 8;
    struct Kept {
        std::mutex mutex;
        std::array<Region, SLOTS> regions{};
        std::array<std::uint64_t, SLOTS> age{};
        std::uint64_t clock = 0;
        std::size_t bytes = 0;
        bool keeping = false;
    };
    // Never destroyed: an array may be released while the process ends.
    static Kept& instance()
    {
        static Kept* const kept = new Kept;
        return *kept;
    }
    static std::size_t empty_slot(const Kept& kept)
    {
        for (std::size_t i = 0; i < SLOTS; ++i)
            if (!kept.regions[i].base) return i;
        return SLOTS;
    }
};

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
        // room before it for the region's address and size (the region starts on an
        // ordinary page, so there is a page of room at least).
        RegionCache::Region region = RegionCache::take(region_bytes(bytes));
        if (!region.base) {
            region = {sys::map_region(region_bytes(bytes), true), region_bytes(bytes)};
            if (!region.base) throw std::bad_alloc();
        }
        const auto at =
            (reinterpret_cast<std::uintptr_t>(region.base) + sizeof(RegionCache::Region) + HUGE_PAGE_BYTES - 1) &
            ~(HUGE_PAGE_BYTES - 1);
        reinterpret_cast<RegionCache::Region*>(at)[-1] = region;
        return reinterpret_cast<T*>(at);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (!whole_pages(bytes)) {
            ::operator delete(p);
            return;
        }
        RegionCache::give(reinterpret_cast<const RegionCache::Region*>(p)[-1]);
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    // Smaller arrays come from the heap as any: a region of their own would cost more
    // than their few faults. From one huge page on, a region pays: an array of 4 MB
    // from the heap (a column of half a million points, as a table read in two pieces
    // makes) took about a thousand ordinary faults where its region takes two or three.
    static bool whole_pages(std::size_t bytes) { return bytes >= HUGE_PAGE_BYTES; }
    static std::size_t region_bytes(std::size_t bytes)
    {
        return (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES + HUGE_PAGE_BYTES;
    }
};

// A vector of a track's length for the analysis's own use.
template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace gps_track_speed::detail
