/*
 * Projection and FramePacking enums, each with a RawValues table of their raw text. A displayName
 * gives each one's spaced, human-readable form.
 */
#pragma once
// How an immersive or stereo input is laid out: its projection and its frame packing.
#include "base/RawValueEnum.h"

enum class Projection { rectilinear, half_equirectangular, equirectangular };

template <>
struct RawValues<Projection> {
    using enum Projection;
    // Raw names are CamelCase without spaces and differ from displayName's text.
    static constexpr std::array<std::pair<Projection, std::string_view>, 3> table{{
        {rectilinear, "Rectilinear"},
        {half_equirectangular, "HalfEquirectangular"},
        {equirectangular, "Equirectangular"},
    }};
};

constexpr std::string_view displayName(Projection projection) {
    switch (projection) {
        case Projection::rectilinear: return "Rectilinear";
        case Projection::half_equirectangular: return "Half Equirectangular";
        case Projection::equirectangular: return "Equirectangular";
    }
    // Reached only for a value outside the enum, giving an empty view.
    return {};
}

enum class FramePacking { sideBySide, overUnder };

template <>
struct RawValues<FramePacking> {
    using enum FramePacking;
    static constexpr std::array<std::pair<FramePacking, std::string_view>, 2> table{{
        {sideBySide, "SideBySide"},
        {overUnder, "OverUnder"},
    }};
};

constexpr std::string_view displayName(FramePacking packing) {
    switch (packing) {
        case FramePacking::sideBySide: return "Side By Side";
        case FramePacking::overUnder: return "Over Under";
    }
    // As above, an empty view for a value outside the enum.
    return {};
}
