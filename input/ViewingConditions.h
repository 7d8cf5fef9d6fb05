#pragma once
// What a viewer perceives of one input: the picture fitted onto the display, then scaled by
// the display and viewing distance relative to 1920x1080 seen from three picture heights; or,
// with an explicit analysis size, the picture resampled straight to that size.
#include <cstdint>
#include <optional>

#include "gpu/Device.h"
#include "gpu/Library.h"
#include "input/VideoScaler.h"

class ViewingConditions {
public:
    // The stages a frame of a given size goes through; none means it is passed through.
    struct Stages {
        bool tds = false;
        bool pds = false;
        bool os = false;
        bool operator==(const Stages&) const = default;
    };

    // Sizes must be positive and the viewing distance positive and finite; a computed size
    // that is not finite, not positive or out of range logs and throws VQError.
    ViewingConditions(gpu::DevicePtr device, const gpu::LibraryPtr& library, int64_t videoWidth, int64_t videoHeight,
                      int64_t displayWidth, int64_t displayHeight, std::optional<int64_t> analysisWidth,
                      std::optional<int64_t> analysisHeight, double viewingDistance);

    // The frame as the metrics see it: always analysisWidth x analysisHeight. The frame itself
    // is returned only when it already has that size and no resampling is called for.
    gpu::TexturePtr applyViewingConditions(const gpu::TexturePtr& frame);
    Stages stagesFor(uint64_t frameWidth, uint64_t frameHeight) const;

    int64_t videoWidth() const { return videoWidth_; }
    int64_t videoHeight() const { return videoHeight_; }
    int64_t displayWidth() const { return displayWidth_; }
    int64_t displayHeight() const { return displayHeight_; }
    double viewingDistance() const { return viewingDistance_; }
    double tdsf() const { return tdsf_; }
    int64_t displayWidthActual() const { return displayWidthActual_; }
    int64_t displayHeightActual() const { return displayHeightActual_; }
    double pdsf() const { return pdsf_; }
    int64_t analysisWidth() const { return analysisWidth_; }
    int64_t analysisHeight() const { return analysisHeight_; }
    bool skip() const { return skip_; }
    const VideoScaler& tds() const { return *tds_; }
    const VideoScaler& pds() const { return *pds_; }
    const VideoScaler* os() const { return os_ ? &*os_ : nullptr; }

private:
    int64_t videoWidth_, videoHeight_;
    int64_t displayWidth_, displayHeight_;
    double viewingDistance_;
    double tdsf_ = 0.0;
    int64_t displayWidthActual_ = 0, displayHeightActual_ = 0;
    std::optional<VideoScaler> tds_;
    double pdsf_ = 0.0;
    std::optional<VideoScaler> pds_;
    int64_t analysisWidth_ = 0, analysisHeight_ = 0;
    bool skip_ = false;
    std::optional<VideoScaler> os_;
};
