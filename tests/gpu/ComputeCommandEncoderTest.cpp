/*
 * Tests of the CPU compute encoder, driven through a counting kernel that adds a value to every
 * pixel of texture 0. The fixture gives each test a fresh device, queue and counting pipeline, and
 * `encoder()` returns an encoder with that pipeline already set. Each test binds textures, buffers
 * or bytes, dispatches, and then reads pixels back to check which ones ran and how often. Tests
 * that change the worker thread count read it first and set it back at the end. `entryCalls` is
 * shared by every test, but only the failed-check test resets and reads it.
 */
#include "gpu/WorkerThreads.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/Device.h"
#include "gpu/Parallel.h"
#include "gpu/Utilities.h"

using namespace gpu;

namespace {

// Atomic because bands of one dispatch may enter the kernel on several threads at once; it proves
// that a refused dispatch never reached the kernel.
std::atomic<int> entryCalls{0};

// Adds 1 to every pixel of t0 inside the grid; b0, when bound, holds the value to add instead.
void countKernel(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd) {
    ++entryCalls;
    const TextureBinding& t = args.textures[0];
    float add = 1.0f;
    // A null pointer means nothing is bound at buffer 0. Otherwise the first four bytes come from
    // either `setBytes` or `setBuffer`: with 2.5 given, every covered pixel gains 2.5.
    if (args.buffers[0].data) std::memcpy(&add, args.buffers[0].data, sizeof add);
    // Rows are clipped to both the band and the texture height, and columns to both the grid width
    // and the texture width. A {4, 3, 1} grid on a 6x5 texture therefore touches only x < 4 and y
    // < 3.
    for (uint64_t y = rowBegin; y < rowEnd && y < t.height; ++y)
        for (uint64_t x = 0; x < args.gridWidth && x < t.width; ++x) t.row<float>(y)[x] += add;
}

// A non-null return refuses the dispatch, and the encoder prefixes the message with the kernel's
// name, as in "Kernel 'count': needs texture 0.".
const char* countCheck(const KernelArguments& args) {
    if (!args.textures[0].bound()) return "needs texture 0.";
    if (args.textures[0].format != PixelFormat::R32Float) return "texture 0 must be R32Float.";
    return nullptr;
}

ComputePipelineState countPipeline() {
    return ComputePipelineState(std::make_shared<Function>("count", countKernel, countCheck, nullptr));
}

struct Fixture : ::testing::Test {
    DevicePtr device = Device::createSystemDefault();
    CommandQueuePtr queue = device->newCommandQueue();
    ComputePipelineState pipeline = countPipeline();

    // Tests that need an encoder without a pipeline build one from the queue directly.
    std::unique_ptr<ComputeCommandEncoder> encoder() {
        auto e = queue->commandBuffer()->computeCommandEncoder();
        e->setComputePipelineState(pipeline);
        return e;
    }
};

using ComputeCommandEncoderTest = Fixture;

} // namespace

TEST_F(ComputeCommandEncoderTest, DeviceNameGivesTheThreadCount) {
    EXPECT_EQ(device->name(), "ZELM CPU (" + std::to_string(gpu::workerThreadCount()) + " threads)");
    // One thread takes the singular "thread".
    EXPECT_EQ(Device(1).name(), "ZELM CPU (1 thread)");
}

TEST_F(ComputeCommandEncoderTest, EveryPixelRunsExactlyOnceForAnyThreadCount) {
    const int maxThreads = gpu::workerThreadCount();
    for (int threads : {1, 3, 8}) {
        gpu::setWorkerThreadCount(threads);
        // Cases run from a single pixel to a single column, a single row, odd sizes and a wide
        // frame, so that bands split unevenly.
        for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 1}, {1, 517}, {1031, 1}, {333, 257}, {2048, 97}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(w) + "x" + std::to_string(h));
            auto t = device->newTexture(PixelFormat::R32Float, w, h);
            auto e = encoder();
            e->setTexture(t, 0);
            const Threadgroups g = threadgroups(static_cast<int64_t>(w), static_cast<int64_t>(h), pipeline);
            e->dispatchThreadgroups(g.threadgroupsPerGrid, g.threadsPerThreadgroup);
            e->endEncoding();
            uint64_t wrong = 0;
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x) wrong += t->row<float>(y)[x] != 1.0f;
            EXPECT_EQ(wrong, 0u);
        }
    }
    // Runs even after a failed EXPECT, since EXPECT does not leave the test.
    gpu::setWorkerThreadCount(maxThreads);
}

