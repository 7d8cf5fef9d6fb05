/*
 * Turns the read-back means of one frame's half-size maps into five features, scores them with a
 * fixed standardised linear model and clamps the score to 1..5. zelmCropGeometry supplies the
 * crop, whose entries 2 to 5 zelmFrameResult subtracts to get the blockiness area. zelmFrameResult
 * calls zelmRawScore last, with the features it derived.
 */
#include "analysis/ZELMModel.h"

#include <cmath>

namespace {

double nanToZero(double value) { return std::isnan(value) ? 0.0 : value; }

// A border-free edge gets 3. Otherwise the value is half the border rounded up plus 4, so a border
// of 3 gives ceil(1.5) + 4 = 6 and one of 10 gives 9.
float cropValue(float border) { return border == 0.0f ? 3.0f : std::ceil(border * 0.5f) + 4.0f; }

} // namespace

CropGeometry zelmCropGeometry(int64_t width, int64_t height, const BlackBorders& borders) {
    return {static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f, cropValue(borders.top),
            cropValue(borders.bottom),       cropValue(borders.left),           cropValue(borders.right)};
}

double zelmRawScore(double f1, double f2, double finBlockiness, double horBlockinessStrength,
                    double verBlockinessStrength) {
    using namespace zelm_model;
    // A zero f1, including one that was NaN before nanToZero, skips the model and yields 5.0,
    // which the clamp keeps.
    if (f1 == 0.0) return 5.0;
    const double t1 = ((f1 - mu1) / sigma1) * beta1;
    const double t2 = ((f2 - mu2) / sigma2) * beta2;
    const double t3 = ((finBlockiness - mu3) / sigma3) * beta3;
    const double t4 = ((horBlockinessStrength - mu4) / sigma4) * beta4;
    const double t5 = ((verBlockinessStrength - mu5) / sigma5) * beta5;
    return ((((t1 + t2) + t3) + t4) + t5) / scale + bias;
}

ZELMFrameResult zelmFrameResult(const ZELMReadBack& values, int64_t halfWidth, int64_t halfHeight,
                                const CropGeometry& crop, double framerate, bool isFirstFrame) {
    const double n = static_cast<double>(halfWidth * halfHeight);
    const double m = values.qmMean;
    const double v = values.qmVariance;

    // The map statistics cover the whole half-size frame; these rescale them to the mask.
    const double k = std::round(n * static_cast<double>(values.smMean));
    const double maskedMean = (n * m) / k;
    // When the mask covers the whole frame (k = n), b and c are 0 and a is v, so f1 is the
    // whole-frame standard deviation.
    const double a = ((n - 1.0) / (k - 1.0)) * v;
    const double b = (((n - k) / (k - 1.0)) * m) * m;
    const double c = (maskedMean - m) * ((k / (k - 1.0)) * (maskedMean - m));
    const double f1 = nanToZero(std::sqrt((a - b) - c));

    // Multiplies the mean by 255 and rescales it to a 30 fps rate: f2Mean 0.02 at 60 fps gives 60
    // × 5.1 / 30 = 10.2.
    double f2 = (framerate * (static_cast<double>(values.f2Mean) * 255.0)) / 30.0;
    if (f2 > 15.0) f2 = 15.0;
    if (isFirstFrame) f2 = 0.0;

    // Indexes 4 and 5 (left, right) narrow the width, and 2 and 3 (top, bottom) narrow the height:
    // 960 wide with 3 and 3 leaves 954.
    const float area = (static_cast<float>(halfWidth) - crop[4] - crop[5]) *
                       (static_cast<float>(halfHeight) - crop[2] - crop[3]);
    const double finBlockiness = nanToZero((n * values.finBlockinessMean) / static_cast<double>(area));

    // The whole-frame mean divided by the rounded share of blockiness pixels gives the mean
    // strength per such pixel; a 0 / 0 becomes 0.
    double horStrength = nanToZero((n * values.horStrengthMean) / std::round(n * values.horBlockinessMean));
    double verStrength = nanToZero((n * values.verStrengthMean) / std::round(n * values.verBlockinessMean));
    // Without blockiness, residual strengths are noise: keep them small.
    if (finBlockiness <= 0.0005) {
        if (horStrength >= 0.003) horStrength = 0.003;
        if (verStrength >= 0.003) verStrength = 0.003;
    }

    const double rawScore = zelmRawScore(f1, f2, finBlockiness, horStrength, verStrength);
    double score = rawScore <= 1.0 ? 1.0 : rawScore;
    if (score > 5.0) score = 5.0;

    return {score, rawScore, f1, nanToZero(maskedMean), f2, horStrength, verStrength, finBlockiness};
}
