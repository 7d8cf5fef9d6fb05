#include "cli/OptionValidation.h"

#include <charconv>
#include <cmath>

#include "base/Logger.h"
#include "cli/RunUtilities.h"
#include "cli/ValidationError.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"

namespace {
std::optional<int64_t> parseSignedDecimal(const std::string& piece) {
    std::string_view digits(piece);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsing the sign with the digits keeps INT64_MIN in range.
    std::string text;
    if (negative) text.push_back('-');
    text.append(digits);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string optionsSuffix(const std::string& list) { return ". Options: " + list + "."; }
}  // namespace

std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string lowerCased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool isYUVPath(const std::string& path) { return path.ends_with(".yuv"); }

std::pair<int64_t, int64_t> parseResolution(const std::string& value, const std::string& label) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : value) {
        if (c == 'x') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);

    const std::string prefix = "Invalid " + lowerCased(label) + " resolution, " + value + ".";
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    if (pieces.size() == 2) {
        width = parseSignedDecimal(pieces[0]);
        height = parseSignedDecimal(pieces[1]);
    }
    if (!width || !height) throw ValidationError(prefix + " Accepted format is <width>x<height>.");
    if (*width <= 0 || *height <= 0) throw ValidationError(prefix + " Width and height must be greater than 0.");
    return {*width, *height};
}

std::pair<int64_t, int64_t> validateAnalysisResolution(const std::string& value, int64_t minimumWidth) {
    const auto [width, height] = parseResolution(value, "Analysis");
    if (width < minimumWidth || height < kMinimumAnalysisSide || width > kMaximumAnalysisSide ||
        height > kMaximumAnalysisSide) {
        const std::string largest = std::to_string(kMaximumAnalysisSide);
        throw ValidationError("Invalid analysis resolution, " + value + ". Valid range is " +
                              std::to_string(minimumWidth) + "x" + std::to_string(kMinimumAnalysisSide) + " to " +
                              largest + "x" + largest + ".");
    }
    return {width, height};
}

void validateYUVAttributes(const std::optional<std::string>& resolution, const std::optional<std::string>& bitdepth,
                           const std::optional<std::string>& chromaSubsampling, const std::optional<double>& framerate,
                           const std::optional<std::string>& transferCharacteristics, bool isYUV,
                           const std::string& label) {
    const std::string lower = lowerCased(label);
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
    if (!resolution) throw ValidationError(label + " resolution is required for YUV files.");
    parseResolution(*resolution, label);
    if (!bitdepth) throw ValidationError(label + " bit depth is required for YUV files.");
    if (!fromRawValue<Bitdepth>(*bitdepth)) {
        throw ValidationError("Invalid " + lower + " bit depth, " + *bitdepth + optionsSuffix(rawValueList<Bitdepth>()));
    }
    if (!chromaSubsampling) throw ValidationError(label + " chroma subsampling is required for YUV files.");
    if (!fromRawValue<ChromaSubsampling>(*chromaSubsampling)) {
        throw ValidationError("Invalid " + lower + " chroma subsampling, " + *chromaSubsampling +
                              optionsSuffix(rawValueList<ChromaSubsampling>()));
    }
    if (!framerate) throw ValidationError(label + " frame rate is required for YUV files.");
    // Frame counts, durations and time scales are all derived from the rate.
    if (!std::isfinite(*framerate) || *framerate <= 0.0) {
        throw ValidationError("Invalid " + lower + " frame rate, " + shortestDoubleText(*framerate) +
                              ". Accepted values are finite numbers greater than 0.");
    }
    if (!transferCharacteristics) throw ValidationError(label + " transfer characteristics is required for YUV files.");
    if (!fromRawValue<TransferCharacteristics>(*transferCharacteristics)) {
        throw ValidationError("Invalid " + lower + " transfer characteristics, " + *transferCharacteristics +
                              optionsSuffix(rawValueList<TransferCharacteristics>()));
    }
}

std::vector<Metric> validateMetrics(const std::vector<std::string>& metrics) {
    std::vector<Metric> result;
    for (const std::string& entry : metrics) {
        const auto metric = fromRawValue<Metric>(upperCased(entry));
        if (!metric) {
            const std::string options = rawValueList<Metric>();
            logger().error("Invalid metric, %s. Options: %s.", entry.c_str(), options.c_str());
            throw ValidationError("Invalid metric, " + entry + optionsSuffix(options));
        }
        result.push_back(*metric);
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
    if (testStart && testEnd && referenceStart && referenceEnd &&
        *testEnd - *testStart != *referenceEnd - *referenceStart) {
        throw ValidationError("Mismatch between the number of frames specified for reference and test videos.");
    }
}
