/*
 * Scores a stereo or mono video pair with the iZELM metric, either on whole views scaled to an
 * analysis size (rectilinear projection) or on square viewports rendered at named locations (other
 * projections). The constructor copies each reader's attributes and the settings, rejects a bad
 * segment duration or frame size, and builds one kind of stage. It fills the analysis size and
 * viewport configuration into its own settings copy and then runs the compatibility rules. analyze
 * must then be given the same four readers. It calls frameStep until an input runs out, and each
 * step reads the inputs the analysis mode uses, scores each eye and appends left, right and mean
 * scores. It finally pools the mean scores into segments. Score tables, stages and the cached
 * packed views are members shared by these calls.
 */
#include "analysis/SpatialVideoQualityAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "analysis/InputCompatibility.h"
#include "base/Logger.h"
#include "base/RunUtilities.h"
#include "base/VQError.h"
#include "input/ViewportRender.h"

namespace {

// Density passed to rectilinearResolutions when no analysis size is forced.
constexpr double kPixelsPerDegree = 40.0;
// Viewport side used when no analysis size is forced. With a forced size the side is derived from
// its width instead.
constexpr int64_t kDefaultViewportSide = 2160;
// Field of view in degrees of each rendered viewport.
constexpr double kViewportFieldOfView = 90.0;

struct ViewSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The size of one view of an input: a frame-packed frame holds two.
ViewSize viewSize(const VideoAttributes& attributes) {
    // Integer halving: a 3841-wide side-by-side frame gives 1920-wide views.
    if (attributes.framepacking == FramePacking::sideBySide) return {attributes.width / 2, attributes.height};
    if (attributes.framepacking == FramePacking::overUnder) return {attributes.width, attributes.height / 2};
    return {attributes.width, attributes.height};
}

// The left and right views of a frame-packed frame, sharing its pixels. An odd last column (side
// by side) or row (over-under) belongs to neither view.
std::pair<gpu::TexturePtr, gpu::TexturePtr> packedViews(const gpu::TexturePtr& frame,
                                                        const VideoAttributes& attributes) {
    // Only frame-packed inputs have two views to cut.
    if (!attributes.framepacking) throw std::logic_error("Views of a frame that is not frame-packed.");
    const uint64_t w = frame->width();
    const uint64_t h = frame->height();
    // Each region is an origin and a size. Side by side, the second view starts at column w/2;
    // over-under, it starts at row h/2.
    std::pair<gpu::TexturePtr, gpu::TexturePtr> views =
        *attributes.framepacking == FramePacking::sideBySide
            ? std::pair{gpu::Texture::viewOf(frame, {{0, 0, 0}, {w / 2, h, 1}}),
                        gpu::Texture::viewOf(frame, {{w / 2, 0, 0}, {w / 2, h, 1}})}
            : std::pair{gpu::Texture::viewOf(frame, {{0, 0, 0}, {w, h / 2, 1}}),
                        gpu::Texture::viewOf(frame, {{0, h / 2, 0}, {w, h / 2, 1}})};
    // After the swap the first texture is always the left eye, whichever half the file stores
    // first.
    if (attributes.rightEyeFirst) std::swap(views.first, views.second);
    return views;
}

// Rounds to the nearest even integer: 1081 gives 540.5, which rounds to 541, so 1082; 1079.4 gives
// 539.7, which rounds to 540, so 1080.
int64_t evenRound(double x) { return 2 * static_cast<int64_t>(std::round(x * 0.5)); }

// A forced size counts only as a pair, so one axis given alone is treated as none.
bool hasAnalysisSize(const SpatialAnalysisSettings& settings) {
    return settings.analysisWidth.has_value() && settings.analysisHeight.has_value();
}

} // namespace

