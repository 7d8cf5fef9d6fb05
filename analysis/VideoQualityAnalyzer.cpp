/*
 * Runs the plain test-against-reference analysis. The constructor checks the settings and inputs,
 * builds one viewing-conditions stage per input and the ZELM and PSNR metrics at the reference's
 * analysis size. analyze then pulls frame pairs from both readers until either runs out, scores
 * each pair through computeFrameMetrics, logs it and pools every metric's frame scores into
 * segment scores. frameScores_, segmentScores_, numFrames_ and numSegments_ are the state these
 * steps share, and metrics_ fixes the order of the logged columns and of the pooling.
 */
#include "analysis/VideoQualityAnalyzer.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "analysis/InputCompatibility.h"
#include "base/Logger.h"
#include "base/RunUtilities.h"
#include "base/VQError.h"

namespace {

// Counts the frames a reader will deliver from its range. With no end index it is the frames from
// start to the stream's end: start 5 of 100 gives 95, and a start past the end gives 0. Otherwise
// it is the inclusive span end - start + 1, so 10 to 19 gives 10. The count is 0 when the end
// precedes the start, and stays at the maximum where adding one would wrap.
uint64_t frameCount(const VideoAttributes& attributes) {
    uint64_t start = attributes.startFrameIndex;
    uint64_t end = attributes.endFrameIndex;
    if (end == kNoEndFrame) return start <= attributes.numOfFrames ? attributes.numOfFrames - start : 0;
    if (end < start) return 0;
    uint64_t span = end - start;
    return span == std::numeric_limits<uint64_t>::max() ? span : span + 1;
}

} // namespace

// Takes the shorter of the two ranges, since the loop stops when either reader runs dry. The count
// is clamped to the int64 maximum so the cast cannot turn a huge unsigned count negative.
int64_t framesToAnalyze(const VideoAttributes& a, const VideoAttributes& b) {
    uint64_t count = std::min(frameCount(a), frameCount(b));
    return static_cast<int64_t>(std::min<uint64_t>(count, std::numeric_limits<int64_t>::max()));
}

VideoQualityAnalyzer::VideoQualityAnalyzer(gpu::DevicePtr device, gpu::LibraryPtr library,
                                           const VideoAttributes& testAttributes,
                                           const VideoAttributes& referenceAttributes,
                                           const AnalysisSettings& settings, bool force, std::string toolName,
                                           std::string toolVersion)
    : tstVideoParams_(testAttributes),
      refVideoParams_(referenceAttributes),
      analysisSettings_(settings),
      device_(std::move(device)),
      library_(std::move(library)) {
    // NaN fails every comparison, so it is refused with the negative durations.
    if (!(analysisSettings_.segmentDuration >= 0.0))
        logAndThrow("Invalid segment duration: " + shortestDoubleText(analysisSettings_.segmentDuration) + " seconds");

    // Segments are counted in reference frames; the test's frame rate plays no part in pooling.
    framerate_ = refVideoParams_.framerate;
    temporalPooling_.emplace(analysisSettings_.poolingAlgorithm, analysisSettings_.segmentDuration, framerate_);
    toolName_ = std::move(toolName);
    toolVersion_ = std::move(toolVersion);

    // Each input gets its own stage from its own size to the shared display and analysis settings.
    // The metrics below take the reference stage's analysis size, and the test stage is checked
    // against it at the end.
    refViewingConditions_.emplace(device_, library_, refVideoParams_.width, refVideoParams_.height,
                                  analysisSettings_.displayWidth, analysisSettings_.displayHeight,
                                  analysisSettings_.analysisWidth, analysisSettings_.analysisHeight,
                                  analysisSettings_.viewingDistance);
    tstViewingConditions_.emplace(device_, library_, tstVideoParams_.width, tstVideoParams_.height,
                                  analysisSettings_.displayWidth, analysisSettings_.displayHeight,
                                  analysisSettings_.analysisWidth, analysisSettings_.analysisHeight,
                                  analysisSettings_.viewingDistance);

    int64_t width = refViewingConditions_->analysisWidth();
    int64_t height = refViewingConditions_->analysisHeight();
    // ZELM falls back to BT709 when the reference carries no transfer characteristics.
    vqMetricZELM_ = std::make_unique<ZELMBlockiness>(
        device_, library_, width, height,
        refVideoParams_.transferCharacteristics.value_or(TransferCharacteristics::BT709), framerate_);
    vqMetricPSNR_ = std::make_unique<PSNR>(device_, library_, width, height);
    commandQueue_ = device_->newCommandQueue();

    initScoreTables(analysisSettings_.metrics);
    // metrics_ is empty only when the settings list no metric at all, since deduplication keeps at
    // least one of each.
    if (metrics_.empty()) logAndThrow("No metrics specified");

    // The check has logged its refusal.
    AnalysisOutcome compatibility = checkCompatibility(force);
    if (!compatibility.ok) throw VQError(compatibility.message);
    // --force lets inputs of different shapes through, but each is brought to its own analysis
    // size and no metric compares frames of two sizes; a forced analysis size is one size.
    if (tstViewingConditions_->analysisWidth() != width || tstViewingConditions_->analysisHeight() != height)
        logAndThrow("Aspect ratio mismatch. Test is " + std::to_string(tstVideoParams_.width) + "x" +
                    std::to_string(tstVideoParams_.height) + ", Reference is " + std::to_string(refVideoParams_.width) +
                    "x" + std::to_string(refVideoParams_.height) +
                    ". --force can bypass this check only with --force-analysis-resolution.");
}

