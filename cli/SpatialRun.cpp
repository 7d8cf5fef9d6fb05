/*
 * Carries out a spatial run. It checks the output paths, creates the GPU context and opens the
 * input readers. It then refuses options that contradict what the files declare, derives the
 * projection, the viewport list and the analysis mode, and runs the analyzer behind a progress
 * line. Last, it writes the results file and, when asked, the visualization report. Every reader
 * is opened before any step that reads videoAttributes, and SpatialInputs keeps the readers alive
 * while the analyzer borrows them by reference.
 */
#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <tuple>
#include <vector>

#include "analysis/SpatialVideoQualityAnalyzer.h"
#include "base/Logger.h"
#include "base/VQError.h"
#include "cli/BackgroundAnalysis.h"
#include "cli/GpuSetup.h"
#include "cli/InputReaderFactory.h"
#include "cli/OutputPaths.h"
#include "cli/ReservedOutputs.h"
#include "cli/RunOutputs.h"
#include "cli/RunResultsFields.h"
#include "cli/RunUtilities.h"
#include "cli/SpatialCommand.h"
#include "cli/ToolVersion.h"
#include "cli/ValidationError.h"
#include "input/ViewportConfig.h"
#include "report/ResultsDocumentText.h"
#include "report/ResultsFile.h"
#include "report/SpatialResultsWriter.h"
#include "report/SpatialVisualizationReport.h"
#include "report/VisualizationReport.h"

namespace {

// The readers of one run and the four roles they fill; a side given as one file has one
// reader in both of its roles.
struct SpatialInputs {
    // Owns every opened reader: two when each side is one file, three for one test file against
    // split references, four when both sides are split. The role pointers borrow from these
    // entries, so the struct must outlive any use of them.
    std::vector<std::unique_ptr<VideoReader>> owned;
    VideoReader* leftTest = nullptr;
    VideoReader* leftReference = nullptr;
    VideoReader* rightTest = nullptr;
    VideoReader* rightReference = nullptr;

