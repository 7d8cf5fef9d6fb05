/*
 * Bitdepth and ChromaSubsampling enums, each with a RawValues table pairing every enumerator with
 * the text the user writes for it.
 */
#pragma once
// The sample layout of a raw YUV file, as the user names it.
#include "base/RawValueEnum.h"

enum class Bitdepth { BD8, BD10, BD12, BD16 };

template <>
struct RawValues<Bitdepth> {
    using enum Bitdepth;
    // The array size must equal the entry count: 4 here, 5 for subsampling.
    static constexpr std::array<std::pair<Bitdepth, std::string_view>, 4> table{{
        {BD8, "8"},
        {BD10, "10"},
        {BD12, "12"},
        {BD16, "16"},
    }};
};

enum class ChromaSubsampling { YUV444, YUV422, YUV420, YUV411, YUV410 };

template <>
struct RawValues<ChromaSubsampling> {
    using enum ChromaSubsampling;
    static constexpr std::array<std::pair<ChromaSubsampling, std::string_view>, 5> table{{
        {YUV444, "444"},
        {YUV422, "422"},
        {YUV420, "420"},
        {YUV411, "411"},
        {YUV410, "410"},
    }};
};
