/*
 * Builds the spatial command's option table on first use and hands out that one instance. Each row
 * links a key, a short flag, a long flag, a value label and a SpatialOptions member pointer to its
 * help text. Two rows come from the shared row helpers that the standard command's table also
 * uses. Help for a typed choice has the rawValueList for its type appended, so the help screen
 * follows that type's cases without edits here. Nothing in this file parses or checks values.
 */
#include "cli/SpatialOptions.h"

#include "cli/SharedOptionRows.h"
#include "input/SampleLayout.h"
#include "input/StereoLayout.h"
#include "input/TransferCharacteristics.h"
#include "input/ViewportConfig.h"

namespace {
using S = SpatialOptions;

// Adds the choices after a space and a line break, and ends with a period, so the text passed in
// should carry its own closing punctuation: withOptions("Bit depth.", "X") gives "Bit depth.
// \nOptions: X.". StandardOptions.cpp has its own copy; the two do not clash because each sits in
// an anonymous namespace.
std::string withOptions(const std::string& text, const std::string& list) { return text + " \nOptions: " + list + "."; }

// Holds three degree signs, a multiplication sign and two no-break spaces around "3840×1920".
constexpr const char* kAnalysisResolutionHelp =
    "Analysis resolution in <w>x<h> format to be used for ZELM. For frame-packing stereoscopic 3D video, specify the "
    "resolution of a single view (per eye). For non-rectilinear media (e.g., 180\u00B0 or 360\u00B0 video), specify "
    "the resolution based on the projected video (e.g.,\u00A03840\u00D71920\u00A0for a 360\u00B0 equirectangular "
    "projection video). The viewing-distance value will be ignored.";

// Called only from the static initializer in spatialOptionTable, so the lists below are computed
// once per process.
OptionTable<SpatialOptions> makeTable() {
    // Each of these four lists feeds two rows, one for the test side and one for the reference
    // side, so it is built once up front; a list used by a single row is built inline.
    const std::string bitdepths = rawValueList<Bitdepth>();
    const std::string subsamplings = rawValueList<ChromaSubsampling>();
    const std::string transfers = rawValueList<TransferCharacteristics>();
    const std::string packings = rawValueList<FramePacking>();
    // Row order is the help-screen order. Unlike the test and reference rows of the standard
    // table, no row here passes a trailing seventh argument: a side may be given either as one
    // file or as split left and right files, and openInputs decides which combinations are
    // accepted. Short flags belong to one table, so -rr means right reference here but reference
    // resolution in the standard table.
    return OptionTable<SpatialOptions>({
        {"testVideo", "-t", "--test", "test", &S::testVideo, "Path to test video file."},
        {"referenceVideo", "-r", "--reference", "reference", &S::referenceVideo, "Path to reference (source) video file."},
        {"projection", "-p", "--projection", "projection", &S::projection,
         withOptions("Projection of immersive video (apply for both test and reference).", rawValueList<Projection>())},
        {"tstFramePacking", "-tfp", "--test-frame-packing", "test-frame-packing", &S::tstFramePacking,
         withOptions("Frame-packing of test video.", packings)},
        {"refFramePacking", "-rfp", "--reference-frame-packing", "reference-frame-packing", &S::refFramePacking,
         withOptions("Frame-packing of reference video.", packings)},
        {"viewport", "-vp", "--viewport", "viewport", &S::viewport,
         withOptions("Viewport of half equirectangular or equirectangular projected video used for metric calculation. "
                     "Use only when '--projection <projection>' is Non-Rectilinear.",
                     rawValueList<ViewportLocation>())},
        {"resultsFile", "-o", "--output", "output", &S::resultsFile,
         "Path to results file. A time-stamped filename will be generated if not specified."},
        {"resultsFormat", "-of", "--output-format", "output-format", &S::resultsFormat,
         withOptions("Format of results file.", rawValueList<ResultFormat>())},
        {"visualize", "-v", "--visualize", "", &S::visualize, "Create an interactive visualization report."},
        segmentDurationRow<S>(),
        temporalPoolingRow<S>(),
        {"viewingDistance", "-vd", "--viewing-distance", "viewing-distance", &S::viewingDistance,
         withOptions("Viewing distance in multiples of virtual display height. The viewing-distance value will be "
                     "ignored for non-rectilinear projections.",
                     rawValueList<RectilinearViewingDistance>())},
        {"analysisResolution", "-far", "--force-analysis-resolution", "analysis-resolution", &S::analysisResolution,
         kAnalysisResolutionHelp},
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
        {"leftTestVideo", "-lt", "--left-test", "left-test", &S::leftTestVideo,
         "Path to left test video file of split left and right stereoscopic 3D video."},
        {"rightTestVideo", "-rt", "--right-test", "right-test", &S::rightTestVideo,
         "Path to right test video file of split left and right stereoscopic 3D video."},
        {"testResolution", "-ts", "--test-resolution", "test-resolution", &S::testResolution,
         "Resolution of test video (for both views) in <w>x<h> format."},
        {"testBitdepth", "-tb", "--test-bitdepth", "test-bitdepth", &S::testBitdepth,
         withOptions("Bit depth of test video (for both views).", bitdepths)},
        {"testChromaSubsampling", "-tcs", "--test-chroma-subsampling", "test-chroma-subsampling",
         &S::testChromaSubsampling, withOptions("Chroma subsampling of test video (for both views).", subsamplings)},
        {"testFramerate", "-tf", "--test-framerate", "test-framerate", &S::testFramerate,
         "Frame rate of test video (for both views)."},
        {"testTransferCharacteristics", "-ttc", "--test-transferCharacteristics", "test-transferCharacteristics",
         &S::testTransferCharacteristics,
         withOptions("Transfer characteristics of test video (for both views).", transfers)},
        {"leftReferenceVideo", "-lr", "--left-reference", "left-reference", &S::leftReferenceVideo,
         "Path to left reference (source) video file of split left and right stereoscopic 3D video."},
        {"rightReferenceVideo", "-rr", "--right-reference", "right-reference", &S::rightReferenceVideo,
         "Path to right reference (source) video file of split left and right stereoscopic 3D video."},
        {"referenceResolution", "-rs", "--reference-resolution", "reference-resolution", &S::referenceResolution,
         "Resolution of reference video (for both views) in <w>x<h> format."},
        {"referenceBitdepth", "-rb", "--reference-bitdepth", "reference-bitdepth", &S::referenceBitdepth,
         withOptions("Bit depth of reference video (for both views).", bitdepths)},
        {"referenceChromaSubsampling", "-rcs", "--reference-chroma-subsampling", "reference-chroma-subsampling",
         &S::referenceChromaSubsampling,
         withOptions("Chroma subsampling of reference video (for both views).", subsamplings)},
        {"referenceFramerate", "-rf", "--reference-framerate", "reference-framerate", &S::referenceFramerate,
         "Frame rate of reference video (for both views)."},
        {"referenceTransferCharacteristics", "-rtc", "--reference-transferCharacteristics",
         "reference-transferCharacteristics", &S::referenceTransferCharacteristics,
         withOptions("Transfer characteristics of reference video (for both views).", transfers)},
    });
}
}  // namespace

// The function-local static is initialized on the first call, and the language guarantees one
// initialization even when first calls run concurrently; later calls return the same object, so
// the reference stays valid for the rest of the program.
const OptionTable<SpatialOptions>& spatialOptionTable() {
    static const OptionTable<SpatialOptions> table = makeTable();
    return table;
}
