#include <filesystem>

#include <gtest/gtest.h>

#include "gpu/WorkerThreads.h"
#include "tests/input/ContainerFixtures.h"

using namespace containerfixtures;

namespace {

long threadsOfThisProcess() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

} // namespace

// ZELM_THREADS bounds the whole run: the test and reference decoders share the run's threads
// (about half each) instead of starting one frame thread per core apiece.
TEST(DecoderThreads, EachDecoderTakesAboutHalfTheRunsThreads) {
    const std::filesystem::path video = h264FrameIndex();
    const int previous = gpu::workerThreadCount();
    struct {
        int runThreads;
        long decoderThreads;  // FFmpeg starts none for one thread
    } const cases[] = {{1, 0}, {2, 2}, {4, 3}, {8, 5}};
    for (const auto& c : cases) {
        gpu::setWorkerThreadCount(c.runThreads);
        const long before = threadsOfThisProcess();
        auto reader = openPlaneReader(video);
        ASSERT_TRUE(reader->nextPixelBuffer()) << c.runThreads << " threads";
        // The reader's own decoding thread and the decoder's frame threads.
        EXPECT_LE(threadsOfThisProcess() - before, 1 + c.decoderThreads) << c.runThreads << " threads";
    }
    gpu::setWorkerThreadCount(previous);
}

// Decoding starts when the reader opens, not at the first request: the first frame of each
// input is on its way while the run is set up, and the two inputs start at once.
TEST(DecoderThreads, DecodingStartsWhenTheReaderOpens) {
    const std::filesystem::path video = h264FrameIndex();
    const int previous = gpu::workerThreadCount();
    gpu::setWorkerThreadCount(1);  // no frame threads: the reader's own thread is the only one
    const long before = threadsOfThisProcess();
    auto reader = openPlaneReader(video);
    EXPECT_EQ(threadsOfThisProcess() - before, 1);
    ASSERT_TRUE(reader->nextPixelBuffer());
    gpu::setWorkerThreadCount(previous);
}
