#pragma once
// The score traces of the visualization report: frame scores over time, segment scores as a
// dotted step line, and a pie of the frame scores over five quality bands, for ZELM (axes 1)
// and PSNR (axes 2).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "report/PlotlyFigure.h"

struct StepSeries {
    std::vector<double> times;
    std::vector<int64_t> segmentIndices;
    std::vector<double> scores;
};

// One point per frame at its time with its segment's score, plus a second point at the time
// of each segment's last frame carrying the next segment's score, so the line steps
// vertically there. `segmentScores` holds at least ceil(n / framesPerSegment) scores.
StepSeries makeStepSeries(const std::vector<double>& frameTimes, const std::vector<double>& segmentScores,
                          int64_t framesPerSegment);

// End time of each frame: (k + 1) / framerate.
std::vector<double> frameTimes(size_t frameCount, double framerate);

// Frame counts of the five bands, best band first.
std::array<int64_t, 5> zelmBandCounts(const std::vector<double>& frameScores);
std::array<int64_t, 5> psnrBandCounts(const std::vector<double>& frameScores);

struct ScorePlots {
    PlotlyTrace frameScores;
    PlotlyTrace segmentScores;
    PlotlyTrace distribution;
};

ScorePlots makeZELMPlots(const std::vector<double>& frameScores, const std::vector<double>& segmentScores,
                         int64_t framesPerSegment, int metricPlotCount, double framerate);

// With MSE analysed too, its scores join every hover text of the two line traces.
ScorePlots makePSNRPlots(const std::vector<double>& frameScores, const std::vector<double>& segmentScores,
                         const std::optional<std::vector<double>>& mseFrameScores,
                         const std::optional<std::vector<double>>& mseSegmentScores, int64_t framesPerSegment,
                         int metricPlotCount, double framerate);
