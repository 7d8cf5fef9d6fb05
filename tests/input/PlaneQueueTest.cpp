#include "input/PlaneQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;
using Kind = PlaneQueue::Item::Kind;

// Whether the producer gets a plane within `wait` (it blocks while none is free).
std::optional<size_t> acquireWithin(PlaneQueue& queue, std::chrono::milliseconds wait) {
    auto acquired = std::async(std::launch::async, [&] { return queue.acquire(); });
    if (acquired.wait_for(wait) == std::future_status::ready) return acquired.get();
    queue.stop();  // unblocks the producer so that the future can end
    acquired.get();
    return std::nullopt;
}

TEST(PlaneQueue, AReleasedPlaneTakesAFrameBeforeTheNextCall) {
    PlaneQueue queue(1, 16);
    const std::optional<size_t> first = queue.acquire();
    ASSERT_TRUE(first);
    queue.pushFrame(*first);
    ASSERT_EQ(queue.next().kind, Kind::Frame);
    queue.release();
    const std::optional<size_t> again = acquireWithin(queue, 10s);
    ASSERT_EQ(again, first);
    queue.pushFrame(*again);
    // The next call finds the frame and gives back nothing twice.
    const PlaneQueue::Item item = queue.next();
    EXPECT_EQ(item.kind, Kind::Frame);
    EXPECT_EQ(item.plane, *first);
}

TEST(PlaneQueue, APlaneReleasedEarlyIsNotFreedAgainByTheNextCall) {
    PlaneQueue queue(2, 16);
    for (int frame = 0; frame < 2; ++frame) {
        const std::optional<size_t> plane = queue.acquire();
        ASSERT_TRUE(plane);
        queue.pushFrame(*plane);
    }
    ASSERT_EQ(queue.next().kind, Kind::Frame);
    queue.release();
    queue.release();
    ASSERT_EQ(queue.next().kind, Kind::Frame);
    // One plane is held by the caller, so exactly one is free.
    const std::optional<size_t> free = queue.acquire();
    ASSERT_TRUE(free);
    EXPECT_FALSE(acquireWithin(queue, 200ms));
}

} // namespace
