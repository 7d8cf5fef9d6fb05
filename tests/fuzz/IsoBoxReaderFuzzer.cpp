// The ISO box reader and the container metadata built on it, on arbitrary bytes: as a whole
// file (top-level boxes, then the movie box) and as the payload of a movie box.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/Logger.h"
#include "input/ContainerMetadata.h"
#include "input/IsoBoxReader.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file;
    static const bool quiet = (logger().setSink([](LogLevel, const std::string&) {}), true);
    (void)quiet;
    try {
        (void)readContainerMetadata(file.hold(data, size));
    } catch (const IsoBoxError&) {
    }
    try {
        (void)parseMovieBox(std::span<const uint8_t>(data, size));
    } catch (const IsoBoxError&) {
    }
    return 0;
}
