#include "io/huge_page_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>

namespace {

using gps_track_speed::detail::HUGE_PAGE_BYTES;
using gps_track_speed::detail::HugeVector;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(HugePageAllocator, LargeArraysStartOnAHugePageAndHoldTheirValues)
{
    struct Case {
        std::size_t count;
        bool on_huge_page;
    };
    const Case cases[] = {
        {1000, false},                                      // from the heap
        {HUGE_PAGE_BYTES / sizeof(std::int64_t), true},      // exactly one huge page
        {2 * HUGE_PAGE_BYTES / sizeof(std::int64_t), true},  // exactly two huge pages
        {5 * HUGE_PAGE_BYTES / sizeof(std::int64_t) + 3, true},
    };
    for (const Case& c : cases) {
        HugeVector<std::int64_t> v(c.count);
        std::iota(v.begin(), v.end(), std::int64_t{7});
        EXPECT_EQ(address(v.data()) % HUGE_PAGE_BYTES == 0, c.on_huge_page) << c.count;
        EXPECT_EQ(v.front(), 7);
        EXPECT_EQ(v.back(), static_cast<std::int64_t>(c.count) + 6) << c.count;
    }
}

TEST(HugePageAllocator, ReleasedRegionServesTheNextArrayOfItsSize)
{
    gps_track_speed::detail::RegionCache::keep_released();
    // An odd length, so that no region another test left behind fits it as well.
    const std::size_t count = 6 * HUGE_PAGE_BYTES / sizeof(double) + 4321;
    const void* first = nullptr;
    {
        HugeVector<double> v(count, 1.5);
        first = v.data();
    }
    {
        HugeVector<double> again(count);
        EXPECT_EQ(again.data(), first);
        // Filled as asked, whatever the reused pages held.
        EXPECT_EQ(again.back(), 0.0);
    }
    // A far smaller array doesn't take a region more than twice its size.
    HugeVector<double> small(2 * HUGE_PAGE_BYTES / sizeof(double));
    EXPECT_NE(small.data(), first);
}

TEST(HugePageAllocator, ArraysMadeAndReleasedOnTwoThreadsAtOnce)
{
    const auto work = [](double seed) {
        double sum = 0.0;
        for (int round = 0; round < 20; ++round) {
            HugeVector<double> v((2 + round % 5) * HUGE_PAGE_BYTES / sizeof(double), seed);
            sum += v.front() + v.back();
        }
        return sum;
    };
    double other = 0.0;
    std::thread beside([&] { other = work(2.0); });
    const double own = work(1.0);
    beside.join();
    EXPECT_EQ(own, 40.0);
    EXPECT_EQ(other, 80.0);
}

}  // namespace