RectilinearResolutions rectilinearResolutions(double aspectRatio, double pixelsPerDegree, double viewingDistance) {
    // The width in pixels of a view spanning 2 × atan(x) radians is k × atan(x).
    const double k = pixelsPerDegree * 114.59155902616465;
    double width = 0.0;
    double height = 0.0;
    // The longer side spans the viewing angle. Example: aspect 16/9 at 3H gives atan(0.2963) =
    // 0.2881 and a width of about 1320.3, so a display of 1320x742. A square view takes the else
    // branch.
    if (aspectRatio > 1.0) {
        width = k * std::atan(aspectRatio * 0.5 / viewingDistance);
        height = width / aspectRatio;
    } else {
        height = k * std::atan(0.5 / viewingDistance);
        width = height * aspectRatio;
    }
    RectilinearResolutions result;
    result.displayWidth = evenRound(width);
    result.displayHeight = evenRound(height);
    logger().info("Rectilinear Display Resolution %ldx%ld", static_cast<long>(result.displayWidth),
                  static_cast<long>(result.displayHeight));

    // The analysis size scales with 3/distance from a 1920-wide (landscape) or 1080-high
    // (portrait) base. Example: 16/9 at 3H gives 1920x1080, and at 1.5H gives 3840x2160.
    const double s = 3.0 / viewingDistance;
    // Taken from the unrounded sizes, so it equals the input aspect ratio rather than the ratio of
    // the even-rounded display size.
    const double displayAspect = width / height;
    double analysisWidth = 0.0;
    double analysisHeight = 0.0;
    if (displayAspect > 1.0) {
        analysisWidth = s * 1920.0;
        analysisHeight = s * 1920.0 / displayAspect;
    } else {
        analysisWidth = s * 1080.0 * displayAspect;
        analysisHeight = s * 1080.0;
    }
    result.analysisWidth = evenRound(analysisWidth);
    result.analysisHeight = evenRound(analysisHeight);
    logger().info("Rectilinear Analysis Resolution %ldx%ld", static_cast<long>(result.analysisWidth),
                  static_cast<long>(result.analysisHeight));
    return result;
}

// Only the readers' attributes and file names are used here; no frame is read.
SpatialVideoQualityAnalyzer::SpatialVideoQualityAnalyzer(gpu::DevicePtr device, gpu::LibraryPtr library,
                                                         VideoReader& leftTstReader, VideoReader& leftRefReader,
                                                         VideoReader& rightTstReader, VideoReader& rightRefReader,
                                                         const SpatialAnalysisSettings& settings,
                                                         const std::vector<std::string>& viewportLocations,
                                                         bool force, std::string toolName, std::string toolVersion)
    : device_(std::move(device)), library_(std::move(library)) {
    // Every later step dereferences these attributes, so a reader without them is a programming
    // error rather than a user error.
    for (const VideoReader* reader : {&leftTstReader, &leftRefReader, &rightTstReader, &rightRefReader})
        if (!reader->videoAttributes) throw std::logic_error("A reader without stream attributes: " + reader->filename);
    leftTstVideoParams_ = *leftTstReader.videoAttributes;
    leftRefVideoParams_ = *leftRefReader.videoAttributes;
    rightTstVideoParams_ = *rightTstReader.videoAttributes;
    rightRefVideoParams_ = *rightRefReader.videoAttributes;
    analysisSettings_ = settings;
    leftTstName_ = leftTstReader.filename;
    leftRefName_ = leftRefReader.filename;
    rightTstName_ = rightTstReader.filename;
    rightRefName_ = rightRefReader.filename;

    // NaN fails every comparison, so it is refused with the negative durations.
    if (!(analysisSettings_.segmentDuration >= 0.0))
        logAndThrow("Invalid segment duration: " + shortestDoubleText(analysisSettings_.segmentDuration) + " seconds");

    // The left reference's frame rate fixes how many frames make up one pooling segment.
    framerate_ = leftRefVideoParams_.framerate;
    temporalPooling_.emplace(analysisSettings_.temporalPoolingAlgorithm, analysisSettings_.segmentDuration,
                             framerate_);
    toolName_ = std::move(toolName);
    toolVersion_ = std::move(toolVersion);

    // A frame size out of range is refused before any GPU object is sized from it: a view of
    // a degenerate frame cannot even be made.
    if (Refusal sizes = inputFrameSizeRefusal()) logAndThrow(*sizes);

    // View sizes come from the left inputs. The right inputs take part only in the size range
    // check and the compatibility rules.
    const ViewSize tstView = viewSize(leftTstVideoParams_);
    const ViewSize refView = viewSize(leftRefVideoParams_);
    // Rectilinear scoring scales whole views; other projections render viewports, which need no
    // scalers.
    if (analysisSettings_.projection == Projection::rectilinear)
        makeRectilinearStages(refView.width, refView.height, tstView.width, tstView.height);
    else
        makeViewportStages(refView.width, refView.height, viewportLocations);

    // Each table gets an empty zelm entry up front, so the entry exists even if analyze scores no
    // frame.
    for (SpatialScores* table : {&frameScores_, &leftFrameScores_, &rightFrameScores_, &segmentScores_,
                                 &leftSegmentScores_, &rightSegmentScores_})
        (*table)[iZELMMetric::zelm] = {};

    // The check has logged its refusal.
    AnalysisOutcome compatibility = checkInputCompatibility(force);
    // The refusal was already logged by the check, so it is thrown without logging it again.
    if (!compatibility.ok) throw VQError(compatibility.message);
}

