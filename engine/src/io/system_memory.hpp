// The memory calls that differ between operating systems: large zero-filled
// regions straight from the system, and advice on how to back them.
// system_memory_posix.cpp and system_memory_windows.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gps_track_speed::detail::sys {

// A zero-filled region of `bytes` from the system, or nullptr when there is none;
// its pages are backed only once touched. On Linux, with `huge_pages`, it asks for
// transparent huge pages (only advice).
void* map_region(std::size_t bytes, bool huge_pages = true);
void unmap_region(void* region, std::size_t bytes);

// Advice that the memory of [data, data + bytes), a buffer of at least two huge
// pages, be backed by huge pages where a whole one lies in its mapping (its ends may
// share a huge page with other memory, which may then be backed so too); does
// nothing where the system has no such advice (Windows grants huge
// pages only to accounts with a special privilege).
void advise_huge_pages(const void* data, std::size_t bytes);

// Bytes of physical memory, or 0 where the system doesn't say.
std::uint64_t physical_memory_bytes();

// glibc gives each new thread a heap of its own, 64 MiB of address space, and the
// font libraries start several short-lived threads: from this call on, threads
// share the heaps there are (one per process), so that a thread costs its stack
// alone. Does nothing where malloc has no such setting.
void share_heaps_between_threads();

// Bytes of address space the process may still map under a limit set on it (POSIX
// RLIMIT_AS, `ulimit -v`), or the largest value where there is no such limit or the
// system doesn't say how much is mapped.
std::uint64_t address_space_left();

}  // namespace gps_track_speed::detail::sys
