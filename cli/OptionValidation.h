#pragma once
// Checks of option values that both commands share. Every failure throws ValidationError
// (a usage error) with the message the user sees after "Error: ".
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisOptions.h"
#include "cli/OptionTable.h"
#include "cli/ResolutionOption.h"
#include "cli/TextCase.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"

// The size a resolution option reads as. The label names the input: "Test", "Reference",
// "Analysis". Sizes of zero or below are refused too: no stage can work with them.
std::pair<int64_t, int64_t> requireResolution(const ResolutionOption& resolution, const std::string& label);

// Forced analysis sizes the metrics can score. The ZELM metric halves the frame, crops at least
// 3 pixels from each side of the half and looks for 8-pixel block edges with blocks on both
// sides: 64 leaves 26 half-size pixels, three blocks (below about 40 every score runs up to 5).
// The largest is an 8640-wide equirectangular video, the spatial command's largest input,
// analysed at its own size. The spatial command's viewports take a quarter of the width.
inline constexpr int64_t kMinimumAnalysisSide = 64;
inline constexpr int64_t kMaximumAnalysisSide = 8640;
inline constexpr int64_t kMinimumSpatialAnalysisWidth = 4 * kMinimumAnalysisSide;

// The forced analysis resolution: requireResolution with the label "Analysis", then the range
// from minimumWidth x kMinimumAnalysisSide to kMaximumAnalysisSide on both sides.
void validateAnalysisResolution(const ResolutionOption& resolution, int64_t minimumWidth);

// The five raw YUV options of one input: all required when isYUV, none allowed otherwise.
void validateYUVAttributes(const std::optional<ResolutionOption>& resolution,
                           const std::optional<Choice<Bitdepth>>& bitdepth,
                           const std::optional<Choice<ChromaSubsampling>>& chromaSubsampling,
                           const std::optional<double>& framerate,
                           const std::optional<Choice<TransferCharacteristics>>& transferCharacteristics, bool isYUV,
                           const std::string& label);

// A raw YUV input is recognised by its exact ".yuv" suffix.
bool isYUVPath(const std::string& path);

// The metrics named, in the order given (repeats kept). A name that matches none is logged at
// error level before it is refused.
std::vector<Metric> validateMetrics(const std::vector<Choice<Metric, LetterCase::upperCased>>& metrics);

void validateSegmentDuration(double segmentDuration);

// End frames not below start frames, and equal spans when all four are given.
void validateFrameRanges(const std::optional<uint64_t>& testStart, const std::optional<uint64_t>& testEnd,
                         const std::optional<uint64_t>& referenceStart, const std::optional<uint64_t>& referenceEnd);