    // Left test, left reference, right test, right reference: the order of every check.
    std::array<VideoReader*, 4> roles() const { return {leftTest, leftReference, rightTest, rightReference}; }
    // Matches the positions in roles(): 0 is left test and 2 is right test.
    bool isTestRole(size_t role) const { return role == 0 || role == 2; }
};

// Accepts exactly three input layouts and throws ValidationError for any other; then refuses any
// reader whose attributes came back empty.
SpatialInputs openInputs(const SpatialOptions& o, const GpuContext& gpu, const ReaderFrameRange& frames) {
    const RawInputFormats raw = rawInputFormats(o);
    // A file that does not declare its projection has the option's, or none (rectilinear); one
    // that does not declare its frame packing has its side's option.
    const Projection projection = valueOf(o.projection).value_or(Projection::rectilinear);
    // Both sides share the one projection; only the fallback frame packing differs per side.
    const UndeclaredLayout testLayout{projection, valueOf(o.tstFramePacking)};
    const UndeclaredLayout referenceLayout{projection, valueOf(o.refFramePacking)};
    SpatialInputs inputs;
    // The reader is moved into owned before its raw pointer is returned; later push_backs move the
    // unique_ptrs, not the readers, so earlier pointers stay valid.
    const auto open = [&](const std::string& path, bool test) {
        inputs.owned.push_back(makeVideoReader(gpu.device, gpu.library, path, test ? raw.test : raw.reference,
                                               test ? frames.testStart : frames.referenceStart,
                                               test ? frames.testEnd : frames.referenceEnd,
                                               test ? testLayout : referenceLayout));
        return inputs.owned.back().get();
    };
    const bool splitTest = o.leftTestVideo && o.rightTestVideo;
    const bool splitReference = o.leftReferenceVideo && o.rightReferenceVideo;
    // A single split option is enough to count here, so a lone --left-test given with --test lands
    // in the error branch instead of being ignored.
    const bool anyLeftOrRightTest = o.leftTestVideo || o.rightTestVideo;
    const bool anyLeftOrRightReference = o.leftReferenceVideo || o.rightReferenceVideo;
    // One file per side: each reader fills both the left and the right role.
    if (o.testVideo && o.referenceVideo && !anyLeftOrRightTest && !anyLeftOrRightReference) {
        inputs.leftTest = inputs.rightTest = open(*o.testVideo, true);
        inputs.leftReference = inputs.rightReference = open(*o.referenceVideo, false);
    } else if (o.testVideo && splitReference && !o.referenceVideo && !anyLeftOrRightTest) {
        inputs.leftTest = inputs.rightTest = open(*o.testVideo, true);
        inputs.leftReference = open(*o.leftReferenceVideo, false);
        inputs.rightReference = open(*o.rightReferenceVideo, false);
    } else if (splitTest && splitReference && !o.testVideo && !o.referenceVideo) {
        inputs.leftTest = open(*o.leftTestVideo, true);
        inputs.leftReference = open(*o.leftReferenceVideo, false);
        inputs.rightTest = open(*o.rightTestVideo, true);
        inputs.rightReference = open(*o.rightReferenceVideo, false);
    } else {
        std::cout << std::endl;
        throw ValidationError("Invalid configuration. Please check input parameters.");
    }
    for (VideoReader* reader : inputs.roles()) {
        // Runs before checkStereoLayout, analysisMode and the projection read in run, all of which
        // dereference videoAttributes without testing it.
        if (!reader->videoAttributes) logAndThrow("No stream attributes for " + reader->filename);
    }
    return inputs;
}

// Unlike the bare throws elsewhere in this file, the message is logged before the ValidationError
// is thrown.
[[noreturn]] void logAndRefuse(const std::string& message) {
    logger().error("%s", message.c_str());
    throw ValidationError(message);
}

// Refuses the options that contradict what the files declare.
void checkStereoLayout(const SpatialOptions& o, const SpatialInputs& inputs) {
    const auto roles = inputs.roles();
    // Refuses a frame-packing option on the side of a stereo (MV-HEVC) file; because this loop
    // runs before the --force return, --force cannot bypass it.
    for (size_t role = 0; role < roles.size(); ++role) {
        if (!roles[role]->videoAttributes->stereo) continue;
        if (inputs.isTestRole(role) && o.tstFramePacking) {
            throw ValidationError("Invalid configuration. MV-HEVC stream detected in, " + roles[role]->filename +
                                  ". '--test-frame-packing <test-frame-packing>' can only be used with non-MV-HEVC "
                                  "video.");
        }
        if (!inputs.isTestRole(role) && o.refFramePacking) {
            throw ValidationError("Invalid configuration. MV-HEVC stream detected in, " + roles[role]->filename +
                                  ". '--reference-frame-packing <reference-frame-packing>' can only be used with "
                                  "non-MV-HEVC video.");
        }
    }

    // With --force, the projection and frame-packing mismatch checks below are skipped.
    if (o.force) return;
    const std::optional<Projection> projection = valueOf(o.projection);
    if (projection) {
        for (VideoReader* reader : roles) {
            if (*reader->videoAttributes->projection != *projection) {
                logAndRefuse("Projection mismatch. User input is " + std::string(rawValue(*projection)) +
                             ", detected in, " + reader->filename + ", is " +
                             std::string(rawValue(*reader->videoAttributes->projection)) +
                             ". Use --force to bypass this check.");
            }
        }
    }
    const auto checkPacking = [](const std::optional<FramePacking>& typed, const VideoReader& reader) {
        const std::optional<FramePacking>& detected = reader.videoAttributes->framepacking;
        // Only a disagreement is refused; it passes when the file declares no packing or the
        // option was not given.
        if (typed && detected && *detected != *typed) {
            logAndRefuse("Frame-packing mismatch. User input is " + std::string(rawValue(*typed)) + ", detected in, " +
                         reader.filename + ", is " + std::string(rawValue(*detected)) +
                         ". Use --force to bypass this check.");
        }
    };
    // Frame-packing options come only with one file on their side, so the left role is the
    // side's only reader.
    checkPacking(valueOf(o.tstFramePacking), *inputs.leftTest);
    checkPacking(valueOf(o.refFramePacking), *inputs.leftReference);
}

// Gives a one-element list holding the viewport as typed when --viewport is given, otherwise the
// default locations for the projection; rectilinear gives an empty list.
std::vector<std::string> viewportLocations(const SpatialOptions& o, Projection projection) {
    if (o.viewport) {
        if (projection == Projection::rectilinear) {
            throw ValidationError("'--viewport <viewport>' can only be used for Non-Rectilinear projections.");
        }
        // Half of the sphere holds no view behind the viewer: that viewport would be empty.
        if (projection == Projection::half_equirectangular && o.viewport->value() == ViewportLocation::back) {
            throw ValidationError("'--viewport Back' can only be used for Equirectangular projections.");
        }
        // Keeps the text as the user typed it, not the parsed value.
        return {o.viewport->text};
    }
    switch (projection) {
        case Projection::half_equirectangular: return halfEquirectangularViewportLocations();
        case Projection::equirectangular: return equirectangularViewportLocations();
        case Projection::rectilinear: break;
    }
    return {};
}

// Picks the mode from the left roles only, looking at the test file before the reference. Without
// --test both sides were split, so the result is mov_x4. A stereo test file with a frame-packed
// reference gives mvhevc_sbs. A test file that is neither stereo nor frame-packed gives mov_mov,
// whatever the reference is.
AnalysisMode analysisMode(const SpatialOptions& o, const SpatialInputs& inputs) {
    if (!o.testVideo) return AnalysisMode::mov_x4;
    const VideoAttributes& test = *inputs.leftTest->videoAttributes;
    const VideoAttributes& reference = *inputs.leftReference->videoAttributes;
    // Recomputed from the options because SpatialInputs does not record which layout was chosen.
    const bool splitReference = o.leftReferenceVideo && o.rightReferenceVideo;
    if (test.stereo) {
        if (reference.stereo) return AnalysisMode::mvhevc_mvhevc;
        if (reference.framepacking) return AnalysisMode::mvhevc_sbs;
        if (splitReference) return AnalysisMode::mvhevc_mov;
        throw ValidationError(
            "Reference video for MV-HEVC test video must be either MV-HEVC, frame-packing or split left and right.");
    }
    if (!test.framepacking) return AnalysisMode::mov_mov;
    if (reference.framepacking) return AnalysisMode::sbs_sbs;
    if (splitReference) return AnalysisMode::sbs_mov;
    throw ValidationError("Reference video for frame-packing test video must be frame-packing or split left and right.");
}

// Fills the results record with the shared run fields and the four file names. Attributes come
// from the left test and left reference readers only, and the viewport is set only when given. The
// single ZELM metric carries per-frame and per-segment scores.
SpatialResults makeSpatialResults(const SpatialVideoQualityAnalyzer& analyzer, const SpatialOptions& o) {
    SpatialResults results;
    copyRunResultsFields(results, o, analyzer);
    results.testFile = analyzer.leftTstName();
    results.referenceFile = analyzer.leftRefName();
    results.rightTestFile = analyzer.rightTstName();
    results.rightReferenceFile = analyzer.rightRefName();
    results.testAttributes = analyzer.leftTstVideoParams();
    results.referenceAttributes = analyzer.leftRefVideoParams();
    results.analysisResolutionGiven = o.analysisResolution.has_value();
    if (o.viewport) results.viewport = o.viewport->text;
    results.scores.metrics.push_back({Metric::zelm, defaultPrecision(Metric::zelm),
                                      analyzer.frameScores().at(iZELMMetric::zelm),
                                      analyzer.segmentScores().at(iZELMMetric::zelm)});
    return results;
}

}  // namespace