SpatialVideoQualityAnalyzer::~SpatialVideoQualityAnalyzer() = default;

void SpatialVideoQualityAnalyzer::makeRectilinearStages(int64_t refViewWidth, int64_t refViewHeight,
                                                        int64_t tstViewWidth, int64_t tstViewHeight) {
    // Example: a 1920x1080 reference view at 3H gives an analysis size of 1920x1080. The computed
    // size is written back, so atAnalysisSize compares against it later.
    if (!hasAnalysisSize(analysisSettings_)) {
        const RectilinearResolutions resolutions =
            rectilinearResolutions(static_cast<double>(refViewWidth) / static_cast<double>(refViewHeight),
                                   kPixelsPerDegree, analysisSettings_.viewingDistance);
        analysisSettings_.analysisWidth = resolutions.analysisWidth;
        analysisSettings_.analysisHeight = resolutions.analysisHeight;
    }
    const int64_t width = *analysisSettings_.analysisWidth;
    const int64_t height = *analysisSettings_.analysisHeight;
    // One scaler per role, because the test and reference views may differ in size while both must
    // reach the same analysis size.
    refToAnalysis_ = std::make_unique<VideoScaler>(device_, library_, refViewWidth, refViewHeight, width, height);
    tstToAnalysis_ = std::make_unique<VideoScaler>(device_, library_, tstViewWidth, tstViewHeight, width, height);
    // The metric takes the left reference's transfer characteristics, or BT709 when none are
    // known, and an empty location list.
    vqMetriciZELM_ = std::make_unique<iZELM>(
        device_, library_, width, height,
        leftRefVideoParams_.transferCharacteristics.value_or(TransferCharacteristics::BT709),
        analysisSettings_.projection, std::vector<std::string>{}, leftRefVideoParams_.framerate);
}

void SpatialVideoQualityAnalyzer::makeViewportStages(int64_t refViewWidth, int64_t refViewHeight,
                                                     const std::vector<std::string>& viewportLocations) {
    int64_t side = kDefaultViewportSide;
    if (!hasAnalysisSize(analysisSettings_)) {
        // Without a forced size, the analysis size only records the reference view size and the
        // viewport side stays 2160.
        analysisSettings_.analysisWidth = refViewWidth;
        analysisSettings_.analysisHeight = refViewHeight;
    } else {
        // The viewport spans 90 of the degrees that the analysis width covers.
        const double span = analysisSettings_.projection == Projection::half_equirectangular ? 180.0 : 360.0;
        // Example: a forced width of 3840 gives a 960 side for a 360-degree projection and 1920
        // for half_equirectangular. The division truncates.
        side = static_cast<int64_t>(static_cast<double>(*analysisSettings_.analysisWidth) * kViewportFieldOfView / span);
    }
    // Square viewports, so the metric below is sized side x side.
    analysisSettings_.viewportConfig = ViewportConfig{side, side, kViewportFieldOfView, viewportLocations};
    vqMetriciZELM_ = std::make_unique<iZELM>(
        device_, library_, side, side,
        leftRefVideoParams_.transferCharacteristics.value_or(TransferCharacteristics::BT709),
        analysisSettings_.projection, viewportLocations, leftRefVideoParams_.framerate);
    const ViewportConfig& config = *analysisSettings_.viewportConfig;
    const Projection projection = analysisSettings_.projection;
    // One renderer per input, all sharing one configuration, so the four viewports of a location
    // are the same size.
    leftRefViewportRender_ = std::make_unique<ViewportRender>(device_, library_, projection, config);
    leftTstViewportRender_ = std::make_unique<ViewportRender>(device_, library_, projection, config);
    rightRefViewportRender_ = std::make_unique<ViewportRender>(device_, library_, projection, config);
    rightTstViewportRender_ = std::make_unique<ViewportRender>(device_, library_, projection, config);
    // Target slots used by the scoring functions: 0 left test, 1 left reference, 2 right test, 3
    // right reference.
    for (gpu::TexturePtr& target : viewportTargets_)
        target = device_->newTexture(gpu::PixelFormat::R32Float, static_cast<uint64_t>(side), static_cast<uint64_t>(side));
}

