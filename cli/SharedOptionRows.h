/*
 * Builds the option-table rows for segment duration and temporal pooling. They are templated on
 * the command's options type, so each command's row points at its own member. The help texts are
 * built from the range constants and the enum's raw values, so they follow those values.
 */
#pragma once
// The two options whose definitions both commands share word for word.
#include "analysis/AnalysisOptions.h"
#include "cli/OptionTable.h"

template <typename Options>
OptionRow<Options> segmentDurationRow() {
    return {"segmentDuration", "-sd", "--segment-duration", "segment-duration", &Options::segmentDuration,
            "Segment duration (in seconds). Accepted range is " + shortestDoubleText(kMinimumSegmentDuration) + " to " +
                shortestDoubleText(kMaximumSegmentDuration) + "."};
}

template <typename Options>
OptionRow<Options> temporalPoolingRow() {
    return {"temporalPoolingAlgorithm", "-tp", "--temporal-pooling", "temporal-pooling",
            &Options::temporalPoolingAlgorithm,
            "Temporal pooling algorithm to be used for aggregating frame scores. \nOptions: " +
                rawValueList<PoolingAlgorithm>() + "."};
}
