#pragma once
// The option values of both analyses; each raw value is the text the command line accepts
// and that results files and reports print.
#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/RawValueEnum.h"

enum class Metric { zelm, psnr, mse };

template <>
struct RawValues<Metric> {
    using enum Metric;
    static constexpr std::array<std::pair<Metric, std::string_view>, 3> table{{
        {zelm, "ZELM"},
        {psnr, "PSNR"},
        {mse, "MSE"},
    }};
};

enum class ResultFormat { CSV, JSON };

template <>
struct RawValues<ResultFormat> {
    using enum ResultFormat;
    static constexpr std::array<std::pair<ResultFormat, std::string_view>, 2> table{{
        {CSV, "CSV"},
        {JSON, "JSON"},
    }};
};

enum class PoolingAlgorithm { arithmeticMean, harmonicMean, worst10, worst90, best10, best90 };

template <>
struct RawValues<PoolingAlgorithm> {
    using enum PoolingAlgorithm;
    static constexpr std::array<std::pair<PoolingAlgorithm, std::string_view>, 6> table{{
        {arithmeticMean, "ArithmeticMean"},
        {harmonicMean, "HarmonicMean"},
        {worst10, "Worst10%"},
        {worst90, "Worst90%"},
        {best10, "Best10%"},
        {best90, "Best90%"},
    }};
};

// What results files and reports show; users type the raw value.
constexpr std::string_view displayName(PoolingAlgorithm algorithm) {
    switch (algorithm) {
        case PoolingAlgorithm::arithmeticMean: return "Arithmetic Mean";
        case PoolingAlgorithm::harmonicMean: return "Harmonic Mean";
        case PoolingAlgorithm::worst10: return "Worst 10%";
        case PoolingAlgorithm::worst90: return "Worst 90%";
        case PoolingAlgorithm::best10: return "Best 10%";
        case PoolingAlgorithm::best90: return "Best 90%";
    }
    return {};
}

enum class DisplayResolution {
    Landscape6K, Landscape5K, Landscape4K, Landscape3K, Landscape2K,
    Portrait6K, Portrait5K, Portrait4K, Portrait3K, Portrait2K,
};

template <>
struct RawValues<DisplayResolution> {
    using enum DisplayResolution;
    static constexpr std::array<std::pair<DisplayResolution, std::string_view>, 10> table{{
        {Landscape6K, "6016x3384"},
        {Landscape5K, "5120x2880"},
        {Landscape4K, "3840x2160"},
        {Landscape3K, "2560x1440"},
        {Landscape2K, "1920x1080"},
        {Portrait6K, "3384x6016"},
        {Portrait5K, "2880x5120"},
        {Portrait4K, "2160x3840"},
        {Portrait3K, "1440x2560"},
        {Portrait2K, "1080x1920"},
    }};
};

struct DisplaySize {
    int64_t width = 0;
    int64_t height = 0;
};

// Read from the raw value "<width>x<height>".
inline DisplaySize size(DisplayResolution resolution) {
    const std::string_view text = rawValue(resolution);
    const auto cross = text.find('x');
    DisplaySize result;
    std::from_chars(text.data(), text.data() + cross, result.width);
    std::from_chars(text.data() + cross + 1, text.data() + text.size(), result.height);
    return result;
}

namespace detail {
// The number before "H" in a viewing-distance raw value.
inline double displayHeights(std::string_view rawText) {
    double heights = 0.0;
    std::from_chars(rawText.data(), rawText.data() + rawText.find('H'), heights);
    return heights;
}
}  // namespace detail

enum class ViewingDistance { VD1_5H, VD3_0H, VD4_5H, VD6_0H };

template <>
struct RawValues<ViewingDistance> {
    using enum ViewingDistance;
    static constexpr std::array<std::pair<ViewingDistance, std::string_view>, 4> table{{
        {VD1_5H, "1.5H"},
        {VD3_0H, "3H"},
        {VD4_5H, "4.5H"},
        {VD6_0H, "6H"},
    }};
};

// Viewing distance in display heights.
inline double value(ViewingDistance distance) { return detail::displayHeights(rawValue(distance)); }

enum class RectilinearViewingDistance { VD1_5H, VD2_5H };

template <>
struct RawValues<RectilinearViewingDistance> {
    using enum RectilinearViewingDistance;
    static constexpr std::array<std::pair<RectilinearViewingDistance, std::string_view>, 2> table{{
        {VD1_5H, "1.5H"},
        {VD2_5H, "2.5H"},
    }};
};

inline double value(RectilinearViewingDistance distance) { return detail::displayHeights(rawValue(distance)); }

// The one metric of the spatial analysis; the key of its score tables.
enum class iZELMMetric { zelm };

template <>
struct RawValues<iZELMMetric> {
    static constexpr std::array<std::pair<iZELMMetric, std::string_view>, 1> table{{
        {iZELMMetric::zelm, "ZELM"},
    }};
};

// Test layout first, reference layout second: mvhevc is one multi-view HEVC file, sbs one
// frame-packed file, mov a plain file per view.
enum class AnalysisMode { mvhevc_mov, mvhevc_sbs, mvhevc_mvhevc, sbs_sbs, sbs_mov, mov_x4, mov_mov };

// Defaults and bounds of the standard analysis options.
inline constexpr double kMinimumSegmentDuration = 0.5;
inline constexpr double kMaximumSegmentDuration = 60.0;
inline constexpr double kDefaultSegmentDuration = 6.0;
inline constexpr DisplayResolution kDefaultDisplayResolution = DisplayResolution::Landscape2K;
inline constexpr ViewingDistance kDefaultViewingDistance = ViewingDistance::VD3_0H;
inline constexpr int64_t kMinimumFrameDimension = 234;
inline constexpr int64_t kMaximumFrameDimension = 6016;