// Fails on output problems before any GPU or file work. When no results path was given, it writes
// a reserved default into o.resultsFile, so a successful run changes its own options.
void SpatialCommand::run() {
    SpatialOptions& o = options_;
    std::vector<RunFile> inputFiles;
    // Labels each given input path so that checkRunOutputs sees all of them; path points at the
    // optional, so *path tests presence and **path is the string.
    for (const auto& [role, path] : {std::pair{"test video", &o.testVideo}, {"reference video", &o.referenceVideo},
                                     {"left test video", &o.leftTestVideo}, {"right test video", &o.rightTestVideo},
                                     {"left reference video", &o.leftReferenceVideo},
                                     {"right reference video", &o.rightReferenceVideo}}) {
        if (*path) inputFiles.push_back({role, **path, **path});
    }
    const ResultFormat format = o.resultsFormat.value();
    checkRunOutputs(o.resultsFile, format, o.visualize, inputFiles);
    // Created only after the output check, so a bad output option fails before the device is
    // touched.
    GpuContext gpu = createDeviceAndLibrary();

    const ReaderFrameRange frames =
        readerFrameRange(o.testStartFrame, o.testEndFrame, o.referenceStartFrame, o.referenceEndFrame);
    const SpatialInputs inputs = openInputs(o, gpu, frames);

    SpatialAnalysisSettings settings;
    settings.segmentDuration = o.segmentDuration;
    settings.temporalPoolingAlgorithm = o.temporalPoolingAlgorithm.value();
    settings.viewingDistance = value(o.viewingDistance.value());
    // Width and height are assigned together from the parsed pair; without the option, settings
    // keeps its own defaults.
    if (o.analysisResolution) std::tie(settings.analysisWidth, settings.analysisHeight) = o.analysisResolution->value();

    checkStereoLayout(o, inputs);
    // Taken from the left reference reader's attributes rather than directly from --projection.
    settings.projection = *inputs.leftReference->videoAttributes->projection;
    const std::vector<std::string> locations = viewportLocations(o, settings.projection);
    // Computed after the viewport checks, so a viewport error is reported before an unsupported
    // reference layout.
    settings.analysisMode = analysisMode(o, inputs);

    SpatialVideoQualityAnalyzer analyzer(gpu.device, gpu.library, *inputs.leftTest, *inputs.leftReference,
                                         *inputs.rightTest, *inputs.rightReference, settings, locations, o.force,
                                         "CLI", toolVersion);

    // The first lambda does the analysis; the second lets the progress line read the analyzer's
    // progress while it runs.
    const AnalysisOutcome outcome = runWithProgressLine(
        [&] {
            return analyzer.analyze(*inputs.leftTest, *inputs.leftReference, *inputs.rightTest,
                                    *inputs.rightReference, frames.skipFirstFrame);
        },
        [&]() -> const AnalysisProgress& { return analyzer.analysisProgress(); });
    // Logged by the analysis that reported it.
    if (!outcome.ok) throw VQError(outcome.message);

    // A default results path is reserved only after the analysis has succeeded, and it is stored
    // in the options before makeSpatialResults copies them.
    ReservedOutputs reserved;
    if (!o.resultsFile) o.resultsFile = reserved.reserveDefault(format, o.visualize);
    const std::string& resultsPath = *o.resultsFile;
    const SpatialResults results = makeSpatialResults(analyzer, o);
    // These lambdas leave the timing of staging to placeRunOutputs; without --visualize, an empty
    // std::function is passed instead of the report stager.
    const auto stageResults = [&] { return stageResultsFile(resultsPath, spatialResultsDocument(results, format)); };
    const auto stageReport = [&](const std::string& path) { return stageSpatialVisualizationReport(results, path); };
    placeRunOutputs(reserved, resultsPath, format, stageResults, segmentSummary(results.scores),
                    o.visualize ? stageReport : std::function<StagedFile(const std::string&)>(), std::cout);
}
