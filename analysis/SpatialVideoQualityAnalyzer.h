#pragma once
// The analysis of the spatial command: stereo (left and right view) and immersive
// (half-equirectangular, equirectangular) input scored with ZELM per eye and per viewport,
// the input checks, the frame loop of each analysis mode and the pooling of the combined
// scores.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisOptions.h"
#include "analysis/AnalysisProgress.h"
#include "analysis/InputCompatibility.h"
#include "analysis/SpatialAnalysisSettings.h"
#include "analysis/TemporalPooling.h"
#include "analysis/VideoQualityAnalyzer.h"
#include "analysis/iZELM.h"
#include "gpu/Device.h"
#include "gpu/Library.h"
#include "input/VideoAttributes.h"
#include "input/VideoReader.h"
#include "input/VideoScaler.h"
#include "input/ViewportRender.h"

using SpatialScores = std::map<iZELMMetric, std::vector<double>>;

class SpatialVideoQualityAnalyzer {
public:
    // Readers in the order left test, left reference, right test, right reference; a side given
    // as one file passes its reader in both places. Throws VQError for a negative segment
    // duration or inputs that fail the checks (force bypasses those that allow it).
    SpatialVideoQualityAnalyzer(gpu::DevicePtr device, gpu::LibraryPtr library, VideoReader& leftTstReader,
                                VideoReader& leftRefReader, VideoReader& rightTstReader,
                                VideoReader& rightRefReader, const SpatialAnalysisSettings& settings,
                                const std::vector<std::string>& viewportLocations, bool force,
                                std::string toolName, std::string toolVersion);
    ~SpatialVideoQualityAnalyzer();
    SpatialVideoQualityAnalyzer(const SpatialVideoQualityAnalyzer&) = delete;
    SpatialVideoQualityAnalyzer& operator=(const SpatialVideoQualityAnalyzer&) = delete;

    // Scores every frame step of the analysis mode and pools the combined scores; runs on the
    // analysis thread with the readers given to the constructor.
    AnalysisOutcome analyze(VideoReader& leftTstReader, VideoReader& leftRefReader, VideoReader& rightTstReader,
                            VideoReader& rightRefReader, bool skipFirstFrame);

    // The checks of the four inputs against each other; logs a failure before returning it.
    AnalysisOutcome checkInputCompatibility(bool force) const;

    // One frame step's scoring: appends the left, right and combined (mono: left and combined)
    // score. The textures are converted in place.
    void computeStereoFrameScores(const gpu::TexturePtr& leftTst, const gpu::TexturePtr& leftRef,
                                  const gpu::TexturePtr& rightTst, const gpu::TexturePtr& rightRef);
    void computeMonoFrameScores(const gpu::TexturePtr& tst, const gpu::TexturePtr& ref);
    void poolFrameScores();

