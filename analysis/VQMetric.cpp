/*
 * Stores the device, library, frame size, frame rate and transfer characteristics every metric
 * shares, and refuses a frame size that is not positive.
 */
#include "analysis/VQMetric.h"

#include <string>
#include <utility>

VQMetric::VQMetric(gpu::DevicePtr device, gpu::LibraryPtr library, int64_t width, int64_t height, double framerate,
                   TransferCharacteristics transferCharacteristics)
    : device_(std::move(device)),
      library_(std::move(library)),
      width_(width),
      height_(height),
      framerate_(framerate),
      transferCharacteristics_(transferCharacteristics) {
    if (width_ <= 0 || height_ <= 0) {
        throw gpu::GpuError("A metric cannot work at a frame size of " + std::to_string(width_) + "x" +
                            std::to_string(height_) + ".");
    }
    // The queue is made only after the size check passes, so a refused metric opens none.
    commandQueue_ = device_->newCommandQueue();
}
