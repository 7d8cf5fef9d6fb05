#include "cli/StandardCommand.h"

#include "cli/OptionValidation.h"
#include "cli/ValidationError.h"

void StandardCommand::validate() const {
    const StandardOptions& o = options_;
    validateResultsFormat(o.resultsFormat);
    validateSegmentDuration(o.segmentDuration);
    validateTemporalPooling(o.temporalPoolingAlgorithm);
    if (!fromRawValue<DisplayResolution>(o.displayResolution)) {
        throw ValidationError("Invalid display resolution, " + o.displayResolution + ". Options: " +
                              rawValueList<DisplayResolution>() + ".");
    }
    if (!fromRawValue<ViewingDistance>(o.viewingDistance)) {
        throw ValidationError("Invalid viewing distance, " + o.viewingDistance + ". Options: " +
                              rawValueList<ViewingDistance>() + ".");
    }
    if (o.analysisResolution) validateAnalysisResolution(*o.analysisResolution, kMinimumAnalysisSide);
    validateYUVAttributes(o.testResolution, o.testBitdepth, o.testChromaSubsampling, o.testFramerate,
                          o.testTransferCharacteristics, isYUVPath(o.testVideo), "Test");
    validateYUVAttributes(o.referenceResolution, o.referenceBitdepth, o.referenceChromaSubsampling,
                          o.referenceFramerate, o.referenceTransferCharacteristics, isYUVPath(o.referenceVideo),
                          "Reference");
    validateFrameRanges(o.testStartFrame, o.testEndFrame, o.referenceStartFrame, o.referenceEndFrame);
}

std::vector<Metric> StandardCommand::validateMetrics() const { return ::validateMetrics(options_.metrics); }