TEST_F(ComputeCommandEncoderTest, GridSmallerThanTextureLeavesTheRestAlone) {
    auto t = device->newTexture(PixelFormat::R32Float, 6, 5);
    auto e = encoder();
    e->setTexture(t, 0);
    e->dispatchThreads({4, 3, 1});
    EXPECT_EQ(t->row<float>(2)[3], 1.0f);
    // (2, 3) is the grid's last covered pixel; (2, 4) lies right of the 4-wide grid and (3, 0)
    // lies below its 3 rows.
    EXPECT_EQ(t->row<float>(2)[4], 0.0f);
    EXPECT_EQ(t->row<float>(3)[0], 0.0f);
}

TEST_F(ComputeCommandEncoderTest, SetBytesCopiesAtOnce) {
    auto t = device->newTexture(PixelFormat::R32Float, 2, 2);
    auto e = encoder();
    e->setTexture(t, 0);
    float add = 2.5f;
    e->setBytes(&add, sizeof add, 0);
    // Changed after `setBytes` has copied the value, so the dispatch still adds 2.5, not 100.
    add = 100.0f;
    e->dispatchThreads({2, 2, 1});
    EXPECT_EQ(t->row<float>(1)[1], 2.5f);
}

TEST_F(ComputeCommandEncoderTest, BindingsStayForTheNextDispatch) {
    auto t = device->newTexture(PixelFormat::R32Float, 3, 1);
    auto b = device->newBuffer(4);
    const float add = 4.0f;
    std::memcpy(b->contents(), &add, 4);
    auto e = encoder();
    e->setTexture(t, 0);
    e->setBuffer(b, 0, 0);
    e->dispatchThreads({3, 1, 1});
    e->dispatchThreads({3, 1, 1});
    // Both dispatches reuse the texture and buffer bindings, adding 4 each: 4 + 4 = 8.
    EXPECT_EQ(t->row<float>(0)[2], 8.0f);
}

TEST_F(ComputeCommandEncoderTest, FailedCheckIsAnErrorAndRunsNothing) {
    auto wrongFormat = device->newTexture(PixelFormat::R8Unorm, 4, 4);
    entryCalls = 0;
    auto e = encoder();
    try {
        // No texture is bound yet, so the check refuses the dispatch before any band runs.
        e->dispatchThreads({4, 4, 1});
        FAIL() << "no error";
    } catch (const GpuError& error) {
        EXPECT_STREQ(error.what(), "Kernel 'count': needs texture 0.");
    }
    e->setTexture(wrongFormat, 0);
    EXPECT_THROW(e->dispatchThreads({4, 4, 1}), GpuError);
    // Neither refused dispatch entered the kernel.
    EXPECT_EQ(entryCalls.load(), 0);
}

