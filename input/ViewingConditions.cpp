/*
 * Works out the sizes one input passes through and builds a scaler for each step. The video is
 * fitted into the display, and the fitted size is then scaled by three over the viewing distance
 * times its fit into 1920x1080. An explicit analysis size replaces the computed one and adds a
 * scaler straight from the video. stagesFor picks the scalers for a frame's size, and
 * applyViewingConditions runs them: tds then pds, or os alone.
 */
#include "input/ViewingConditions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/Logger.h"

namespace {

std::string sizeText(int64_t width, int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// 2 x round(x), halves away from zero: every computed size is even.
int64_t evenSize(double x, const char* what) {
    // Callers pass half a dimension, so x = 960.5 gives round 961 and size 1922, and an odd 1919 x
    // 0.5 = 959.5 gives 1920.
    const double rounded = 2.0 * std::round(x);
    // 2^63 is exactly representable; anything from there up does not fit.
    if (!std::isfinite(rounded) || rounded < 1.0 || rounded >= 9223372036854775808.0) {
        logAndThrow(std::string("Invalid viewing conditions: the ") + what + " size cannot be computed.");
    }
    return static_cast<int64_t>(rounded);
}

}  // namespace

ViewingConditions::ViewingConditions(gpu::DevicePtr device, const gpu::LibraryPtr& library, int64_t videoWidth,
                                     int64_t videoHeight, int64_t displayWidth, int64_t displayHeight,
                                     std::optional<int64_t> analysisWidth, std::optional<int64_t> analysisHeight,
                                     double viewingDistance)
    : videoWidth_(videoWidth),
      videoHeight_(videoHeight),
      displayWidth_(displayWidth),
      displayHeight_(displayHeight),
      viewingDistance_(viewingDistance) {
    // These checks come first because a zero video size would divide by zero just below.
    if (videoWidth <= 0 || videoHeight <= 0 || displayWidth <= 0 || displayHeight <= 0 ||
        !std::isfinite(viewingDistance) || viewingDistance <= 0.0) {
        logAndThrow("Invalid viewing conditions: video " + sizeText(videoWidth, videoHeight) + ", display " +
                    sizeText(displayWidth, displayHeight) + ", viewing distance " + std::to_string(viewingDistance) +
                    ".");
    }
    const double vw = static_cast<double>(videoWidth), vh = static_cast<double>(videoHeight);
    // The smaller ratio keeps the fitted picture inside the display: 1280x720 on 3840x2160 gives
    // min(3, 3) = 3 and an actual display of 3840x2160.
    tdsf_ = std::min(static_cast<double>(displayHeight) / vh, static_cast<double>(displayWidth) / vw);
    displayWidthActual_ = evenSize(tdsf_ * vw * 0.5, "display");
    displayHeightActual_ = evenSize(tdsf_ * vh * 0.5, "display");
    tds_.emplace(device, library, videoWidth, videoHeight, displayWidthActual_, displayHeightActual_);

    const double dw = static_cast<double>(displayWidthActual_), dh = static_cast<double>(displayHeightActual_);
    // Continuing the example at distance 3: (3/3) x min(1920/3840, 1080/2160) = 0.5, so the
    // analysis size is 1920x1080.
    pdsf_ = (3.0 / viewingDistance) * std::min(1920.0 / dw, 1080.0 / dh);
    analysisWidth_ = evenSize(pdsf_ * dw * 0.5, "analysis");
    analysisHeight_ = evenSize(pdsf_ * dh * 0.5, "analysis");
    // pds_ keeps the computed analysis size even when an explicit size replaces it below;
    // stagesFor then never selects it.
    pds_.emplace(device, library, displayWidthActual_, displayHeightActual_, analysisWidth_, analysisHeight_);

    // Both sizes must be given; with only one, the computed analysis size stays and os_ is not
    // built.
    if (analysisWidth && analysisHeight) {
        skip_ = true;
        analysisWidth_ = *analysisWidth;
        analysisHeight_ = *analysisHeight;
        os_.emplace(device, library, videoWidth, videoHeight, analysisWidth_, analysisHeight_);
    }
}

ViewingConditions::Stages ViewingConditions::stagesFor(uint64_t frameWidth, uint64_t frameHeight) const {
    const bool hasAnalysisSize =
        frameWidth == static_cast<uint64_t>(analysisWidth_) && frameHeight == static_cast<uint64_t>(analysisHeight_);
    if (skip_) return {.os = !hasAnalysisSize};
    // The exact comparison holds only when the video already matches the display in its limiting
    // dimension.
    const bool scaleToDisplay = tdsf_ != 1.0;
    const bool scaleToAnalysis = pdsf_ != 1.0;
    if (scaleToDisplay) return {.tds = true, .pds = scaleToAnalysis};
    // Unscaled frames of an odd coded size are one line short of the analysis size: the
    // analysis stage makes up the size, so metrics never read past a frame.
    return {.pds = scaleToAnalysis || !hasAnalysisSize};
}

gpu::TexturePtr ViewingConditions::applyViewingConditions(const gpu::TexturePtr& frame) {
    const Stages stages = stagesFor(frame->width(), frame->height());
    if (stages.os) return os_->scale(*frame);
    gpu::TexturePtr result = frame;
    if (stages.tds) result = tds_->scale(*result);
    if (stages.pds) result = pds_->scale(*result);
    return result;
}
