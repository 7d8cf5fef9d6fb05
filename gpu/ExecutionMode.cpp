/*
 * Reads the two execution settings from the environment once, on first use, into atomics that the
 * setters can overwrite. Relaxed ordering suffices because each is a standalone value.
 */
#include "gpu/ExecutionMode.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace gpu {

namespace {

std::atomic<bool>& fusedFlag() {
    static std::atomic<bool> fused = [] {
        const char* text = std::getenv("ZELM_EXECUTION");
        // Any value other than exactly "one-by-one" keeps fused execution.
        return text == nullptr || std::string_view(text) != "one-by-one";
    }();
    return fused;
}

std::atomic<uint64_t>& stripeSetting() {
    static std::atomic<uint64_t> rows = [] {
        const char* text = std::getenv("ZELM_STRIPE_ROWS");
        if (!text) return uint64_t{0};
        char* end = nullptr;
        const unsigned long long n = std::strtoull(text, &end, 10);
        // Accepts only a full decimal number up to 1048576 (1 << 20); text such as "12x" or a
        // larger number gives 0, which means automatic.
        return end != text && *end == '\0' && n <= (1u << 20) ? uint64_t{n} : uint64_t{0};
    }();
    return rows;
}

} // namespace

bool fusedExecution() { return fusedFlag().load(std::memory_order_relaxed); }
void setFusedExecution(bool fused) { fusedFlag().store(fused, std::memory_order_relaxed); }

uint64_t stripeRows() { return stripeSetting().load(std::memory_order_relaxed); }
void setStripeRows(uint64_t rows) { stripeSetting().store(rows, std::memory_order_relaxed); }

} // namespace gpu
