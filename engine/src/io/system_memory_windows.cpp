#ifdef _WIN32

#include "io/system_memory.hpp"

#include <limits>

#include <windows.h>

namespace gps_track_speed::detail::sys {

// VirtualAlloc hands out zeroed pages that are only backed once touched, like an
// anonymous mapping.
void* map_region(std::size_t bytes, bool)
{
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_region(void* region, std::size_t) { ::VirtualFree(region, 0, MEM_RELEASE); }

void advise_huge_pages(const void*, std::size_t) {}

std::uint64_t physical_memory_bytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// The Windows heap grows per process, not per thread.
void share_heaps_between_threads() {}

// Windows sets no limit on a process's address space short of a job object's, which
// a desktop program isn't started in.
std::uint64_t address_space_left() { return std::numeric_limits<std::uint64_t>::max(); }

}  // namespace gps_track_speed::detail::sys

#endif
