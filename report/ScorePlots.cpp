/*
 * Builds the Plotly traces of one metric's report section: a spline of frame scores against each
 * frame's end time, a dotted step line of segment scores, and a pie counting frames in five
 * quality bands. The ZELM and PSNR entry points differ only in the MetricLook they fill and in
 * whether MSE scores are passed. Both go through makePlots, which derives the times, the step
 * series and the hover texts, and places every trace in the vertical band that the page layout
 * gives the metric's section.
 */
#include "report/ScorePlots.h"

#include <string>

#include "report/NumberText.h"
#include "report/ReportPageTables.h"

namespace {

using nlohmann::json;

// Fixed look of one metric: pieGroup is the pie's legend group, bandLabels name the bands best
// first, axisNumber numbers both the x and y axes of the line traces, section picks the page band,
// and yRange, when set, fixes the y range instead of leaving Plotly to scale it.
struct MetricLook {
    const char* name;           // legend group, axis title and hover label
    const char* pieGroup;
    std::array<const char*, 5> bandLabels;
    int axisNumber;
    PageSection section;
    std::optional<json> yRange;
};

// A Plotly domain pair, bottom first, in fractions of the page.
json domain(DomainBand band) { return json::array({band.bottom, band.top}); }

PlotlyAxis xAxis(int number) {
    // Line plots span the left 70% of the width; the pie sits at 0.8 to 1.
    return {number, {{"title", {{"text", "Time (s)"}}}, {"domain", json::array({0, 0.7})}}};
}

PlotlyAxis yAxis(const MetricLook& look, DomainBand band) {
    json settings{{"title", {{"text", look.name}}},
                  {"showgrid", true},
                  {"gridcolor", "dimgray"},
                  {"domain", domain(band)}};
    // ZELM fixes its range at 0 to 5.1; PSNR leaves it unset.
    if (look.yRange) settings["range"] = *look.yRange;
    return {look.axisNumber, settings};
}

PlotlyTrace lineTrace(const MetricLook& look, const char* name, const std::vector<double>& x,
                      const std::vector<double>& y, std::vector<std::string> texts, json line, DomainBand band) {
    PlotlyTrace trace;
    // hoverinfo "text" shows only the prepared hover texts, not Plotly's own x and y labels.
    trace.attributes = {{"type", "scatter"},   {"name", name},          {"legendgroup", look.name},
                        {"showlegend", true},  {"x", plotlyNumbers(x)}, {"y", plotlyNumbers(y)},
                        {"text", std::move(texts)}, {"hoverinfo", "text"}, {"line", std::move(line)}};
    trace.xAxis = xAxis(look.axisNumber);
    trace.yAxis = yAxis(look, band);
    return trace;
}

PlotlyTrace distributionPie(const MetricLook& look, const std::array<int64_t, 5>& counts, DomainBand band) {
    PlotlyTrace pie;
    // sort false keeps the slices in band order, so the five marker colors, green through red,
    // line up with the labels and counts at the same positions.
    pie.attributes = {
        {"type", "pie"},
        {"name", ""},
        {"legendgroup", look.pieGroup},
        {"showlegend", true},
        {"labels", look.bandLabels},
        {"values", counts},
        {"marker",
         {{"colors", {rgbColor(44, 137, 67), rgbColor(58, 178, 89), rgbColor(247, 195, 26), rgbColor(247, 146, 29),
                      rgbColor(229, 72, 64)}}}},
        {"title",
         {{"text", std::string("<br>&nbsp;<br>Distribution of ") + look.name + " frame scores"},
          {"font", {{"family", "Arial"}, {"size", 16}, {"color", "white"}}},
          {"position", "bottom center"}}},
        {"domain", {{"x", json::array({0.8, 1})}, {"y", domain(band)}}},
        {"sort", false},
    };
    return pie;
}

// The hover texts of the first n points; `extra` appends the MSE of point k when given.
std::vector<std::string> hoverTexts(const char* indexLabel, const char* metricName, size_t count,
                                    const auto& index, const std::vector<double>& times,
                                    const std::vector<double>& scores, const std::vector<double>* extra) {
    std::vector<std::string> texts;
    texts.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        // Example: index 3, time 0.1333 and score 4.57 give "Frame Index: 3<br>Time: 0.13
        // seconds<br>ZELM: 4.57".
        std::string text = std::string(indexLabel) + ": " + std::to_string(index(k)) + "<br>Time: " +
                           fixedText(times[k], 2) + " seconds<br>" + metricName + ": " +
                           fixedText(scores[k], 2);
        // The size check lets a shorter MSE list leave the remaining points without an MSE line.
        if (extra && k < extra->size()) text += "<br>MSE: " + fixedText((*extra)[k], 6);
        texts.push_back(std::move(text));
    }
    return texts;
}

ScorePlots makePlots(const MetricLook& look, const std::vector<double>& frameScores,
                     const std::vector<double>& segmentScores, const std::vector<double>* mseFrameScores,
                     const std::vector<double>* mseSegmentScores, int64_t framesPerSegment, int metricPlotCount,
                     double framerate, const std::array<int64_t, 5>& counts) {
    const size_t n = frameScores.size();
    const DomainBand band = reportPageLayout(metricPlotCount).band(look.section);
    const std::vector<double> times = frameTimes(n, framerate);
    const StepSeries steps = makeStepSeries(times, segmentScores, framesPerSegment);
    std::optional<StepSeries> mseSteps;
    // The MSE steps use the same times and frames per segment, so their points match the score
    // steps index for index.
    if (mseSegmentScores) mseSteps = makeStepSeries(times, *mseSegmentScores, framesPerSegment);

    auto frameTexts = hoverTexts("Frame Index", look.name, n, [](size_t k) { return k; }, times, frameScores,
                                 mseFrameScores);
    // The segment hover texts take each step point's segment index, time and score.
    auto segmentTexts = hoverTexts("Segment Index", look.name, n,
                                   [&](size_t k) { return steps.segmentIndices[k]; }, steps.times, steps.scores,
                                   mseSteps ? &mseSteps->scores : nullptr);

    ScorePlots plots;
    plots.frameScores = lineTrace(look, "Frame Scores", times, frameScores, std::move(frameTexts),
                                  {{"color", rgbColor(71, 137, 203)}, {"width", 2}, {"shape", "spline"}}, band);
    plots.segmentScores = lineTrace(look, "Segment Scores", steps.times, steps.scores, std::move(segmentTexts),
                                    {{"color", rgbColor(189, 216, 244)}, {"width", 2}, {"dash", "dot"}}, band);
    plots.distribution = distributionPie(look, counts, band);
    return plots;
}

