// Memory for the element tree of a large file. Each first touch of a normal
// 4 KiB page costs a fault, and on a virtual machine those faults dominated the
// reading of a large GPX file; transparent huge pages cut their number 512-fold.
#pragma once

#include "io/system_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gps_track_speed::detail {

// Readers ask for huge pages on a large, not yet touched buffer: a million-point
// track otherwise spends much of its reading time in page faults.
using sys::advise_huge_pages;

// Room for n values in an empty vector, its pages asked to be huge before they are
// first touched: for the working arrays of a track's length, whose page faults
// otherwise cost more than the work done in them.
template <class T>
void reserve_huge(std::vector<T>& v, std::size_t n)
{
    v.reserve(n);
    advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// A vector of n copies of `value` in memory asked to be huge (reserve_huge).
template <class T>
std::vector<T> huge_vector(std::size_t n, const T& value = T())
{
    std::vector<T> v;
    reserve_huge(v, n);
    v.resize(n, value);
    return v;
}

// Throws std::bad_alloc when the process can't map `bytes` more under a limit on
// its address space. For work done in libraries that end the process where they run
// out (GLib aborts when it can't make a thread or allocate), so that the job stops
// first with its own message.
void require_address_space(std::uint64_t bytes);

// A zero-filled region from the system (sys::map_region), with huge pages where
// the system gives them, or with small pages for a sparse region: only the pages
// written to take memory.
class BulkRegion {
public:
    enum class Pages { huge, small };
    BulkRegion() = default;
    // Throws std::bad_alloc when the mapping fails.
    explicit BulkRegion(std::size_t size, Pages pages = Pages::huge);
    ~BulkRegion();
    BulkRegion(BulkRegion&& other) noexcept;
    BulkRegion& operator=(BulkRegion&& other) noexcept;
    BulkRegion(const BulkRegion&) = delete;
    BulkRegion& operator=(const BulkRegion&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool contains(const void* p) const
    {
        const char* c = static_cast<const char*>(p);
        return data_ != nullptr && c >= data_ && c < data_ + size_;
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// While a scope is alive, pugixml allocates its nodes on this thread from
// huge-page regions that are all released at once when the scope ends; other
// threads and other times use the ordinary heap. Documents that allocate in the
// scope must be destroyed before it ends.
class PugiArenaScope {
public:
    PugiArenaScope();
    ~PugiArenaScope();
    PugiArenaScope(const PugiArenaScope&) = delete;
    PugiArenaScope& operator=(const PugiArenaScope&) = delete;

    void* allocate(std::size_t n);
    bool owns(const void* p) const;

private:
    std::vector<BulkRegion> regions_;
    std::size_t used_ = 0;  // in the last region
    PugiArenaScope* outer_;
};

}  // namespace gps_track_speed::detail
