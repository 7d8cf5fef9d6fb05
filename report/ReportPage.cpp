/*
 * Builds the standalone HTML page of a report. makePageId draws a random id, and reportPageHtml
 * uses that id both for the empty div and as the target of Plotly.react. The figure is turned into
 * JSON once, and that one value supplies both the title element and the figure argument of the
 * script.
 */
#include "report/ReportPage.h"

#include <array>
#include <cstdio>
#include <random>

// Four draws of 32 bits fill the 16 bytes, each word stored low byte first. The hex loop puts a
// dash before bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 upper-case digits.
std::string makePageId() {
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t word = source();
        for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string id;
    char hex[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        id += hex;
    }
    return id;
}

std::string reportPageHtml(const PlotlyFigure& figure, const std::string& pageId) {
    const nlohmann::json figureJson = figure.toJson();
    std::string title;
    // The title stays empty unless the layout has a title object with a "text" member;
    // get<std::string> throws when that member is not a string.
    if (const auto& layout = figureJson.at("layout"); layout.contains("title") && layout["title"].contains("text")) {
        title = layout["title"]["text"].get<std::string>();
    }
    std::string page;
    page += "<!doctype html>\n<html>\n<head>\n  <meta charset='utf-8' />\n<title>";
    page += title;
    page += "</title>\n</head>\n<body>\n  ";
    page += "<div id='" + pageId + "'></div>\n";
    // Shown until plotly.js is there to draw: offline, or with scripts blocked, the page says why
    // it stays empty instead of staying blank.
    page += std::string("<p id='") + kOfflineNoteId + "'>" + kOfflineNote + "</p>\n";
    page += std::string("<script src='") + kPlotlyAddress + "'></script>";
    page += "\n";
    page += std::string("<script src='") + kMathJaxAddress + "'></script>";
    // The note is hidden only when the plotly.js script has defined Plotly. Otherwise the
    // Plotly.react line below throws and ends the script, so the note stays visible.
    page += std::string("\n<script>\n  document.getElementById('") + kOfflineNoteId +
            "').hidden = typeof Plotly !== 'undefined'\n";
    page += "  Plotly.react('" + pageId + "',\n    ";
    page += scriptSafeJson(figureJson);
    page += "\n  )\n</script>";
    page += "\n</body>\n</html>";
    return page;
}
