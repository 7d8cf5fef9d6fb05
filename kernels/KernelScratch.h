#pragma once
// Scratch rows of a kernel, kept in its pipeline state: a band takes a free buffer for as long
// as it runs and gives it back, so bands running at once never share one, and each buffer is
// allocated once per pipeline rather than once per band. A kernel registers with
// ZELM_KERNEL(name, entry, check, &footprint, ZELM_KERNEL_SCRATCH) and takes its buffer with
// kernels::scratchOf(args).
#include <array>
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include "gpu/KernelAbi.h"

namespace kernels {

class ScratchPool {
    struct alignas(64) Slot {
        std::atomic<bool> taken{false};
        std::vector<float> buffer;
    };

public:
    // A buffer owned by one band until the lease ends.
    class Lease {
    public:
        explicit Lease(Slot* slot) : slot_(slot) {}
        Lease(Lease&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)), own_(std::move(other.own_)) {}
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (slot_) slot_->taken.store(false, std::memory_order_release);
        }
        // At least `count` floats; what an earlier band left in them is undefined.
        float* floats(size_t count) {
            std::vector<float>& buffer = slot_ ? slot_->buffer : own_;
            if (buffer.size() < count) buffer.resize(count);
            return buffer.data();
        }

    private:
        Slot* slot_;
        std::vector<float> own_;  // when every slot is taken
    };

    // More bands than slots at once (more workers than slots) each get a buffer of their own.
    Lease take() const {
        for (Slot& slot : slots_) {
            bool free = false;
            if (!slot.taken.load(std::memory_order_relaxed) &&
                slot.taken.compare_exchange_strong(free, true, std::memory_order_acquire))
                return Lease(&slot);
        }
        return Lease(nullptr);
    }

private:
    mutable std::array<Slot, 128> slots_;
};

inline void* createScratchPool() { return new ScratchPool; }
inline void destroyScratchPool(void* pool) { delete static_cast<ScratchPool*>(pool); }
// Every dispatch of the pipeline takes from the one pool, which is safe to use from all of its
// bands at once.
inline const void* prepareScratchPool(void* pool, const gpu::KernelArguments&) { return pool; }

inline ScratchPool::Lease scratchOf(const gpu::KernelArguments& args) {
    return static_cast<const ScratchPool*>(args.prepared)->take();
}

} // namespace kernels

#define ZELM_KERNEL_SCRATCH ::kernels::createScratchPool, ::kernels::destroyScratchPool, ::kernels::prepareScratchPool
