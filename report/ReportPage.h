#pragma once
// The HTML page of a report: one figure drawn by plotly.js, which the page loads together
// with MathJax from their content-delivery addresses.
#include <string>

#include "report/PlotlyFigure.h"

inline constexpr const char* kPlotlyAddress = "https://cdn.plot.ly/plotly-latest.min.js";
inline constexpr const char* kMathJaxAddress =
    "https://cdnjs.cloudflare.com/ajax/libs/mathjax/2.7.5/MathJax.js?config=TeX-AMS-MML_SVG";

// A fresh random id in canonical UUID form (36 characters).
std::string makePageId();

// The page text for the figure; the title element shows the layout's title text.
std::string reportPageHtml(const PlotlyFigure& figure, const std::string& pageId);

// Replaces the file at the path by the text atomically: the text goes to a temporary file in
// the same folder, which then takes the path's place, so the path never holds a partly
// written page. A failure throws VQError and leaves no temporary file behind.
void writeFileAtomically(const std::string& path, const std::string& text);
