/*
 * Carries out the standard command. It validates the metrics and the outputs, creates the device
 * and kernel library, opens both readers over their frame ranges, configures and runs the analyzer
 * with a progress line, and then reserves and places the results file and the optional report.
 * makeStandardResults gathers the options, the attributes of both videos and the frame and segment
 * scores of each metric into one StandardResults. Outputs are checked before the device is
 * created, so a bad output fails before any analysis starts.
 */
#include <cstdio>
#include <functional>
#include <iostream>
#include <tuple>

#include "analysis/VideoQualityAnalyzer.h"
#include "cli/BackgroundAnalysis.h"
#include "cli/GpuSetup.h"
#include "cli/InputReaderFactory.h"
#include "base/Logger.h"
#include "base/VQError.h"
#include "base/OutOfMemory.h"
#include "cli/OutputPaths.h"
#include "cli/ReservedOutputs.h"
#include "cli/RunOutputs.h"
#include "cli/RunResultsFields.h"
#include "cli/RunUtilities.h"
#include "cli/StandardCommand.h"
#include "cli/ToolVersion.h"
#include "report/ResultsFile.h"
#include "report/StandardResultsWriter.h"
#include "report/VisualizationReport.h"

namespace {

// A linear search; the metric list is short.
bool holds(const std::vector<Metric>& metrics, Metric metric) {
    return std::find(metrics.begin(), metrics.end(), metric) != metrics.end();
}

StandardResults makeStandardResults(const VideoQualityAnalyzer& analyzer, const StandardOptions& o) {
    StandardResults results;
    copyRunResultsFields(results, o, analyzer);
    results.testFile = o.testVideo;
    results.referenceFile = o.referenceVideo;
    results.testAttributes = analyzer.tstVideoParams();
    results.referenceAttributes = analyzer.refVideoParams();
    // The analyzer's metrics decide which scores are written; at() throws if a metric has no frame
    // or segment scores.
    for (Metric metric : analyzer.metrics()) {
        results.scores.metrics.push_back({metric, defaultPrecision(metric), analyzer.frameScores().at(metric),
                                          analyzer.segmentScores().at(metric)});
    }
    return results;
}

} // namespace

void StandardCommand::run() {
    StandardOptions& o = options_;
    const std::vector<Metric> metrics = validateMetrics();
    // Only ZELM and PSNR can feed a report. With MSE alone, visualize is ignored with a warning
    // instead of failing the run.
    const bool reportWanted = holds(metrics, Metric::zelm) || holds(metrics, Metric::psnr);
    const ResultFormat format = o.resultsFormat.value();
    // This runs before createDeviceAndLibrary and before the analysis, so an output that cannot be
    // used is reported before any work starts.
    checkRunOutputs(o.resultsFile, format, o.visualize && reportWanted,
                    {{"test video", o.testVideo, o.testVideo}, {"reference video", o.referenceVideo, o.referenceVideo}});

    GpuContext gpu = createDeviceAndLibrary();

    if (o.visualize && !reportWanted) {
        std::cout << "Warning: Visualization report is not supported for MSE. Add ZELM and/or PSNR to the list of "
                     "metrics to create a visualization report, or remove the '-v/--visualize' flag to suppress "
                     "this warning."
                  << std::endl;
    }

    const ReaderFrameRange frames =
        readerFrameRange(o.testStartFrame, o.testEndFrame, o.referenceStartFrame, o.referenceEndFrame);

    const RawInputFormats raw = rawInputFormats(o);
    std::unique_ptr<VideoReader> testReader =
        makeInputReader(gpu.device, gpu.library, o.testVideo, raw.test, frames.testStart, frames.testEnd);
    std::unique_ptr<VideoReader> referenceReader = makeInputReader(
        gpu.device, gpu.library, o.referenceVideo, raw.reference, frames.referenceStart, frames.referenceEnd);

    AnalysisSettings settings;
    settings.metrics = metrics;
    settings.segmentDuration = o.segmentDuration;
    settings.poolingAlgorithm = o.temporalPoolingAlgorithm.value();
    const DisplaySize display = size(o.displayResolution.value());
    settings.displayWidth = display.width;
    settings.displayHeight = display.height;
    settings.viewingDistance = value(o.viewingDistance.value());
    // std::tie unpacks the pair into the two settings fields, and only when the option was given.
    if (o.analysisResolution) std::tie(settings.analysisWidth, settings.analysisHeight) = o.analysisResolution->value();

    // The metrics make their scratch textures here.
    auto analyzer = withMemoryFor("preparing the analysis", [&] {
        return std::make_unique<VideoQualityAnalyzer>(gpu.device, gpu.library, *testReader->videoAttributes,
                                                      *referenceReader->videoAttributes, settings, o.force, "CLI",
                                                      toolVersion);
    });

    // The first lambda runs the analysis; the second lets the progress line read its progress
    // while it runs.
    AnalysisOutcome outcome = runWithProgressLine(
        [&] { return analyzer->analyze(*testReader, *referenceReader, frames.skipFirstFrame); },
        [&]() -> const AnalysisProgress& { return analyzer->analysisProgress(); });
    // Logged by the analysis that reported it.
    if (!outcome.ok) throw VQError(outcome.message);

    ReservedOutputs reserved;
    // The default path is reserved only after a successful analysis, and it is written back into
    // the options before the results are built from them.
    if (!o.resultsFile) o.resultsFile = reserved.reserveDefault(format, o.visualize && reportWanted);
    const std::string& resultsPath = *o.resultsFile;
    const StandardResults results = makeStandardResults(*analyzer, o);
    // Staging is wrapped in lambdas, so placeRunOutputs decides when each file is written.
    const auto stageResults = [&] {
        return withMemoryFor("writing the results file",
                             [&] { return stageResultsFile(resultsPath, standardResultsDocument(results, format)); });
    };
    const auto stageReport = [&](const std::string& path) {
        return withMemoryFor("writing the visualization report",
                             [&] { return stageVisualizationReport(results, path); });
    };
    // An empty std::function stands for no report when visualization is off or no metric can feed
    // it.
    placeRunOutputs(reserved, resultsPath, format, stageResults, segmentSummary(results.scores),
                    o.visualize && reportWanted ? stageReport : std::function<StagedFile(const std::string&)>(),
                    std::cout);
}
