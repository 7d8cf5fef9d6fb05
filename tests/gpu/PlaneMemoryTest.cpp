#include "gpu/PlaneMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(PlaneMemory, FramesGetWholeHugePagesOfTheirOwnAndSmallBlocksComeFromTheHeap) {
    struct Case {
        size_t bytes;
        bool mapped;
        size_t reserved;
    };
    // 1080p luma bytes, a 1080p float plane, a 4K float plane, and blocks below 1 MiB.
    for (const Case& c : {Case{1920 * 1080, true, 2 * kMiB}, Case{1920 * 1080 * 4, true, 8 * kMiB},
                          Case{3840 * 2160 * 4, true, 32 * kMiB}, Case{kMiB - 1, false, kMiB - 1}, Case{64, false, 64}}) {
        SCOPED_TRACE(c.bytes);
        gpu::PlaneMemory memory(c.bytes);
        ASSERT_NE(memory.data(), nullptr);
        EXPECT_EQ(memory.size(), c.bytes);
        EXPECT_EQ(memory.isMapped(), c.mapped);
        EXPECT_EQ(memory.reserved(), c.reserved);
        const auto address = reinterpret_cast<uintptr_t>(memory.data());
        EXPECT_EQ(address % (c.mapped ? 2 * kMiB : 64), 0u);
        // Mapped memory comes zeroed; every byte can be written.
        if (c.mapped) {
            const auto* bytes = static_cast<const unsigned char*>(memory.data());
            EXPECT_EQ(bytes[0], 0);
            EXPECT_EQ(bytes[c.bytes - 1], 0);
        }
        std::memset(memory.data(), 0xab, c.bytes);
    }
}

// Heap blocks come as they are; zeroed() clears them as mapped ones come.
TEST(PlaneMemory, ZeroedBlocksHoldOnlyZeros) {
    for (size_t bytes : {size_t{100}, kMiB - 1, 3 * kMiB}) {
        SCOPED_TRACE(bytes);
        {
            gpu::PlaneMemory dirty(bytes);  // leave something for the next block of the size to find
            std::memset(dirty.data(), 0x5a, bytes);
        }
        const gpu::PlaneMemory memory = gpu::PlaneMemory::zeroed(bytes);
        const auto* first = static_cast<const unsigned char*>(memory.data());
        EXPECT_EQ(std::count(first, first + bytes, 0), static_cast<std::ptrdiff_t>(bytes));
    }
}

TEST(PlaneMemory, MovingHandsOverTheBlockAndLeavesNothingToFree) {
    gpu::PlaneMemory first(4 * kMiB);
    void* block = first.data();
    gpu::PlaneMemory second(std::move(first));
    EXPECT_EQ(second.data(), block);
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    gpu::PlaneMemory third(64);
    third = std::move(second);
    EXPECT_EQ(third.data(), block);
    EXPECT_TRUE(third.isMapped());
    gpu::PlaneMemory empty(0);
    EXPECT_EQ(empty.data(), nullptr);
}

} // namespace