Refusal SpatialVideoQualityAnalyzer::inputFrameSizeRefusal() const {
    // Every test input before any reference input.
    for (const VideoAttributes* tst : {&leftTstVideoParams_, &rightTstVideoParams_})
        if (Refusal refusal = frameSizeRefusal(*tst, InputRole::test, kSpatialFrameSizes)) return refusal;
    for (const VideoAttributes* ref : {&leftRefVideoParams_, &rightRefVideoParams_})
        if (Refusal refusal = frameSizeRefusal(*ref, InputRole::reference, kSpatialFrameSizes)) return refusal;
    return {};
}

AnalysisOutcome SpatialVideoQualityAnalyzer::checkInputCompatibility(bool force) const {
    // A size refusal is logged here and returned as a failed outcome; no other rule runs after it.
    if (Refusal sizes = inputFrameSizeRefusal()) return loggedFailure(*sizes);

    // One test file and one reference file serve both views: the messages name no view.
    const bool plain = leftTstName_ == rightTstName_ && leftRefName_ == rightRefName_;
    struct Side {
        PairWording wording;
        const VideoAttributes& tst;
        const VideoAttributes& ref;
    };
    const std::array<Side, 2> sides{
        {{plain ? PairWording::plain() : PairWording::of("left"), leftTstVideoParams_, leftRefVideoParams_},
         {plain ? PairWording::plain() : PairWording::of("right"), rightTstVideoParams_, rightRefVideoParams_}}};
    // Each rule is held against the left pair, then the right pair, before the next rule.
    const auto firstRefusal = [&](const auto& rule) -> Refusal {
        for (const Side& side : sides)
            if (Refusal refusal = rule(side.tst, side.ref, side.wording)) return refusal;
        return {};
    };

    // Projection is checked before the --force return, so --force never lets mismatched
    // projections through.
    if (Refusal refusal = firstRefusal(projectionRefusal)) return loggedFailure(*refusal);
    if (force) return {};

    // Frame rates are checked per side, left pair first, and the first mismatch ends the check.
    for (const Side& side : sides) {
        Refusal refusal = frameRateRefusal(side.tst, side.ref, side.wording);
        if (!refusal) continue;
        AnalysisOutcome outcome = loggedFailure(*refusal);
        // Only a left-pair mismatch also prints both rates times 1000, rounded, on standard
        // output. Example: 29.97 against 25 gives the values 29970 and 25000.
        if (&side == &sides[0]) {
            std::printf("%s %s\n", shortestDoubleText(std::round(side.tst.framerate * 1000.0)).c_str(),
                        shortestDoubleText(std::round(side.ref.framerate * 1000.0)).c_str());
            std::fflush(stdout);
        }
        return outcome;
    }

    // A frame-packed reference against separate views compares a packed frame with one view.
    const bool packedAgainstView = analysisSettings_.analysisMode == AnalysisMode::mvhevc_sbs ||
                                   analysisSettings_.analysisMode == AnalysisMode::sbs_mov;
    // In these modes the aspect ratio rule is skipped altogether.
    if (!packedAgainstView)
        if (Refusal refusal = firstRefusal(aspectRatioRefusal)) return loggedFailure(*refusal);

    // Frame ranges are looked for on the left inputs only; they decide for both pairs.
    if (readWhole(leftTstVideoParams_) && readWhole(leftRefVideoParams_))
        if (Refusal refusal = firstRefusal(durationRefusal)) return loggedFailure(*refusal);

    // Runs for every mode and only without --force, like every rule from the frame rate on.
    if (Refusal refusal = firstRefusal(transferCharacteristicsRefusal)) return loggedFailure(*refusal);

    // Every pair is held to profile 5 before any is held to profile 20.
    for (int profile : {5, 20}) {
        // Binds the profile so the three-argument shape that firstRefusal expects can be reused.
        const auto profileRule = [profile](const VideoAttributes& tst, const VideoAttributes& ref, PairWording wording) {
            return dolbyVisionProfileRefusal(tst, ref, profile, wording);
        };
        if (Refusal refusal = firstRefusal(profileRule)) return loggedFailure(*refusal);
    }
    return {};
}

