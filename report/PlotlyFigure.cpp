/*
 * Builds the figure JSON from the traces, layout and config, and gives helpers for the texts put
 * into it: JSON that can sit inside an HTML script, number arrays, colour strings and literal
 * label text.
 */
#include "report/PlotlyFigure.h"

#include <cmath>

nlohmann::json PlotlyFigure::toJson() const {
    nlohmann::json figureLayout = layout;
    nlohmann::json traces = nlohmann::json::array();
    // For axis number 2 and "xaxis", the trace gets "x2" and the layout key "xaxis2" gets the axis
    // settings, unless the layout already has that key: then the layout's own settings, or the
    // first trace's, are kept.
    const auto attach = [&](nlohmann::json& trace, const std::optional<PlotlyAxis>& axis, const char* letter) {
        if (!axis) return;
        const std::string number = std::to_string(axis->number);
        trace[letter] = letter[0] + number;
        const std::string key = letter + number;
        if (!figureLayout.contains(key)) figureLayout[key] = axis->settings;
    };
    for (const PlotlyTrace& trace : data) {
        nlohmann::json attributes = trace.attributes;
        attach(attributes, trace.xAxis, "xaxis");
        attach(attributes, trace.yAxis, "yaxis");
        traces.push_back(std::move(attributes));
    }
    return {{"data", std::move(traces)},
            {"layout", std::move(figureLayout)},
            {"frames", nlohmann::json::array()},
            {"config", config}};
}

std::string scriptSafeJson(const nlohmann::json& value) {
    // With the replace handler, invalid UTF-8 in a string is replaced rather than making dump
    // throw.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // These characters occur only inside JSON strings, where the escapes mean the same.
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

nlohmann::json plotlyNumbers(const std::vector<double>& values) {
    nlohmann::json array = nlohmann::json::array();
    for (double value : values) {
        // NaN and the infinities, which a JSON number cannot hold, are pushed as the string
        // "null".
        if (std::isfinite(value)) array.push_back(value);
        else array.push_back("null");
    }
    return array;
}

std::string rgbColor(int red, int green, int blue) {
    return "rgb(" + std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue) + ")";
}

std::string plotlyLiteralText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // Each of & < > $ becomes its character entity, so "a<b" gives "a&lt;b".
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '$': out += "&#36;"; break;
            default: out += c;
        }
    }
    return out;
}