// Keeps the first occurrence of each metric in the given order, so {psnr, zelm, psnr} gives {psnr,
// zelm}. Each kept metric gets an empty frame and segment list, so later at() lookups find an
// entry and a repeated metric is not scored or pooled twice.
void VideoQualityAnalyzer::initScoreTables(const std::vector<Metric>& metrics) {
    metrics_.clear();
    for (Metric metric : metrics)
        if (std::find(metrics_.begin(), metrics_.end(), metric) == metrics_.end()) metrics_.push_back(metric);
    for (Metric metric : metrics_) {
        frameScores_[metric] = {};
        segmentScores_[metric] = {};
    }
}

AnalysisOutcome VideoQualityAnalyzer::checkCompatibility(bool force) const {
    const VideoAttributes& tst = tstVideoParams_;
    const VideoAttributes& ref = refVideoParams_;
    const PairWording plain = PairWording::plain();
    // Frame sizes are checked before force is looked at, so no flag lets an unsupported size
    // through; force skips only the pairwise checks that follow.
    if (Refusal r = frameSizeRefusal(tst, InputRole::test, kStandardFrameSizes)) return loggedFailure(*r);
    if (Refusal r = frameSizeRefusal(ref, InputRole::reference, kStandardFrameSizes)) return loggedFailure(*r);
    if (force) return {};
    if (Refusal r = frameRateRefusal(tst, ref, plain)) return loggedFailure(*r);
    if (Refusal r = aspectRatioRefusal(tst, ref, plain)) return loggedFailure(*r);
    if (readWhole(tst) && readWhole(ref))
        if (Refusal r = durationRefusal(tst, ref, plain)) return loggedFailure(*r);
    if (Refusal r = transferCharacteristicsRefusal(tst, ref, plain)) return loggedFailure(*r);
    if (Refusal r = dolbyVisionProfileRefusal(tst, ref, 5, plain)) return loggedFailure(*r);
    return {};
}

// Linear search over metrics_, called several times per frame.
bool VideoQualityAnalyzer::holds(Metric metric) const {
    return std::find(metrics_.begin(), metrics_.end(), metric) != metrics_.end();
}

AnalysisOutcome VideoQualityAnalyzer::analyze(VideoReader& testReader, VideoReader& referenceReader,
                                              bool skipFirstFrame) {
    bool testIsImage = testReader.isImageReader();
    bool referenceIsImage = referenceReader.isImageReader();
    if (testIsImage != referenceIsImage) return loggedFailure("Images can not be compared to videos");

    int64_t n = framesToAnalyze(*testReader.videoAttributes, *referenceReader.videoAttributes);
    // Progress runs against the expected count n, but the loop stops on the first missing frame,
    // not on reaching n.
    analysisProgress_.restart(static_cast<double>(n));

    // Frames that reach the metrics as they are read are made in the sweep that scores them,
    // so that PSNR reads and ZELM converts their rows while they are in cache.
    auto passesThrough = [](const ViewingConditions& conditions, const VideoReader& reader) {
        return conditions.stagesFor(static_cast<uint64_t>(reader.videoAttributes->width),
                                    static_cast<uint64_t>(reader.videoAttributes->height)) ==
               ViewingConditions::Stages{};
    };
    // oneSweep holds only when neither input needs a stage. In that case the reads are encoded
    // into a command buffer that computeFrameMetrics finishes, rather than being fetched as
    // finished textures.
    const bool oneSweep = passesThrough(*refViewingConditions_, referenceReader) &&
                          passesThrough(*tstViewingConditions_, testReader);

    int64_t processedFrameCount = 0;
    bool done = false;
    bool firstFrameDropped = false;
    const VideoReader* endedFirst = nullptr;
    while (!done) {
        gpu::TexturePtr reference, test;
        gpu::CommandBufferPtr makingFrames;  // holds the making of the pair, not yet committed
        if (oneSweep) {
            makingFrames = commandQueue_->commandBuffer();
            reference = referenceReader.encodeNextFrameTexture(*makingFrames);
            test = testReader.encodeNextFrameTexture(*makingFrames);
        } else {
            reference = referenceReader.nextFrameTexture();
            test = testReader.nextFrameTexture();
        }
        // Either reader running out ends the analysis, and the pending buffer is still committed
        // with whatever was encoded into it. endedFirst names the reader that gave no frame; when
        // both gave none it is the reference.
        if (!reference || !test) {
            if (makingFrames) makingFrames->commit();
            done = true;
            endedFirst = reference ? &testReader : &referenceReader;
        } else {
            referenceReader.readAhead();
            testReader.readAhead();
            computeFrameMetrics(test, reference, makingFrames.get());
            logFrameScores(processedFrameCount);
            ++processedFrameCount;
            // The first frame is scored, logged and counted in processedFrameCount and progress
            // like any other; only its scores are removed afterwards. With skipFirstFrame and a
            // single frame, every list is left empty.
            if (skipFirstFrame && !firstFrameDropped) {
                for (Metric metric : metrics_) {
                    auto& scores = frameScores_[metric];
                    if (!scores.empty()) scores.pop_back();
                }
                firstFrameDropped = true;
            }
        }
        analysisProgress_.update(static_cast<double>(processedFrameCount));
        // An image pair is a single frame, so the loop stops after it instead of asking for a
        // second.
        if (testIsImage && referenceIsImage && processedFrameCount >= 1) done = true;
    }

    // A reader that stopped on a read or decode error must not pass for a shorter input.
    for (const VideoReader* reader : {&referenceReader, &testReader})
        if (reader->failure()) return loggedFailure(*reader->failure());
    // A damaged container can open and still end before its first frame: that is the file's
    // fault, not the pooling's.
    if (processedFrameCount == 0 && endedFirst)
        return loggedFailure("File, " + endedFirst->filename + ", has no frame that can be read.");

    poolScores();
    // numSegments_ stays 0 when the frame lists are empty, for example when the only frame was
    // skipped.
    if (numSegments_ > 0) return {};
    return loggedFailure("Temporal pooling failed");
}

