#pragma once
// What both runs copy alike into their results record: tool, settings, the frame range the
// user asked for, and the analyzer's totals and timing. Each run adds the fields of its own record.

template <typename Results, typename Options, typename Analyzer>
void copyRunResultsFields(Results& results, const Options& options, const Analyzer& analyzer) {
    results.toolName = analyzer.toolName();
    results.toolVersion = analyzer.toolVersion();
    results.analysisSettings = analyzer.analysisSettings();
    results.testStartFrame = options.testStartFrame;
    results.testEndFrame = options.testEndFrame;
    results.referenceStartFrame = options.referenceStartFrame;
    results.referenceEndFrame = options.referenceEndFrame;
    results.scores.numFrames = analyzer.numFrames();
    results.scores.numSegments = analyzer.numSegments();
    results.framerate = analyzer.framerate();
    results.framesPerSegment = analyzer.temporalPooling().framesPerSegment();
}
