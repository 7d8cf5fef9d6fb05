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

// A caller that gives its plane back at once shares one plane with the producer, however
// many the queue has; one that holds it into its next call lets the producer run ahead on the
// others meanwhile. An early release is not given back a second time by the next call.
TEST(PlaneQueue, TheProducerRunsAheadOnMorePlanesOnlyForACallerThatHoldsOne) {
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "caller holds its plane" : "caller gives its plane back");
        PlaneQueue queue(3, 16);
        for (int frame = 0; frame < 3; ++frame) {
            auto produced = std::async(std::launch::async, [&] {
                if (const std::optional<size_t> plane = queue.acquire()) queue.pushFrame(*plane);
            });
            ASSERT_EQ(queue.next().kind, Kind::Frame);
            produced.get();
            if (!holds) {
                queue.release();
                queue.release();
            }
        }
        // The caller holds one plane or none, and no frame waits: the others are free.
        size_t free = 0;
        while (acquireWithin(queue, 200ms)) ++free;
        EXPECT_EQ(free, holds ? 2u : 1u);
    }
}

} // namespace