AnalysisOutcome SpatialVideoQualityAnalyzer::analyze(VideoReader& leftTstReader, VideoReader& leftRefReader,
                                                     VideoReader& rightTstReader, VideoReader& rightRefReader,
                                                     bool skipFirstFrame) {
    // The expected frame count comes from the left pair only and sets the 100% mark of the
    // progress record.
    const int64_t n = framesToAnalyze(*leftTstReader.videoAttributes, *leftRefReader.videoAttributes);
    analysisProgress_.restart(static_cast<double>(n));

    const std::array<VideoReader*, 4> readers{&leftTstReader, &leftRefReader, &rightTstReader, &rightRefReader};
    int64_t processedFrameCount = 0;
    bool firstFrameDropped = false;
    bool done = false;
    // Progress is updated after every step, including the last one that found an input exhausted,
    // so the final count is recorded.
    while (!done) {
        done = !frameStep(readers, processedFrameCount, skipFirstFrame, firstFrameDropped);
        analysisProgress_.update(static_cast<double>(processedFrameCount));
    }

    // A reader that stopped on a read or decode error must not pass for a shorter input.
    for (const VideoReader* reader : readers) {
        if (reader->failure()) return loggedFailure(*reader->failure());
    }

    // A damaged container can open and still end before its first frame: name it. Every step
    // reads all of its inputs, so such an input is still at its start frame.
    if (processedFrameCount == 0) {
        for (const VideoReader* reader : readers) {
            // An input that has advanced past its start frame did read frames and is not the one
            // to name.
            if (reader->frameIndex != reader->videoAttributes->startFrameIndex) continue;
            return loggedFailure("File, " + reader->filename + ", has no frame that can be read.");
        }
    }

    // poolFrameScores leaves numSegments_ untouched when there are no frame scores.
    poolFrameScores();
    // A pooled run counts as successful only if it produced at least one segment.
    if (numSegments_ != 0) return {};
    return loggedFailure("Temporal pooling failed");
}

