// The results file reader on arbitrary bytes: any input is read or refused with its message.
#include <cstddef>
#include <cstdint>

#include "base/Logger.h"
#include "base/VQError.h"
#include "report/ResultsReader.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file;
    static const bool quiet = (logger().setSink([](LogLevel, const std::string&) {}), true);
    (void)quiet;
    try {
        (void)readResults(file.hold(data, size));
    } catch (const VQError&) {
    }
    return 0;
}
