/*
 * Checks ReadAheadThread, which runs one posted read at a time on a single worker thread that
 * lives as long as the object. post starts a read and refuses another while one is pending. wait
 * returns that read's optional message and clears the pending state; an exception thrown by the
 * read comes back as its message. The destructor does not return while a read is still running.
 */
#include "input/ReadAheadThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ReadAheadThread, EveryReadRunsOnOneKeptThreadAndGivesItsOwnResult) {
    ReadAheadThread reads;
    EXPECT_FALSE(reads.pending());
    // Successes and messages alternate, so each wait must return the result of its own read, not a
    // stale one.
    const std::vector<std::optional<std::string>> results{std::nullopt, "the file ended", std::nullopt, "EIO"};
    std::vector<std::thread::id> ranOn;
    for (const auto& expected : results) {
        ASSERT_TRUE(reads.post([&] {
            ranOn.push_back(std::this_thread::get_id());
            return expected;
        }));
        EXPECT_TRUE(reads.pending());
        // Only one read at a time: a second post is refused, not queued.
        EXPECT_FALSE(reads.post([] { return std::optional<std::string>("second"); }));
        EXPECT_EQ(reads.wait(), expected);
        EXPECT_FALSE(reads.pending());
    }
    ASSERT_EQ(ranOn.size(), results.size());
    // Reads never run on the calling thread, and all of them ran on the same worker.
    EXPECT_NE(ranOn[0], std::this_thread::get_id());
    for (const std::thread::id& id : ranOn) EXPECT_EQ(id, ranOn[0]);
}

TEST(ReadAheadThread, AReadThatThrowsFailsWithItsMessage) {
    ReadAheadThread reads;
    // A read that throws still ends the pending state; wait returns the exception's message.
    ASSERT_TRUE(reads.post([]() -> std::optional<std::string> { throw std::runtime_error("no buffer"); }));
    EXPECT_EQ(reads.wait(), std::optional<std::string>("no buffer"));
    // The thread goes on serving reads.
    ASSERT_TRUE(reads.post([] { return std::optional<std::string>(); }));
    EXPECT_EQ(reads.wait(), std::nullopt);
}

// The reader's buffers go when it does: a read still running must end before that.
TEST(ReadAheadThread, EndingWaitsForAReadStillRunning) {
    // Atomic because the worker writes the flags while the test thread reads them.
    std::atomic<bool> started{false}, finished{false};
    {
        ReadAheadThread reads;
        ASSERT_TRUE(reads.post([&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
            return std::optional<std::string>();
        }));
        while (!started) std::this_thread::yield();
    }
    // Holds only if the destructor waited for the sleeping read to finish.
    EXPECT_TRUE(finished);
}

} // namespace
