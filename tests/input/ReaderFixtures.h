/*
 * Shared by the frame-reader tests: one compute device and one kernel library, created on first
 * use and kept for the whole run, a read-back of a float texture into a vector, and a capture of
 * log output.
 */
#pragma once
// Shared by the frame-reader tests: the compute device and kernel library, and frame read-back.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Logger.h"

#include "gpu/Device.h"
#include "gpu/Library.h"
#include "gpu/Texture.h"

namespace readerfixtures {

inline const gpu::DevicePtr& device() {
    // A function-local static, so the device is created once, on first call, and every test shares
    // it.
    static gpu::DevicePtr instance = gpu::Device::createSystemDefault();
    return instance;
}

inline const gpu::LibraryPtr& library() {
    // Loaded from the path that the ZELM_KERNEL_LIBRARY macro supplies at build time.
    static gpu::LibraryPtr instance = gpu::Library::load(ZELM_KERNEL_LIBRARY);
    return instance;
}

// Assumes one float per pixel, as in the R32Float frames the readers return; rows are packed width
// × sizeof(float) bytes apart.
inline std::vector<float> pixels(const gpu::Texture& texture) {
    std::vector<float> values(texture.width() * texture.height());
    texture.getBytes(values.data(), texture.width() * sizeof(float), gpu::Region::whole(texture.width(), texture.height()));
    return values;
}

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        // The mutex guards the list because lines may be logged from a reader's worker thread
        // while the test reads them.
        logger().setSink([this](LogLevel level, const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(level, line);
        });
    }
    // Clears the sink, so only one capture may be live at a time.
    ~LogCapture() { logger().setSink(nullptr); }
    // Returns a copy taken under the lock, not a reference to the growing list.
    std::vector<std::pair<LogLevel, std::string>> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<LogLevel, std::string>> lines_;
};

} // namespace readerfixtures