// Returns false as soon as any input the mode uses yields no texture, and the step then scores
// nothing. processedFrameCount counts steps that were scored, including a dropped first one.
bool SpatialVideoQualityAnalyzer::frameStep(std::array<VideoReader*, 4> readers, int64_t& processedFrameCount,
                                            bool skipFirstFrame, bool& firstFrameDropped) {
    VideoReader& leftTst = *readers[0];
    VideoReader& leftRef = *readers[1];
    VideoReader& rightTst = *readers[2];
    VideoReader& rightRef = *readers[3];
    // Each step reads all of its inputs, in order, before it looks at what they gave.
    switch (analysisSettings_.analysisMode) {
    case AnalysisMode::mvhevc_mov: {
        // A multi-view HEVC reader returns both eyes from one read, so one reader serves both
        // views.
        auto [tstLeft, tstRight] = leftTst.nextStereoFrameTextures();
        gpu::TexturePtr refLeft = leftRef.nextFrameTexture();
        gpu::TexturePtr refRight = rightRef.nextFrameTexture();
        if (!tstLeft || !tstRight || !refLeft || !refRight) return false;
        computeStereoFrameScores(tstLeft, refLeft, tstRight, refRight);
        break;
    }
    case AnalysisMode::mvhevc_sbs: {
        auto [tstLeft, tstRight] = leftTst.nextStereoFrameTextures();
        gpu::TexturePtr ref = leftRef.nextFrameTexture();
        if (!tstLeft || !tstRight || !ref) return false;
        // The packed reference is cut into left and right views that share its pixels. The views
        // are cached per frame texture.
        const PackedViews& refViews = viewsOf(ref, leftRefVideoParams_, refViews_);
        computeStereoFrameScores(tstLeft, refViews.left, tstRight, refViews.right);
        break;
    }
    case AnalysisMode::mvhevc_mvhevc: {
        auto [tstLeft, tstRight] = leftTst.nextStereoFrameTextures();
        auto [refLeft, refRight] = leftRef.nextStereoFrameTextures();
        if (!tstLeft || !tstRight || !refLeft || !refRight) return false;
        computeStereoFrameScores(tstLeft, refLeft, tstRight, refRight);
        break;
    }
    case AnalysisMode::sbs_sbs: {
        gpu::TexturePtr tst = leftTst.nextFrameTexture();
        gpu::TexturePtr ref = leftRef.nextFrameTexture();
        if (!tst || !ref) return false;
        const PackedViews& tstViews = viewsOf(tst, leftTstVideoParams_, tstViews_);
        const PackedViews& refViews = viewsOf(ref, leftRefVideoParams_, refViews_);
        computeStereoFrameScores(tstViews.left, refViews.left, tstViews.right, refViews.right);
        break;
    }
    // The packed test supplies both eyes, and the reference eyes come from two separate files.
    case AnalysisMode::sbs_mov: {
        gpu::TexturePtr tst = leftTst.nextFrameTexture();
        gpu::TexturePtr refLeft = leftRef.nextFrameTexture();
        gpu::TexturePtr refRight = rightRef.nextFrameTexture();
        if (!tst || !refLeft || !refRight) return false;
        const PackedViews& tstViews = viewsOf(tst, leftTstVideoParams_, tstViews_);
        computeStereoFrameScores(tstViews.left, refLeft, tstViews.right, refRight);
        break;
    }
    // Four separate files, read left test, left reference, right test, right reference.
    case AnalysisMode::mov_x4: {
        gpu::TexturePtr tstLeft = leftTst.nextFrameTexture();
        gpu::TexturePtr refLeft = leftRef.nextFrameTexture();
        gpu::TexturePtr tstRight = rightTst.nextFrameTexture();
        gpu::TexturePtr refRight = rightRef.nextFrameTexture();
        if (!tstLeft || !refLeft || !tstRight || !refRight) return false;
        computeStereoFrameScores(tstLeft, refLeft, tstRight, refRight);
        break;
    }
    // Mono uses only the left readers and fills only the left and mean tables.
    case AnalysisMode::mov_mov: {
        gpu::TexturePtr tst = leftTst.nextFrameTexture();
        gpu::TexturePtr ref = leftRef.nextFrameTexture();
        if (!tst || !ref) return false;
        computeMonoFrameScores(tst, ref);
        break;
    }
    }
    ++processedFrameCount;
    // Drops the score just appended for the first step from each table. The right table is empty
    // in mono runs, so the emptiness check leaves it untouched.
    if (skipFirstFrame && !firstFrameDropped) {
        for (SpatialScores* table : {&leftFrameScores_, &rightFrameScores_, &frameScores_}) {
            std::vector<double>& scores = (*table)[iZELMMetric::zelm];
            if (!scores.empty()) scores.pop_back();
        }
        firstFrameDropped = true;
    }
    return true;
}

const SpatialVideoQualityAnalyzer::PackedViews& SpatialVideoQualityAnalyzer::viewsOf(const gpu::TexturePtr& frame,
                                                                                  const VideoAttributes& attributes,
                                                                                  PackedViews& kept) {
    // Views are rebuilt only when the texture differs from the one last cut. The kept frame
    // pointer also holds that texture while its views are in use.
    if (kept.frame != frame) {
        auto [left, right] = packedViews(frame, attributes);
        kept = {frame, std::move(left), std::move(right)};
    }
    return kept;
}

gpu::TexturePtr SpatialVideoQualityAnalyzer::atAnalysisSize(const gpu::TexturePtr& texture, VideoScaler& scaler) const {
    // A texture already at the analysis size is used as is; any other size goes through the
    // scaler.
    if (static_cast<int64_t>(texture->width()) == *analysisSettings_.analysisWidth &&
        static_cast<int64_t>(texture->height()) == *analysisSettings_.analysisHeight)
        return texture;
    return scaler.scale(*texture);
}

