/*
 * Supplies memory mapped from the system and routes pugixml's allocations through it. BulkRegion
 * owns one mapping and unmaps it on destruction or move-assignment. PugiArenaScope installs, once
 * per process, hooks that send each pugixml request on the current thread to the innermost live
 * scope, which carves 16-byte-aligned pieces from regions of at least 64 MiB. Frees of that memory
 * are ignored, and all of it returns when the scope's regions are destroyed. With no scope active,
 * requests reach the allocator pugixml had before.
 */
#include "io/bulk_memory.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace gps_track_speed::detail {

void require_address_space(std::uint64_t bytes)
{
    if (sys::address_space_left() < bytes) throw std::bad_alloc();
}

// A zero size becomes 1, so the mapping call never gets a zero length.
BulkRegion::BulkRegion(std::size_t size, Pages pages) : size_(std::max<std::size_t>(size, 1))
{
    data_ = static_cast<char*>(sys::map_region(size_, pages == Pages::huge));
    if (data_ == nullptr) throw std::bad_alloc();
}

BulkRegion::~BulkRegion()
{
    if (data_ != nullptr) sys::unmap_region(data_, size_);
}

// The moved-from region is left null and its destructor unmaps nothing.
BulkRegion::BulkRegion(BulkRegion&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

BulkRegion& BulkRegion::operator=(BulkRegion&& other) noexcept
{
    if (this != &other) {
        if (data_ != nullptr) sys::unmap_region(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

namespace {

constexpr std::size_t ARENA_REGION = std::size_t{64} << 20;

// Innermost scope on this thread; nested scopes chain through outer_, and each restores its outer
// scope when destroyed.
thread_local PugiArenaScope* active_scope = nullptr;
pugi::allocation_function heap_allocate = nullptr;
pugi::deallocation_function heap_deallocate = nullptr;

void* routed_allocate(std::size_t n)
{
    if (active_scope != nullptr) return active_scope->allocate(n);
    return heap_allocate(n);
}

void routed_deallocate(void* p)
{
    // Memory of the active scope goes back all at once when the scope ends.
    if (active_scope != nullptr && active_scope->owns(p)) return;
    heap_deallocate(p);
}

}  // namespace

PugiArenaScope::PugiArenaScope() : outer_(active_scope)
{
    // The earlier functions are saved before being replaced, so calls outside any scope still
    // reach them; running this once keeps a later scope from saving the routed functions as the
    // heap ones.
    static std::once_flag installed;
    std::call_once(installed, [] {
        heap_allocate = pugi::get_memory_allocation_function();
        heap_deallocate = pugi::get_memory_deallocation_function();
        pugi::set_memory_management_functions(routed_allocate, routed_deallocate);
    });
    active_scope = this;
}

PugiArenaScope::~PugiArenaScope() { active_scope = outer_; }

void* PugiArenaScope::allocate(std::size_t n)
{
    // Rounds up to 16, e.g. 40 becomes 48; if the last region lacks room, a new one of max(n, 64
    // MiB) opens and the old one's remainder stays unused.
    n = (n + 15) & ~std::size_t{15};
    if (regions_.empty() || regions_.back().size() - used_ < n) {
        try {
            regions_.emplace_back(std::max(n, ARENA_REGION));
        } catch (const std::bad_alloc&) {
            return nullptr;  // pugixml reports it as out of memory
        }
        used_ = 0;
    }
    void* p = regions_.back().data() + used_;
    used_ += n;
    return p;
}

bool PugiArenaScope::owns(const void* p) const
{
    // A linear search over all regions on each free made while the scope is active.
    return std::any_of(regions_.begin(), regions_.end(), [p](const BulkRegion& r) { return r.contains(p); });
}

}  // namespace gps_track_speed::detail
