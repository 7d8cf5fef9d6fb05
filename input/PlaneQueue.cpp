/*
 * Passes plane indices between one decoding thread and one consumer under a single mutex and
 * condition variable. The producer takes indices from free_, fills the plane and queues it in
 * ready_. next() pops each frame and holds its plane until the next call or release(). End and
 * Failure items are left in ready_.
 */
#include "input/PlaneQueue.h"

PlaneQueue::PlaneQueue(size_t planeCount, size_t planeSamples) {
    planes_.reserve(planeCount);
    // With planeCount 3, free_ starts as {0} and spare_ is 2; planes 1 and 2 are handed out later
    // by next().
    for (size_t i = 0; i < planeCount; ++i) planes_.push_back(gpu::PlaneMemory::zeroed(planeSamples * sizeof(uint16_t)));
    if (planeCount == 0) return;
    free_.push_back(0);
    spare_ = planeCount - 1;
}

std::optional<size_t> PlaneQueue::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
    // A stop wins even when a free plane is waiting.
    if (stopped_) return std::nullopt;
    const size_t plane = free_.back();
    free_.pop_back();
    return plane;
}

void PlaneQueue::pushFrame(size_t plane) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back({Item::Kind::Frame, plane, {}});
    }
    changed_.notify_all();
}

void PlaneQueue::pushEnd(size_t plane) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(plane);
        ready_.push_back({Item::Kind::End, 0, {}});
    }
    changed_.notify_all();
}

void PlaneQueue::pushFailure(size_t plane, std::string message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The failed frame's plane goes back to free_ at once, since no item refers to it.
        free_.push_back(plane);
        ready_.push_back({Item::Kind::Failure, 0, std::move(message)});
    }
    changed_.notify_all();
}

void PlaneQueue::pushFailure(std::string message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back({Item::Kind::Failure, 0, std::move(message)});
    }
    changed_.notify_all();
}

void PlaneQueue::releaseHeld() {
    if (!held_) return;
    free_.push_back(*held_);
    held_.reset();
    // Wakes a producer blocked in acquire() on an empty free_.
    changed_.notify_all();
}

void PlaneQueue::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    releaseHeld();
}

PlaneQueue::Item PlaneQueue::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Spare planes are given out only while the consumer keeps a plane across calls. With 3 planes
    // and spare_ 2, index 1 then index 2 join free_, and spare_ stays 0 from then on.
    if (held_)
        for (; spare_ > 0; --spare_) free_.push_back(planes_.size() - spare_);
    releaseHeld();
    changed_.wait(lock, [this] { return stopped_ || !ready_.empty(); });
    // Empty only after stop(): the default Item is an End.
    if (ready_.empty()) return {};
    Item item = ready_.front();
    // End and Failure are not popped, so later calls see them again.
    if (item.kind == Item::Kind::Frame) {
        ready_.pop_front();
        held_ = item.plane;
    }
    return item;
}

void PlaneQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}
