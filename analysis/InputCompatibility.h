#pragma once
// The rules by which a test input and a reference input can be analysed together, for the
// standard and the spatial analyzer alike. Each rule gives its refusal message, or nothing
// when the pair passes; the analyzers choose which rules run, in what order, which of them
// --force skips, and log the refusal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/VideoAttributes.h"

using Refusal = std::optional<std::string>;

// How a comparison message names the pair: plainly ("Test is 25.0, Reference is 30.0") or
// by its view ("Test (left) is 25.0, Reference (left) is 30.0").
struct PairWording {
    std::string_view view;  // empty: plain

    static PairWording plain() { return {}; }
    static PairWording of(std::string_view view) { return {view}; }
};

// The frame sizes an analyzer accepts, inclusive in both directions.
struct FrameSizeRange {
    int64_t min = 0;
    int64_t max = 0;
    bool messageEndsWithFullStop = false;
};
inline constexpr FrameSizeRange kStandardFrameSizes{234, 6016, false};
inline constexpr FrameSizeRange kSpatialFrameSizes{360, 8640, true};

enum class InputRole { test, reference };

Refusal frameSizeRefusal(const VideoAttributes& input, InputRole role, FrameSizeRange range);

// Equal when both are absent or both present and the same; the message has no --force hint.
Refusal projectionRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording);

// Compared at four decimals, halves rounded away from zero; a rate that is not a number
// matches none.
bool sameFrameRate(double a, double b);
Refusal frameRateRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording);

// Exact in integers: the range checks keep both products far from overflow.
Refusal aspectRatioRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording);

// Equal counts on one time scale; across time scales, less than one reference frame apart
// (a distance that is not a number is not less).
Refusal durationRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording);

// No start frame and no end frame: the durations say how much of each input is analysed.
bool readWhole(const VideoAttributes& input);

Refusal transferCharacteristicsRefusal(const VideoAttributes& test, const VideoAttributes& reference,
                                       PairWording wording);

// Refused when exactly one of the two carries the profile; a view's wording names the view
// before the rule.
Refusal dolbyVisionProfileRefusal(const VideoAttributes& test, const VideoAttributes& reference, int profile,
                                  PairWording wording);
