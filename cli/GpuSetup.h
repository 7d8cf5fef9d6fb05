#pragma once
// The compute device and the kernel library of a run, made before any input is opened.
#include "gpu/Device.h"
#include "gpu/Library.h"

struct GpuContext {
    gpu::DevicePtr device;
    gpu::LibraryPtr library;
};

// Logs the steps; a device or library that cannot be had is logged and thrown as VQError.
GpuContext createDeviceAndLibrary();