    const std::string& toolName() const { return toolName_; }
    const std::string& toolVersion() const { return toolVersion_; }
    const AnalysisProgress& analysisProgress() const { return analysisProgress_; }
    const VideoAttributes& leftTstVideoParams() const { return leftTstVideoParams_; }
    const VideoAttributes& rightTstVideoParams() const { return rightTstVideoParams_; }
    const VideoAttributes& leftRefVideoParams() const { return leftRefVideoParams_; }
    const VideoAttributes& rightRefVideoParams() const { return rightRefVideoParams_; }
    const SpatialAnalysisSettings& analysisSettings() const { return analysisSettings_; }
    const std::string& leftTstName() const { return leftTstName_; }
    const std::string& leftRefName() const { return leftRefName_; }
    const std::string& rightTstName() const { return rightTstName_; }
    const std::string& rightRefName() const { return rightRefName_; }
    iZELM& vqMetriciZELM() { return *vqMetriciZELM_; }
    int64_t numFrames() const { return numFrames_; }
    int64_t numSegments() const { return numSegments_; }
    const SpatialScores& frameScores() const { return frameScores_; }
    const SpatialScores& leftFrameScores() const { return leftFrameScores_; }
    const SpatialScores& rightFrameScores() const { return rightFrameScores_; }
    const SpatialScores& segmentScores() const { return segmentScores_; }
    const SpatialScores& leftSegmentScores() const { return leftSegmentScores_; }
    const SpatialScores& rightSegmentScores() const { return rightSegmentScores_; }
    const TemporalPooling& temporalPooling() const { return *temporalPooling_; }
    double framerate() const { return framerate_; }
    // Rectilinear only; null otherwise.
    const VideoScaler* refToAnalysis() const { return refToAnalysis_.get(); }
    const VideoScaler* tstToAnalysis() const { return tstToAnalysis_.get(); }
    // Half-equirectangular and equirectangular only; null otherwise.
    const ViewportRender* leftTstViewportRender() const { return leftTstViewportRender_.get(); }
    const ViewportRender* leftRefViewportRender() const { return leftRefViewportRender_.get(); }
    const ViewportRender* rightTstViewportRender() const { return rightTstViewportRender_.get(); }
    const ViewportRender* rightRefViewportRender() const { return rightRefViewportRender_.get(); }

private:
    void makeRectilinearStages(int64_t refViewWidth, int64_t refViewHeight, int64_t tstViewWidth,
                               int64_t tstViewHeight);
    void makeViewportStages(int64_t refViewWidth, int64_t refViewHeight,
                            const std::vector<std::string>& viewportLocations);
    bool frameStep(std::array<VideoReader*, 4> readers, int64_t& processedFrameCount, bool skipFirstFrame,
                   bool& firstFrameDropped);
    // The first of the four inputs whose frame size is out of range.
    Refusal inputFrameSizeRefusal() const;
    gpu::TexturePtr atAnalysisSize(const gpu::TexturePtr& texture, VideoScaler& scaler) const;
    // The two views of a frame-packed input's frame, made again only when its reader hands out
    // another texture (a reader redraws one).
    struct PackedViews {
        gpu::TexturePtr frame, left, right;
    };
    static const PackedViews& viewsOf(const gpu::TexturePtr& frame, const VideoAttributes& attributes,
                                      PackedViews& kept);

    std::string toolName_;
    std::string toolVersion_;
    AnalysisProgress analysisProgress_;
    VideoAttributes leftTstVideoParams_;
    VideoAttributes rightTstVideoParams_;
    VideoAttributes leftRefVideoParams_;
    VideoAttributes rightRefVideoParams_;
    SpatialAnalysisSettings analysisSettings_;
    std::string leftTstName_;
    std::string leftRefName_;
    std::string rightTstName_;
    std::string rightRefName_;
    std::unique_ptr<iZELM> vqMetriciZELM_;
    int64_t numFrames_ = 0;
    SpatialScores frameScores_;
    SpatialScores leftFrameScores_;
    SpatialScores rightFrameScores_;
    int64_t numSegments_ = 0;
    SpatialScores segmentScores_;
    SpatialScores leftSegmentScores_;
    SpatialScores rightSegmentScores_;
    std::optional<TemporalPooling> temporalPooling_;
    double framerate_ = 0.0;
    std::unique_ptr<VideoScaler> refToAnalysis_;
    std::unique_ptr<VideoScaler> tstToAnalysis_;
    std::unique_ptr<ViewportRender> leftTstViewportRender_;
    std::unique_ptr<ViewportRender> leftRefViewportRender_;
    std::unique_ptr<ViewportRender> rightTstViewportRender_;
    std::unique_ptr<ViewportRender> rightRefViewportRender_;
    // One location's views at a time (left test, left reference, right test, right reference):
    // each location is drawn and scored before the next, so the renderers' own per-location
    // textures are never drawn and take no memory.
    std::array<gpu::TexturePtr, 4> viewportTargets_;
    PackedViews tstViews_, refViews_;
    gpu::DevicePtr device_;
    gpu::LibraryPtr library_;
};

struct RectilinearResolutions {
    int64_t displayWidth = 0;
    int64_t displayHeight = 0;
    int64_t analysisWidth = 0;
    int64_t analysisHeight = 0;
};

// The display size that spans a view of the given aspect ratio (width / height) at
// pixelsPerDegree and viewingDistance (display heights), and the analysis size derived from
// it; logs both.
RectilinearResolutions rectilinearResolutions(double aspectRatio, double pixelsPerDegree, double viewingDistance);
