#include "cli/GpuSetup.h"

#include <filesystem>

#include "base/Logger.h"

GpuContext createDeviceAndLibrary() {
    GpuContext context;
    logger().info("Creating Metal device");
    context.device = gpu::Device::createSystemDefault();
    if (!context.device) logAndThrow("Failed to create a Metal device.");
    logger().info("Selected Metal device: %s", context.device->name().c_str());

    logger().info("Creating Metal libraryPath and library");
    // Only beside the executable: never the working directory or PATH, so no other file can
    // stand in for the kernels.
    const std::filesystem::path path = std::filesystem::path(gpu::executableDirectory()) / "zelm.metallib";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) logAndThrow("Metal library zelm.metallib not found.");
    try {
        context.library = context.device->newLibrary(path.string());
    } catch (const gpu::LibraryError&) {
        // A damaged or mismatched file is fixed only by putting the build's own back.
        logAndThrow("Failed to create Metal library. " + path.string() +
                    " is damaged or from another build: rebuild or reinstall zelm.");
    }
    return context;
}
