#pragma once
// A rational time: value / timescale seconds, with a validity flag.
#include <cstdint>

struct MediaTime {
    static constexpr uint32_t kValid = 1;

    int64_t value = 0;
    int32_t timescale = 90000;  // units per second
    uint32_t flags = kValid;
    int64_t epoch = 0;

    bool isValid() const { return (flags & kValid) != 0; }
    double seconds() const { return timescale == 0 ? 0.0 : static_cast<double>(value) / timescale; }
    bool operator==(const MediaTime&) const = default;
};
