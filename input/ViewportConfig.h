#pragma once
// What the viewport renderers draw: viewport size, field of view and the location names.
#include <cstdint>
#include <string>
#include <vector>

#include "base/RawValueEnum.h"

enum class ViewportLocation { front, left, right, up, down, back };

template <>
struct RawValues<ViewportLocation> {
    using enum ViewportLocation;
    static constexpr std::array<std::pair<ViewportLocation, std::string_view>, 6> table{{
        {front, "Front"},
        {left, "Left"},
        {right, "Right"},
        {up, "Up"},
        {down, "Down"},
        {back, "Back"},
    }};
};

struct ViewportConfig {
    int64_t viewportWidth = 0;
    int64_t viewportHeight = 0;
    double fov = 0.0;  // degrees, across the viewport's width
    std::vector<std::string> location;  // ViewportLocation raw values, in rendering order
};

inline const std::vector<std::string>& halfEquirectangularViewportLocations() {
    static const std::vector<std::string> locations{"Front", "Left", "Right", "Up", "Down"};
    return locations;
}

inline const std::vector<std::string>& equirectangularViewportLocations() {
    static const std::vector<std::string> locations{"Front", "Left", "Right", "Up", "Down", "Back"};
    return locations;
}