// Band 0 holds the scores above the first limit, band 4 those at or below the last; a score
// that is not a number falls in none.
std::array<int64_t, 5> bandCounts(const std::vector<double>& scores, const std::array<double, 4>& limits) {
    std::array<int64_t, 5> counts{};
    for (double x : scores) {
        // Strict greater-than puts a score equal to a limit in the lower band: a ZELM of 4.5
        // counts as Good, and a PSNR of 20 as Below 20.
        if (x > limits[0]) ++counts[0];
        else if (x > limits[1]) ++counts[1];
        else if (x > limits[2]) ++counts[2];
        else if (x > limits[3]) ++counts[3];
        else if (x <= limits[3]) ++counts[4];
    }
    return counts;
}

}  // namespace

std::vector<double> frameTimes(size_t frameCount, double framerate) {
    std::vector<double> times(frameCount);
    // At 30 frames per second, frame 0 ends at 0.0333 s and frame 29 at 1 s.
    for (size_t k = 0; k < frameCount; ++k) times[k] = static_cast<double>(k + 1) / framerate;
    return times;
}

StepSeries makeStepSeries(const std::vector<double>& times, const std::vector<double>& segmentScores,
                          int64_t framesPerSegment) {
    StepSeries series;
    const size_t n = times.size();
    if (n == 0 || segmentScores.empty()) return series;
    // A frames-per-segment value below 1 is treated as 1, so the division and modulo below never
    // use zero.
    const size_t perSegment = static_cast<size_t>(framesPerSegment < 1 ? 1 : framesPerSegment);
    // A segment score that is missing repeats the last one rather than reading past the list.
    const auto score = [&](size_t segment) { return segmentScores[std::min(segment, segmentScores.size() - 1)]; };
    // Reserves one point per frame plus one extra point per segment boundary.
    const size_t capacity = n + (n - 1) / perSegment;
    series.times.reserve(capacity);
    series.segmentIndices.reserve(capacity);
    series.scores.reserve(capacity);
    const auto append = [&](double time, size_t segment) {
        series.times.push_back(time);
        series.segmentIndices.push_back(static_cast<int64_t>(segment));
        series.scores.push_back(score(segment));
    };
    append(times[0], 0);
    for (size_t i = 1; i < n; ++i) {
        const size_t segment = i / perSegment;
        append(times[i], segment);
        // Trace for 7 frames at 3 per segment: frames 0 to 2 carry segment 0; a second point at
        // frame 2's time carries segment 1; frames 3 to 5 carry segment 1; another point at frame
        // 5's time carries segment 2; frame 6 carries segment 2. That gives 9 points, and no step
        // follows the last frame.
        if (i < n - 1 && (i + 1) % perSegment == 0) append(times[i], segment + 1);
    }
    return series;
}

std::array<int64_t, 5> zelmBandCounts(const std::vector<double>& frameScores) {
    // A score above 4.5 is Excellent, above 3.5 Good, above 2.5 Fair, above 1.5 Poor, and anything
    // else that is a number is Bad.
    return bandCounts(frameScores, {4.5, 3.5, 2.5, 1.5});
}

std::array<int64_t, 5> psnrBandCounts(const std::vector<double>& frameScores) {
    return bandCounts(frameScores, {50.0, 40.0, 30.0, 20.0});
}

ScorePlots makeZELMPlots(const std::vector<double>& frameScores, const std::vector<double>& segmentScores,
                         int64_t framesPerSegment, int metricPlotCount, double framerate) {
    const MetricLook look{"ZELM", "ZELM_PIE", {"Excellent", "Good", "Fair", "Poor", "Bad"}, 1, PageSection::zelm,
                          json::array({0, 5.1})};
    return makePlots(look, frameScores, segmentScores, nullptr, nullptr, framesPerSegment, metricPlotCount,
                     framerate, zelmBandCounts(frameScores));
}

ScorePlots makePSNRPlots(const std::vector<double>& frameScores, const std::vector<double>& segmentScores,
                         const std::optional<std::vector<double>>& mseFrameScores,
                         const std::optional<std::vector<double>>& mseSegmentScores, int64_t framesPerSegment,
                         int metricPlotCount, double framerate) {
    const MetricLook look{"PSNR",
                          "PSNR_PIE",
                          {"Above 50", "40 to 50", "30 to 40", "20 to 30", "Below 20"},
                          2,
                          PageSection::psnr,
                          std::nullopt};
    // MSE appears only when both its frame and its segment scores are present; if either is
    // missing, neither is passed.
    const bool withMse = mseFrameScores && mseSegmentScores;
    return makePlots(look, frameScores, segmentScores, withMse ? &*mseFrameScores : nullptr,
                     withMse ? &*mseSegmentScores : nullptr, framesPerSegment, metricPlotCount, framerate,
                     psnrBandCounts(frameScores));
}
