// The memory calls that differ between operating systems: large zero-filled
// regions straight from the system, and advice on how to back them.
// system_memory_posix.cpp and system_memory_windows.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gps_track_speed::detail::sys {

// A zero-filled region of `bytes` from the system, or nullptr when there is none.
// On Linux it asks for transparent huge pages (only advice).
void* map_region(std::size_t bytes);
void unmap_region(void* region, std::size_t bytes);

// Advice that the whole 2 MiB pages inside [data, data + bytes) be backed by huge
// pages; does nothing where the system has no such advice (Windows grants huge
// pages only to accounts with a special privilege).
void advise_huge_pages(const void* data, std::size_t bytes);

// Bytes of physical memory, or 0 where the system doesn't say.
std::uint64_t physical_memory_bytes();

}  // namespace gps_track_speed::detail::sys