TEST_F(ComputeCommandEncoderTest, MisuseIsAnError) {
    auto t = device->newTexture(PixelFormat::R32Float, 4, 4);
    auto b = device->newBuffer(8);
    auto noPipeline = queue->commandBuffer()->computeCommandEncoder();
    EXPECT_THROW(noPipeline->dispatchThreads({1, 1, 1}), GpuError);

    auto e = encoder();
    // `kMaxTextureBindings` is one past the last valid index, and -1 is below the first.
    EXPECT_THROW(e->setTexture(t, kMaxTextureBindings), GpuError);
    EXPECT_THROW(e->setTexture(t, -1), GpuError);
    std::vector<char> big(4097);
    // 4097 bytes is too long for `setBytes`.
    EXPECT_THROW(e->setBytes(big.data(), big.size(), 0), GpuError);
    // Offset 9 lies beyond the end of an 8-byte buffer.
    EXPECT_THROW(e->setBuffer(b, 9, 0), GpuError);
    EXPECT_THROW(e->setBuffer(b, 0, kMaxBufferBindings), GpuError);
    e->setTexture(t, 0);
    // The two calls after this refuse 1025 threads per group and a zero-width group; the one after
    // them refuses a grid with a depth of 2.
    EXPECT_THROW(e->dispatchThreadgroups({1, 1, 1}, {1025, 1, 1}), GpuError);
    EXPECT_THROW(e->dispatchThreadgroups({1, 1, 1}, {0, 1, 1}), GpuError);
    EXPECT_THROW(e->dispatchThreads({4, 4, 2}), GpuError);
    EXPECT_THROW(device->newBuffer(0), GpuError);
    EXPECT_THROW(ComputePipelineState(nullptr), GpuError);
    // None of the refused calls wrote the texture.
    EXPECT_EQ(t->row<float>(0)[0], 0.0f);
}

// Dispatches of a concurrent encoder run together: each with the bytes it was given, every
// pixel once for any thread count, and in order where two share a texture.
TEST_F(ComputeCommandEncoderTest, ConcurrentDispatchesMatchSerialOnes) {
    const int maxThreads = gpu::workerThreadCount();
    for (int threads : {1, 3, 8}) {
        gpu::setWorkerThreadCount(threads);
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<TexturePtr> textures;
        for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 1}, {333, 257}, {2048, 97}, {960, 540}})
            textures.push_back(device->newTexture(PixelFormat::R32Float, w, h));
        {
            // A concurrent encoder may run its dispatches together, so each dispatch must keep the
            // bytes set just before it: 1, 2, 3 and 4 for the four textures.
            auto e = queue->commandBuffer()->computeCommandEncoder(DispatchType::concurrent);
            e->setComputePipelineState(pipeline);
            float add = 1.0f;
            for (const TexturePtr& t : textures) {
                e->setTexture(t, 0);
                e->setBytes(&add, sizeof add, 0);
                e->dispatchThreads({t->width(), t->height(), 1});
                add += 1.0f;
            }
            // Depends on the first dispatch on the last texture: adds 10 after its 4.
            e->setTexture(textures.back(), 0);
            add = 10.0f;
            e->setBytes(&add, sizeof add, 0);
            e->dispatchThreads({textures.back()->width(), textures.back()->height(), 1});
        }  // an encoder that ends without endEncoding still runs what it holds
        for (size_t i = 0; i < textures.size(); ++i) {
            // Texture i should hold i + 1. The last texture also gets the dependent dispatch: 4 +
            // 10 = 14.
            const float expected = static_cast<float>(i + 1) + (i + 1 == textures.size() ? 10.0f : 0.0f);
            uint64_t wrong = 0;
            for (uint64_t y = 0; y < textures[i]->height(); ++y)
                for (uint64_t x = 0; x < textures[i]->width(); ++x) wrong += textures[i]->row<float>(y)[x] != expected;
            EXPECT_EQ(wrong, 0u) << "texture " << i;
        }
    }
    gpu::setWorkerThreadCount(maxThreads);
}

