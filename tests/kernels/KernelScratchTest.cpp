#include "kernels/KernelScratch.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Bands that run at once never share a buffer, even beyond the pool's slots; a band that ends
// gives its buffer back to the next, which then allocates nothing.
TEST(KernelScratchTest, BandsRunningAtOnceNeverShareABuffer) {
    kernels::ScratchPool pool;
    std::vector<kernels::ScratchPool::Lease> leases;
    leases.reserve(300);
    std::set<float*> buffers;
    for (int i = 0; i < 300; ++i) buffers.insert(leases.emplace_back(pool.take()).floats(64));
    EXPECT_EQ(buffers.size(), 300u);

    leases.clear();
    float* first = nullptr;
    {
        auto lease = pool.take();
        first = lease.floats(1000);
        first[999] = 7.0f;
    }
    auto again = pool.take();
    EXPECT_EQ(again.floats(500), first);
    EXPECT_EQ(again.floats(1000), first);
}

} // namespace
