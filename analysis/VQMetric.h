#pragma once
// Root of the frame metrics: what every metric needs to run on the compute device. Each
// metric adds its own per-frame operation, which the analyzers call on the concrete type.
#include <cstdint>

#include "gpu/Device.h"
#include "gpu/Library.h"
#include "input/TransferCharacteristics.h"

class VQMetric {
public:
    // Throws gpu::GpuError when the frame size is not positive: no texture of it can exist.
    VQMetric(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height, double framerate,
             TransferCharacteristics transferCharacteristics);
    virtual ~VQMetric() = default;
    VQMetric(const VQMetric&) = delete;
    VQMetric& operator=(const VQMetric&) = delete;

    const gpu::DevicePtr& device() const { return device_; }
    const gpu::LibraryPtr& library() const { return library_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    double framerate() const { return framerate_; }
    TransferCharacteristics transferCharacteristics() const { return transferCharacteristics_; }
    gpu::CommandQueue& commandQueue() const { return *commandQueue_; }

protected:
    gpu::DevicePtr device_;
    gpu::LibraryPtr library_;
    int64_t width_;
    int64_t height_;
    double framerate_;
    TransferCharacteristics transferCharacteristics_;
    gpu::CommandQueuePtr commandQueue_;
};