void VideoQualityAnalyzer::computeFrameMetrics(const gpu::TexturePtr& test, const gpu::TexturePtr& reference,
                                               gpu::CommandBuffer* makingFrames) {
    // Viewing conditions are applied first, so both metrics see frames at the analysis size.
    gpu::TexturePtr tst = tstViewingConditions_->applyViewingConditions(test);
    gpu::TexturePtr ref = refViewingConditions_->applyViewingConditions(reference);
    const bool scoresPSNR = holds(Metric::mse) || holds(Metric::psnr);
    // ZELM converts both frames in place, so PSNR reads them first: in the sweep that makes
    // them, or on its own.
    std::optional<PSNRResult> psnr;
    if (scoresPSNR) {
        // In one sweep PSNR only encodes into the frames' buffer here and its result is read at
        // the end; otherwise it computes at once.
        if (makingFrames)
            vqMetricPSNR_->encode(*makingFrames, *tst, *ref);
        else
            psnr = vqMetricPSNR_->computePSNR(*tst, *ref);
    }
    if (holds(Metric::zelm)) {
        const double score = makingFrames ? vqMetricZELM_->computeFrameScore(*tst, *ref, *makingFrames).score
                                          : vqMetricZELM_->computeFrameScore(*tst, *ref).score;
        frameScores_[Metric::zelm].push_back(score);
    } else if (makingFrames) {
        makingFrames->commit();
        makingFrames->waitUntilCompleted();
    }
    if (scoresPSNR) {
        // psnr is still empty exactly when PSNR was encoded into the sweep's buffer. That buffer
        // has by now gone to the ZELM call or to the commit and wait above.
        if (!psnr) psnr = vqMetricPSNR_->result();
        if (holds(Metric::mse)) frameScores_[Metric::mse].push_back(psnr->mse);
        if (holds(Metric::psnr)) frameScores_[Metric::psnr].push_back(psnr->psnr);
    }
}

void VideoQualityAnalyzer::logFrameScores(int64_t processedFrameCount) const {
    char text[64];
    // The frame number is cast to int for %4d, and each field is formatted into the same 64-byte
    // buffer before being appended.
    std::snprintf(text, sizeof text, "Frame: %4d", static_cast<int>(processedFrameCount));
    std::string line = text;
    // Writes one column per held metric, in metrics_ order. back() is the score
    // computeFrameMetrics just pushed. This runs before the first frame's scores are dropped, so a
    // skipped frame is still logged.
    for (Metric metric : metrics_) {
        std::snprintf(text, sizeof text, "%8.4f", frameScores_.at(metric).back());
        line += ", ";
        line += rawValue(metric);
        line += ", ";
        line += text;
    }
    logger().info("%s", line.c_str());
}

void VideoQualityAnalyzer::poolScores() {
    for (Metric metric : metrics_) {
        const std::vector<double>& scores = frameScores_[metric];
        std::string metricName(rawValue(metric));
        std::string algorithm(rawValue(analysisSettings_.poolingAlgorithm));
        logger().info("Temporal Pooling: metric = %s, algorithm = %s, # frames = %ld, segment duration = %f seconds",
                      metricName.c_str(), algorithm.c_str(), static_cast<long>(scores.size()),
                      analysisSettings_.segmentDuration);
        // Only MSE is pooled as lower-is-better, which decides the end the worst and best
        // algorithms take; the two means ignore the flag.
        segmentScores_[metric] = temporalPooling_->pool(scores, metric == Metric::mse);
        // Both counts are overwritten for each metric, so they end up holding those of the last
        // metric in metrics_.
        numFrames_ = static_cast<int64_t>(scores.size());
        numSegments_ = static_cast<int64_t>(segmentScores_[metric].size());
    }
}