void SpatialVideoQualityAnalyzer::computeStereoFrameScores(const gpu::TexturePtr& leftTst,
                                                           const gpu::TexturePtr& leftRef,
                                                           const gpu::TexturePtr& rightTst,
                                                           const gpu::TexturePtr& rightRef) {
    // For rectilinear projection each eye is scaled and scored in turn. Otherwise the metric
    // drives the four viewport renders once per configured location.
    double left = 0.0;
    double right = 0.0;
    if (analysisSettings_.projection == Projection::rectilinear) {
        // One eye after the other: the scalers' outputs of the left eye are free again when
        // the right eye is scaled, so a run keeps two of them instead of four.
        const auto eyeScore = [&](ZELMBlockiness& metric, const gpu::TexturePtr& tst, const gpu::TexturePtr& ref) {
            const gpu::TexturePtr t = atAnalysisSize(tst, *tstToAnalysis_);
            const gpu::TexturePtr r = atAnalysisSize(ref, *refToAnalysis_);
            return metric.computeFrameScore(*t, *r).score;
        };
        left = eyeScore(vqMetriciZELM_->leftZELM(), leftTst, leftRef);
        right = eyeScore(vqMetriciZELM_->rightZELM(), rightTst, rightRef);
    } else {
        // The callback renders all four inputs into the shared targets for one location and hands
        // the metric raw pointers to them. The targets are overwritten at the next location.
        const auto [l, r] = vqMetriciZELM_->aggregateStereoScores(
            analysisSettings_.viewportConfig->location, [&](const std::string& name) {
                leftTstViewportRender_->renderViewport(name, *leftTst, viewportTargets_[0]);
                leftRefViewportRender_->renderViewport(name, *leftRef, viewportTargets_[1]);
                rightTstViewportRender_->renderViewport(name, *rightTst, viewportTargets_[2]);
                rightRefViewportRender_->renderViewport(name, *rightRef, viewportTargets_[3]);
                return iZELM::LocationViews{viewportTargets_[0].get(), viewportTargets_[1].get(),
                                            viewportTargets_[2].get(), viewportTargets_[3].get()};
            });
        left = l.score;
        right = r.score;
    }
    // Example: left 0.8 and right 0.6 append 0.8, 0.6 and a mean of 0.7.
    leftFrameScores_[iZELMMetric::zelm].push_back(left);
    rightFrameScores_[iZELMMetric::zelm].push_back(right);
    frameScores_[iZELMMetric::zelm].push_back((left + right) * 0.5);
}

void SpatialVideoQualityAnalyzer::computeMonoFrameScores(const gpu::TexturePtr& tst, const gpu::TexturePtr& ref) {
    double score = 0.0;
    if (analysisSettings_.projection == Projection::rectilinear) {
        gpu::TexturePtr t = atAnalysisSize(tst, *tstToAnalysis_);
        gpu::TexturePtr r = atAnalysisSize(ref, *refToAnalysis_);
        score = vqMetriciZELM_->leftZELM().computeFrameScore(*t, *r).score;
    } else {
        // Mono runs use only the left-test and left-reference renderers and targets 0 and 1.
        const auto views = [&](const std::string& name) {
            leftTstViewportRender_->renderViewport(name, *tst, viewportTargets_[0]);
            leftRefViewportRender_->renderViewport(name, *ref, viewportTargets_[1]);
            return iZELM::LocationViews{viewportTargets_[0].get(), viewportTargets_[1].get()};
        };
        // Only the first result of the mono aggregation is used.
        score = vqMetriciZELM_->aggregateMonoScores(analysisSettings_.viewportConfig->location, views).first.score;
    }
    // The right table stays empty, and the frame score equals the left score.
    leftFrameScores_[iZELMMetric::zelm].push_back(score);
    frameScores_[iZELMMetric::zelm].push_back(score);
}

// Only the mean frame scores are pooled into segments; the per-eye tables are not pooled here.
void SpatialVideoQualityAnalyzer::poolFrameScores() {
    const std::vector<double>& scores = frameScores_[iZELMMetric::zelm];
    // With no frame scores, the segment table and both counts are left as they were.
    if (scores.empty()) return;
    const std::string metricName(rawValue(iZELMMetric::zelm));
    const std::string algorithm(rawValue(analysisSettings_.temporalPoolingAlgorithm));
    logger().info("Temporal Pooling: metric = %s, algorithm = %s, # frames = %ld, segment duration = %f seconds",
                  metricName.c_str(), algorithm.c_str(), static_cast<long>(scores.size()),
                  analysisSettings_.segmentDuration);
    segmentScores_[iZELMMetric::zelm] = temporalPooling_->pool(scores, false);
    // The frame count is the number of scores after any dropped first frame, not the number of
    // steps processed.
    numFrames_ = static_cast<int64_t>(scores.size());
    numSegments_ = static_cast<int64_t>(segmentScores_[iZELMMetric::zelm].size());
}
