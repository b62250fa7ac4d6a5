#ifndef _WIN32

#include "io/system_memory.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace gps_track_speed::detail::sys {

void* map_region(std::size_t bytes, bool huge_pages)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (huge_pages) ::madvise(p, bytes, MADV_HUGEPAGE);  // only advice: without huge pages all still works
#else
    (void)huge_pages;
#endif
    return p;
}

void unmap_region(void* region, std::size_t bytes) { ::munmap(region, bytes); }

void advise_huge_pages(const void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = 2 << 20;
    if (bytes < 2 * kHuge) return;
    // The advice covers the ordinary pages the buffer touches, not only the huge
    // pages inside it: a large buffer from malloc is a mapping of its own, which the
    // kernel starts on a huge page, 16 bytes before the buffer. The huge page the
    // buffer begins in is then wholly the buffer's, and advised it is backed by one
    // fault instead of up to 512.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

std::uint64_t physical_memory_bytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void share_heaps_between_threads()
{
#ifdef M_ARENA_MAX
    static std::once_flag once;
    std::call_once(once, [] { ::mallopt(M_ARENA_MAX, 1); });
#endif
}

std::uint64_t address_space_left()
{
    constexpr auto UNLIMITED = std::numeric_limits<std::uint64_t>::max();
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UNLIMITED;
    // The first field of statm is the mapped size in pages.
    unsigned long long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return UNLIMITED;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (!read || page_size <= 0) return UNLIMITED;
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(page_size);
    return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

}  // namespace gps_track_speed::detail::sys

#endif
