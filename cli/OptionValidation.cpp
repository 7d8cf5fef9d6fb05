/*
 * Checks the parsed option values of a run and throws ValidationError with a message that quotes
 * the text as typed. Resolution checks go through requireResolution. YUV attribute checks report
 * the first absent or invalid attribute in a fixed order. Metric, segment-duration and frame-range
 * checks each stop at the first violation.
 */
#include "cli/OptionValidation.h"

#include <cmath>

#include "base/Logger.h"
#include "cli/RunUtilities.h"
#include "cli/ValidationError.h"

namespace {
std::string optionsSuffix(const std::string& list) { return ". Options: " + list + "."; }
}  // namespace

// The match is case-sensitive, e.g. "a.yuv" counts and "a.YUV" does not.
bool isYUVPath(const std::string& path) { return path.ends_with(".yuv"); }

// For example, "1280by720" fails as unreadable, and "0x720" reads but fails because the width is
// not greater than 0.
std::pair<int64_t, int64_t> requireResolution(const ResolutionOption& resolution, const std::string& label) {
    const std::string prefix = "Invalid " + lowerCased(label) + " resolution, " + resolution.text + ".";
    if (!resolution.read) throw ValidationError(prefix + " Accepted format is <width>x<height>.");
    const auto [width, height] = *resolution.read;
    if (width <= 0 || height <= 0) throw ValidationError(prefix + " Width and height must be greater than 0.");
    return {width, height};
}

// The lowest width comes from the caller and the lowest height from kMinimumAnalysisSide; both
// sides are capped by kMaximumAnalysisSide, with the bounds themselves accepted.
void validateAnalysisResolution(const ResolutionOption& resolution, int64_t minimumWidth) {
    const auto [width, height] = requireResolution(resolution, "Analysis");
    if (width < minimumWidth || height < kMinimumAnalysisSide || width > kMaximumAnalysisSide ||
        height > kMaximumAnalysisSide) {
        const std::string largest = std::to_string(kMaximumAnalysisSide);
        throw ValidationError("Invalid analysis resolution, " + resolution.text + ". Valid range is " +
                              std::to_string(minimumWidth) + "x" + std::to_string(kMinimumAnalysisSide) + " to " +
                              largest + "x" + largest + ".");
    }
}

void validateYUVAttributes(const std::optional<ResolutionOption>& resolution,
                           const std::optional<Choice<Bitdepth>>& bitdepth,
                           const std::optional<Choice<ChromaSubsampling>>& chromaSubsampling,
                           const std::optional<double>& framerate,
                           const std::optional<Choice<TransferCharacteristics>>& transferCharacteristics, bool isYUV,
                           const std::string& label) {
    const std::string lower = lowerCased(label);
    // For a non-YUV input, the first attribute given is named, checked in the order resolution,
    // bit depth, chroma subsampling, frame rate, transfer characteristics.
    if (!isYUV) {
        const char* given = resolution               ? " resolution"
                            : bitdepth                 ? " bit depth"
                            : chromaSubsampling        ? " chroma subsampling"
                            : framerate                ? " frame rate"
                            : transferCharacteristics ? " transfer characteristics"
                                                       : nullptr;
        if (given) throw ValidationError(label + given + " is only required for YUV files.");
        return;
    }
    // For a YUV input, each attribute must be present and valid, in the same order, and the first
    // failure is thrown.
    if (!resolution) throw ValidationError(label + " resolution is required for YUV files.");
    requireResolution(*resolution, label);
    if (!bitdepth) throw ValidationError(label + " bit depth is required for YUV files.");
    requireCase(*bitdepth, lower + " bit depth");
    if (!chromaSubsampling) throw ValidationError(label + " chroma subsampling is required for YUV files.");
    requireCase(*chromaSubsampling, lower + " chroma subsampling");
    if (!framerate) throw ValidationError(label + " frame rate is required for YUV files.");
    // Frame counts, durations and time scales are all derived from the rate.
    if (!std::isfinite(*framerate) || *framerate <= 0.0) {
        throw ValidationError("Invalid " + lower + " frame rate, " + shortestDoubleText(*framerate) +
                              ". Accepted values are finite numbers greater than 0.");
    }
    if (!transferCharacteristics) throw ValidationError(label + " transfer characteristics is required for YUV files.");
    requireCase(*transferCharacteristics, lower + " transfer characteristics");
}

// Each text was upper-cased when its Choice was made, so "psnr" can name a case. The first text
// that names none is logged and thrown. Duplicates are kept in the result, and an empty list is
// refused.
std::vector<Metric> validateMetrics(const std::vector<Choice<Metric, LetterCase::upperCased>>& metrics) {
    std::vector<Metric> result;
    for (const Choice<Metric, LetterCase::upperCased>& entry : metrics) {
        if (!entry.named) {
            const std::string options = rawValueList<Metric>();
            logger().error("Invalid metric, %s. Options: %s.", entry.text.c_str(), options.c_str());
            throw ValidationError("Invalid metric, " + entry.text + optionsSuffix(options));
        }
        result.push_back(entry.value());
    }
    if (result.empty()) throw ValidationError("Invalid metrics list, []" + optionsSuffix(rawValueList<Metric>()));
    return result;
}

void validateSegmentDuration(double segmentDuration) {
    // Written so that NaN fails as well.
    if (!(segmentDuration >= kMinimumSegmentDuration && segmentDuration <= kMaximumSegmentDuration)) {
        throw ValidationError("Invalid segment duration, " + shortestDoubleText(segmentDuration) +
                              ". Accepted range is " + shortestDoubleText(kMinimumSegmentDuration) + " to " +
                              shortestDoubleText(kMaximumSegmentDuration) + ".");
    }
}

// An end equal to its start is accepted, e.g. test frames 5 to 5.
void validateFrameRanges(const std::optional<uint64_t>& testStart, const std::optional<uint64_t>& testEnd,
                         const std::optional<uint64_t>& referenceStart, const std::optional<uint64_t>& referenceEnd) {
    if (testStart && testEnd && *testEnd < *testStart) {
        throw ValidationError("Test end frame, " + std::to_string(*testEnd) + ", cannot be smaller than test start frame, " +
                              std::to_string(*testStart) + ".");
    }
    if (referenceStart && referenceEnd && *referenceEnd < *referenceStart) {
        throw ValidationError("Reference end frame, " + std::to_string(*referenceEnd) +
                              ", cannot be smaller than reference start frame, " + std::to_string(*referenceStart) + ".");
    }
    // The subtraction cannot wrap, as the two checks above have already refused an end below its
    // start. For example, test 10 to 19 and reference 0 to 9 both span 9 and pass.
    if (testStart && testEnd && referenceStart && referenceEnd &&
        *testEnd - *testStart != *referenceEnd - *referenceStart) {
        throw ValidationError("Mismatch between the number of frames specified for reference and test videos.");
    }
}
