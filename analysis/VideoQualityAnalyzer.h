#pragma once
// The standard analysis of one test input against one reference input: compatibility
// checks, the frame loop over both readers, the frame metrics and the temporal pooling.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisOptions.h"
#include "analysis/AnalysisOutcome.h"
#include "analysis/AnalysisProgress.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/PSNR.h"
#include "analysis/TemporalPooling.h"
#include "analysis/ZELMBlockiness.h"
#include "input/VideoAttributes.h"
#include "input/VideoReader.h"
#include "input/ViewingConditions.h"

class VideoQualityAnalyzer {
public:
    // Throws VQError when the settings or the two inputs cannot be analysed together; force
    // skips the checks that a user may knowingly override.
    VideoQualityAnalyzer(gpu::DevicePtr device, gpu::LibraryPtr library, const VideoAttributes& testAttributes,
                         const VideoAttributes& referenceAttributes, const AnalysisSettings& settings, bool force,
                         std::string toolName, std::string toolVersion);

    // Scores every frame pair and pools the scores; runs on the analysis thread.
    AnalysisOutcome analyze(VideoReader& testReader, VideoReader& referenceReader, bool skipFirstFrame);

    // The checks of the two inputs against each other; logs a refusal before returning it.
    AnalysisOutcome checkCompatibility(bool force) const;

    const std::string& toolName() const { return toolName_; }
    const std::string& toolVersion() const { return toolVersion_; }
    const AnalysisProgress& analysisProgress() const { return analysisProgress_; }
    const VideoAttributes& tstVideoParams() const { return tstVideoParams_; }
    const VideoAttributes& refVideoParams() const { return refVideoParams_; }
    const AnalysisSettings& analysisSettings() const { return analysisSettings_; }
    const std::vector<Metric>& metrics() const { return metrics_; }
    int64_t numFrames() const { return numFrames_; }
    int64_t numSegments() const { return numSegments_; }
    const std::map<Metric, std::vector<double>>& frameScores() const { return frameScores_; }
    const std::map<Metric, std::vector<double>>& segmentScores() const { return segmentScores_; }
    const TemporalPooling& temporalPooling() const { return *temporalPooling_; }
    double framerate() const { return framerate_; }
    const ViewingConditions& refViewingConditions() const { return *refViewingConditions_; }
    const ViewingConditions& tstViewingConditions() const { return *tstViewingConditions_; }

private:
    void initScoreTables(const std::vector<Metric>& metrics);
    // makingFrames: a command buffer that holds the making of the pair, not yet committed; the
    // metrics record their passes after it.
    void computeFrameMetrics(const gpu::TexturePtr& test, const gpu::TexturePtr& reference,
                             gpu::CommandBuffer* makingFrames);
    void poolScores();
    bool holds(Metric metric) const;
    void logFrameScores(int64_t processedFrameCount) const;

    std::string toolName_;
    std::string toolVersion_;
    AnalysisProgress analysisProgress_;
    VideoAttributes tstVideoParams_;
    VideoAttributes refVideoParams_;
    AnalysisSettings analysisSettings_;
    std::vector<Metric> metrics_;
    std::unique_ptr<ZELMBlockiness> vqMetricZELM_;
    std::unique_ptr<PSNR> vqMetricPSNR_;
    int64_t numFrames_ = 0;
    std::map<Metric, std::vector<double>> frameScores_;
    int64_t numSegments_ = 0;
    std::map<Metric, std::vector<double>> segmentScores_;
    std::optional<TemporalPooling> temporalPooling_;
    double framerate_ = 0.0;
    std::optional<ViewingConditions> refViewingConditions_;
    std::optional<ViewingConditions> tstViewingConditions_;
    gpu::DevicePtr device_;
    gpu::LibraryPtr library_;
    gpu::CommandQueuePtr commandQueue_;  // for the sweep that makes and scores a frame pair
};

// Expected number of frame steps of a pair of readers: the smaller of their frame counts,
// saturating instead of wrapping for ranges no valid run reaches.
int64_t framesToAnalyze(const VideoAttributes& a, const VideoAttributes& b);
