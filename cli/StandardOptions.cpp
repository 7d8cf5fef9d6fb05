/*
 * Builds the standard command's option table once and returns the same instance on every call.
 * Each row pairs a key, a short and a long flag, a value label and a StandardOptions member with
 * its help text. Choice rows append their type's value list, and the metrics row also shows an
 * example that lists every metric. Only the test and reference path rows pass the trailing true
 * argument.
 */
#include "cli/StandardOptions.h"

#include "cli/SharedOptionRows.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"

namespace {
using S = StandardOptions;

// Same helper as in SpatialOptions.cpp, kept per file in the anonymous namespace; it appends "
// \nOptions: ", the list and a final period.
std::string withOptions(const std::string& text, const std::string& list) { return text + " \nOptions: " + list + "."; }

// Runs once, from the static initializer in standardOptionTable.
OptionTable<StandardOptions> makeTable() {
    // Each list feeds both the test row and the reference row of its kind.
    const std::string bitdepths = rawValueList<Bitdepth>();
    const std::string subsamplings = rawValueList<ChromaSubsampling>();
    const std::string transfers = rawValueList<TransferCharacteristics>();
    // Names come from allCases<Metric>() in case order, so the example always lists every metric;
    // with cases A and B the help would end "example: --metrics A B.".
    std::vector<std::string> metricNames;
    for (Metric metric : allCases<Metric>()) metricNames.emplace_back(rawValue(metric));
    const std::string metricExample = joined(metricNames, " ");
    // Some flags differ from the spatial table: -rr is reference resolution here but right
    // reference there, and frame rates use -tfr and -rfr instead of -tf and -rf. The YUV attribute
    // rows say they are needed only for raw YUV inputs, and validate applies this through
    // isYUVPath.
    return OptionTable<StandardOptions>({
        {"testVideo", "-t", "--test", "test", &S::testVideo, "Path to test video file.", true},
        {"referenceVideo", "-r", "--reference", "reference", &S::referenceVideo,
         "Path to reference (source) video file.", true},
        {"resultsFile", "-o", "--output", "output", &S::resultsFile,
         "Path to results file. A time-stamped filename will be generated if not specified."},
        {"resultsFormat", "-of", "--output-format", "output-format", &S::resultsFormat,
         withOptions("Format of results file", rawValueList<ResultFormat>())},
        {"visualize", "-v", "--visualize", "", &S::visualize, "Create an interactive visualization report."},
        {"metrics", "-m", "--metrics", "metrics", &S::metrics,
         "A list of one or more space-separated video quality metrics. \nOptions: " + rawValueList<Metric>() +
             ", example: --metrics " + metricExample + "."},
        segmentDurationRow<S>(),
        temporalPoolingRow<S>(),
        {"displayResolution", "-dr", "--display-resolution", "display-resolution", &S::displayResolution,
         withOptions("Display resolution in <w>x<h> format.", rawValueList<DisplayResolution>())},
        {"viewingDistance", "-vd", "--viewing-distance", "viewing-distance", &S::viewingDistance,
         withOptions("Viewing distance in multiples of display height.", rawValueList<ViewingDistance>())},
        {"analysisResolution", "-far", "--force-analysis-resolution", "analysis-resolution", &S::analysisResolution,
         "Analysis resolution in <w>x<h> format to be used for all metrics. The display-resolution and "
         "viewing-distance values will be ignored."},
        {"force", "-f", "--force", "", &S::force,
         "Bypass frame rate, aspect ratio, duration and transfer characteristics checks."},
        {"testStartFrame", "-tsf", "--test-start-frame", "test-start-frame", &S::testStartFrame,
         "Start frame index of test video (zero-based)."},
        {"testEndFrame", "-tef", "--test-end-frame", "test-end-frame", &S::testEndFrame,
         "End frame index of test video (zero-based)."},
        {"referenceStartFrame", "-rsf", "--reference-start-frame", "reference-start-frame", &S::referenceStartFrame,
         "Start frame index of reference video (zero-based)."},
        {"referenceEndFrame", "-ref", "--reference-end-frame", "reference-end-frame", &S::referenceEndFrame,
         "End frame index of reference video (zero-based)."},
        {"testResolution", "-tr", "--test-resolution", "test-resolution", &S::testResolution,
         "Resolution of test video in <w>x<h> format (required only if test video is raw YUV)."},
        {"testBitdepth", "-tb", "--test-bitdepth", "test-bitdepth", &S::testBitdepth,
         withOptions("Bit depth of test video (required only if test video is raw YUV).", bitdepths)},
        {"testChromaSubsampling", "-tcs", "--test-chroma-subsampling", "test-chroma-subsampling",
         &S::testChromaSubsampling,
         withOptions("Chroma subsampling of test video (required only if test video is raw YUV).", subsamplings)},
        {"testFramerate", "-tfr", "--test-framerate", "test-framerate", &S::testFramerate,
         "Frame rate of test video (required only if test video is raw YUV)."},
        {"testTransferCharacteristics", "-ttc", "--test-transferCharacteristics", "test-transferCharacteristics",
         &S::testTransferCharacteristics,
         withOptions("Transfer characteristics of test video (required only if test video is raw YUV).", transfers)},
        {"referenceResolution", "-rr", "--reference-resolution", "reference-resolution", &S::referenceResolution,
         "Resolution of reference video in <w>x<h> format (required only if reference video is raw YUV)."},
        {"referenceBitdepth", "-rb", "--reference-bitdepth", "reference-bitdepth", &S::referenceBitdepth,
         withOptions("Bit depth of reference video (required only if reference video is raw YUV).", bitdepths)},
        {"referenceChromaSubsampling", "-rcs", "--reference-chroma-subsampling", "reference-chroma-subsampling",
         &S::referenceChromaSubsampling,
         withOptions("Chroma subsampling of reference video (required only if reference video is raw YUV).",
                     subsamplings)},
        {"referenceFramerate", "-rfr", "--reference-framerate", "reference-framerate", &S::referenceFramerate,
         "Frame rate of reference video (required only if reference video is raw YUV)."},
        {"referenceTransferCharacteristics", "-rtc", "--reference-transferCharacteristics",
         "reference-transferCharacteristics", &S::referenceTransferCharacteristics,
         withOptions("Transfer characteristics of reference video (required only if reference video is raw YUV).",
                     transfers)},
    });
}
}  // namespace

// The function-local static is built on the first call, and the language guarantees a single
// initialization; later calls share the same object.
const OptionTable<StandardOptions>& standardOptionTable() {
    static const OptionTable<StandardOptions> table = makeTable();
    return table;
}
