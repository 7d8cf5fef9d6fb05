#pragma once
// The CPU tail of the ZELM score: five features from the read-back means of one frame's
// maps, the fixed linear model and the clamp to 1..5. Pure, so it is tested without textures.
#include <array>
#include <cstdint>

#include "input/BDetector.h"

// The result of one ZELM frame evaluation; callers keep `score`.
struct ZELMFrameResult {
    double score = 0.0;
    double rawScore = 0.0;
    double f1 = 0.0;
    double f1MaskedMean = 0.0;
    double f2 = 0.0;
    double horBlockinessStrength = 0.0;
    double verBlockinessStrength = 0.0;
    double finBlockiness = 0.0;
};

// Half-size frame dimensions followed by the top, bottom, left and right crop values,
// all in half-size pixels; the layout the kernels receive as bytes.
using CropGeometry = std::array<float, 6>;

// The first value (the first two for qmMeanAndVariance) of each read-back texture.
struct ZELMReadBack {
    float smMean = 0.0f;
    float qmMean = 0.0f;
    float qmVariance = 0.0f;
    float horStrengthMean = 0.0f;
    float verStrengthMean = 0.0f;
    float horBlockinessMean = 0.0f;
    float verBlockinessMean = 0.0f;
    float finBlockinessMean = 0.0f;
    float f2Mean = 0.0f;
};

namespace zelm_model {
inline constexpr double mu1 = 0.049673308270677;
inline constexpr double mu2 = 6.222886466165413;
inline constexpr double mu3 = 0.012387593984962;
inline constexpr double mu4 = 0.001613533834586;
inline constexpr double mu5 = 0.001810902255639;
inline constexpr double beta1 = -1.486795369137335;
inline constexpr double beta2 = 0.555532900580785;
inline constexpr double beta3 = -0.383888002735383;
inline constexpr double beta4 = -0.087793392571839;
inline constexpr double beta5 = -0.701424235297022;
inline constexpr double sigma1 = 0.042767895757269;
inline constexpr double sigma2 = 4.782314672723682;
inline constexpr double sigma3 = 0.01457490594295;
inline constexpr double sigma4 = 0.001275977284644;
inline constexpr double sigma5 = 0.001323657573371;
inline constexpr double scale = 1.691155485980478;
inline constexpr double bias = 3.580403568768106;
} // namespace zelm_model

// Crop values of the blockiness measures from the reference's black borders (full-size
// pixels) for frames of width × height; the margin of a border-free edge keeps the
// filters' edge handling out of the measures.
CropGeometry zelmCropGeometry(int64_t width, int64_t height, const BlackBorders& borders);

// The linear model before the clamp: 5.0 for a zero f1, else the weighted sum of the
// standardised features.
double zelmRawScore(double f1, double f2, double finBlockiness, double horBlockinessStrength,
                    double verBlockinessStrength);

// Features, model and clamp. `halfWidth` × `halfHeight` is the size of the half-size maps;
// on the first frame of a stream the temporal feature is 0.
ZELMFrameResult zelmFrameResult(const ZELMReadBack& values, int64_t halfWidth, int64_t halfHeight,
                                const CropGeometry& crop, double framerate, bool isFirstFrame);
