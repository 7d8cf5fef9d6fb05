#pragma once
// The HTML page of a report: one figure drawn by plotly.js, which the page loads together
// with MathJax from their content-delivery addresses.
#include <string>

#include "report/PlotlyFigure.h"

inline constexpr const char* kPlotlyAddress = "https://cdn.plot.ly/plotly-latest.min.js";
inline constexpr const char* kMathJaxAddress =
    "https://cdnjs.cloudflare.com/ajax/libs/mathjax/2.7.5/MathJax.js?config=TeX-AMS-MML_SVG";

// The plain-text note the page shows while plotly.js has not loaded, and its element's id.
inline constexpr const char* kOfflineNoteId = "offline-note";
inline constexpr const char* kOfflineNote =
    "This report needs network access to draw its charts: it loads plotly.js and MathJax from the "
    "network. If this text stays, they could not be loaded.";

// A fresh random id in canonical UUID form (36 characters).
std::string makePageId();

// The page text for the figure; the title element shows the layout's title text.
std::string reportPageHtml(const PlotlyFigure& figure, const std::string& pageId);