TEST_F(ComputeCommandEncoderTest, EncoderUnwoundByAnExceptionDropsWhatIsPending) {
    auto texture = device->newTexture(PixelFormat::R32Float, 64, 64);
    try {
        auto e = queue->commandBuffer()->computeCommandEncoder(DispatchType::concurrent);
        e->setComputePipelineState(pipeline);
        e->setTexture(texture, 0);
        e->dispatchThreads({64, 64, 1});
        throw std::runtime_error("caller fails mid-encoding");
    } catch (const std::runtime_error&) {
    }
    // The dispatch was still pending when the exception unwound its encoder, so the texture stays
    // 0.
    EXPECT_EQ(texture->row<float>(63)[63], 0.0f);

    // An encoder made while an exception is already in flight still runs its work.
    struct RunsDuringUnwinding {
        Fixture* fixture;
        TexturePtr target;
        // This destructor runs while the exception below is in flight. The encoder it makes must
        // still run its 1x1 dispatch, turning pixel (0, 0) into 1.
        ~RunsDuringUnwinding() {
            auto e = fixture->encoder();
            e->setTexture(target, 0);
            e->dispatchThreads({1, 1, 1});
        }
    };
    try {
        RunsDuringUnwinding guard{this, texture};
        throw std::runtime_error("unrelated failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(texture->row<float>(0)[0], 1.0f);
}

// A band that changes the thread count and has another thread run work (which makes the new
// arena) keeps running in its own arena.
TEST_F(ComputeCommandEncoderTest, ThreadCountChangeDuringWorkLeavesRunningWorkIntact) {
    const int maxThreads = gpu::workerThreadCount();
    // The inner dispatch writes a texture of its own: the outer bands run concurrently with it.
    auto outer = device->newTexture(PixelFormat::R32Float, 512, 512);
    auto inner = device->newTexture(PixelFormat::R32Float, 512, 512);
    std::atomic<int> changes{0};
    gpu::setWorkerThreadCount(4);
    // Only the band that starts at row 0 takes this path, and `changes++ == 0` limits it to once
    // even if that band is entered again.
    gpu::detail::forEachBand(512, 512 * 64, [&](uint64_t begin, uint64_t end) {
        if (begin == 0 && changes++ == 0) {
            gpu::setWorkerThreadCount(3);
            std::thread other([&] {
                auto encoder = queue->commandBuffer()->computeCommandEncoder();
                encoder->setComputePipelineState(pipeline);
                encoder->setTexture(inner, 0);
                encoder->dispatchThreads({512, 512, 1});
            });
            // The outer band blocks here until the other thread's dispatch has finished. Both
            // textures must still end at exactly 1: every outer row ran once, and the inner
            // dispatch ran in full.
            other.join();
        }
        for (uint64_t y = begin; y < end; ++y)
            for (uint64_t x = 0; x < 512; ++x) outer->row<float>(y)[x] += 1.0f;
    });
    gpu::setWorkerThreadCount(maxThreads);
    for (const auto& texture : {outer, inner}) {
        uint64_t wrong = 0;
        for (uint64_t y = 0; y < 512; ++y)
            for (uint64_t x = 0; x < 512; ++x) wrong += texture->row<float>(y)[x] != 1.0f;
        EXPECT_EQ(wrong, 0u);
    }
}

namespace {

// Only the bindings are under test.
void readKernel(const KernelArguments&, uint64_t, uint64_t) {}
const char* acceptAll(const KernelArguments&) { return nullptr; }

} // namespace

TEST_F(ComputeCommandEncoderTest, BindingsThatDoNotFitTheFootprintAreRefusedNamingTheKernel) {
    // A halved read needs 2 × 45 = 90 or 91 input rows, so 92 is refused. `reads(1, 2)` needs the
    // same 45 rows, so 44 is refused.
    constexpr KernelFootprint halving = footprintOf({writes(), readsHalved()});
    constexpr KernelFootprint halo = footprintOf({writes(), reads(1, 2)});
    // The same texture may be read and written in place row by row, but not when one binding reads
    // neighbouring rows.
    constexpr KernelFootprint inPlace = footprintOf({readsAndWrites(), reads()});
    constexpr KernelFootprint inPlaceHalo = footprintOf({readsAndWrites(), reads(1, 1)});
    auto texture = [&](uint64_t height) { return device->newTexture(PixelFormat::R32Float, 8, height); };
    const TexturePtr out45 = texture(45), in90 = texture(90), in91 = texture(91), in92 = texture(92), in44 = texture(44);
    struct Case {
        const char* what;
        const KernelFootprint* footprint;
        TexturePtr t0, t1, t2;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"halved, even input", &halving, out45, in90, nullptr, nullptr},
        {"halved, odd input", &halving, out45, in91, nullptr, nullptr},
        {"halved, input too tall", &halving, out45, in92, nullptr, "texture 1 has 92 rows; its footprint (2 rows per row of the 45-row texture 0) needs 90 to 91."},
        {"halo, other height", &halo, out45, in44, nullptr, "texture 1 has 44 rows; its footprint (1 rows per row of the 45-row texture 0) needs 45."},
        {"undeclared binding", &halo, out45, out45, out45, "texture 2 is bound but not in the kernel's footprint."},
        {"declared, unbound", &halo, out45, nullptr, nullptr, "texture 1 of the kernel's footprint is not bound."},
        {"in place, row by row", &inPlace, out45, out45, nullptr, nullptr},
        {"in place with a halo", &inPlaceHalo, out45, out45, nullptr, "texture 0 and texture 1 share storage that is written, and one reads other rows."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `readKernel` does nothing, so only the footprint checks made at dispatch decide each
        // case.
        ComputePipelineState state(std::make_shared<Function>("shaped", readKernel, acceptAll, nullptr, c.footprint));
        auto e = queue->commandBuffer()->computeCommandEncoder();
        e->setComputePipelineState(state);
        e->setTexture(c.t0, 0);
        e->setTexture(c.t1, 1);
        e->setTexture(c.t2, 2);
        if (!c.error) {
            // Height 45 matches `out45`, the texture 0 that every case binds.
            EXPECT_NO_THROW(e->dispatchThreads({8, 45, 1}));
            continue;
        }
        try {
            e->dispatchThreads({8, 45, 1});
            ADD_FAILURE() << "accepted";
        } catch (const GpuError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Kernel 'shaped': ") + c.error);
        }
    }
}

// Tables and the like are made once per dispatch on the encoding thread, from state the
// pipeline keeps, and every band sees them.
TEST_F(ComputeCommandEncoderTest, PipelineStateIsPreparedOncePerDispatchAndSeenByEveryBand) {
    // Static so that the captureless lambdas below can reach the counters.
    static std::atomic<int> made{0}, destroyed{0}, prepared{0}, bandsWithout{0};
    static constexpr KernelFootprint footprint = footprintOf({writes()});
    KernelTableEntry entry{"stateful",
                           [](const KernelArguments& args, uint64_t, uint64_t) {
                               // Counts every band that did not receive the pointer returned by
                               // the prepare step.
                               if (args.prepared != &prepared) ++bandsWithout;
                           },
                           acceptAll,
                           &footprint,
                           [] { return static_cast<void*>(new int(++made)); },
                           [](void* state) {
                               ++destroyed;
                               delete static_cast<int*>(state);
                           },
                           [](void* state, const KernelArguments&) -> const void* {
                               ++prepared;
                               // Only the first state made (value 1) yields `&prepared`, so a
                               // second state made by mistake shows up as bands without it.
                               return *static_cast<int*>(state) == 1 ? &prepared : nullptr;
                           }};
    auto texture = device->newTexture(PixelFormat::R32Float, 1024, 1024);
    const int maxThreads = gpu::workerThreadCount();
    // Eight threads split each 1024-row dispatch into bands, so `bandsWithout` checks what every
    // band received.
    gpu::setWorkerThreadCount(8);
    {
        ComputePipelineState state(std::make_shared<Function>(entry, nullptr));
        for (DispatchType type : {DispatchType::serial, DispatchType::concurrent}) {
            auto e = queue->commandBuffer()->computeCommandEncoder(type);
            e->setComputePipelineState(state);
            e->setTexture(texture, 0);
            e->dispatchThreads({1024, 1024, 1});
            e->dispatchThreads({1024, 1024, 1});
        }
        EXPECT_EQ(made, 1);
        // Two encoder types with two dispatches each gives 4 preparations: once per dispatch, not
        // once per band. The state itself was made only once.
        EXPECT_EQ(prepared, 4);
    }
    gpu::setWorkerThreadCount(maxThreads);
    // The pipeline state left scope at the closing brace above, so its state is destroyed exactly
    // once.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(bandsWithout, 0);
}
