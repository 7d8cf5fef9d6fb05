#pragma once
// A small figure builder for plotly.js: traces, layout and configuration as JSON values, with
// cartesian axes carried by the traces and gathered into the layout by number.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct PlotlyAxis {
    int number = 1;             // written as "xaxis<n>"/"yaxis<n>"; traces refer to "x<n>"/"y<n>"
    nlohmann::json settings;    // plotly.js axis attributes
};

struct PlotlyTrace {
    nlohmann::json attributes;  // plotly.js trace attributes, "type" included
    std::optional<PlotlyAxis> xAxis;
    std::optional<PlotlyAxis> yAxis;
};

struct PlotlyFigure {
    std::vector<PlotlyTrace> data;
    nlohmann::json layout = nlohmann::json::object();
    nlohmann::json config = nlohmann::json::object();

    // {"data":[...],"layout":{...},"frames":[],"config":{}}; of several axes with one number
    // the layout keeps the first met in the order of the data.
    nlohmann::json toJson() const;
};

// Compact JSON for a script element: no "<", ">" or "&" (and no line separators) survive
// outside escapes, so no text in the figure can end the script or open markup.
std::string scriptSafeJson(const nlohmann::json& value);

// A list of Doubles as JSON; a value that is not finite becomes the string "null".
nlohmann::json plotlyNumbers(const std::vector<double>& values);

// A colour from its components: "rgb(R, G, B)".
std::string rgbColor(int red, int green, int blue);

// Text that plotly.js must show as it is: its markup characters and the "$" that would start
// TeX are written as entities, which plotly.js turns back into the characters.
std::string plotlyLiteralText(const std::string& text);
