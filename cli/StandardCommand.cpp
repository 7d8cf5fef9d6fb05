/*
 * Checks the standard command's options group by group: typed choices, segment duration, an
 * analysis resolution when given, raw YUV attributes for each side, then frame ranges. Metric
 * names are checked separately through validateMetrics.
 */
#include "cli/StandardCommand.h"

#include "cli/OptionValidation.h"

void StandardCommand::validate() const {
    const StandardOptions& o = options_;
    requireCase(o.resultsFormat, "output format");
    validateSegmentDuration(o.segmentDuration);
    requireCase(o.temporalPoolingAlgorithm, "temporal pooling algorithm");
    requireCase(o.displayResolution, "display resolution");
    requireCase(o.viewingDistance, "viewing distance");
    if (o.analysisResolution) validateAnalysisResolution(*o.analysisResolution, kMinimumAnalysisSide);
    validateYUVAttributes(o.testResolution, o.testBitdepth, o.testChromaSubsampling, o.testFramerate,
                          o.testTransferCharacteristics, isYUVPath(o.testVideo), "Test");
    validateYUVAttributes(o.referenceResolution, o.referenceBitdepth, o.referenceChromaSubsampling,
                          o.referenceFramerate, o.referenceTransferCharacteristics, isYUVPath(o.referenceVideo),
                          "Reference");
    validateFrameRanges(o.testStartFrame, o.testEndFrame, o.referenceStartFrame, o.referenceEndFrame);
}

// The leading :: selects the free function; unqualified, the name would find this member and
// recurse.
std::vector<Metric> StandardCommand::validateMetrics() const { return ::validateMetrics(options_.metrics); }
