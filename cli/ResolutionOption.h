#pragma once
// An option that gives a size as "<w>x<h>": the text as typed, which messages quote, and the
// width and height it reads as. The table fills both; validation refuses a text that reads as
// no size, or a size of zero or below, so the run reads value() alone.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

struct ResolutionOption {
    std::string text;
    // Two whole signed decimals between x's (empty pieces dropped), or nullopt for any other text.
    std::optional<std::pair<int64_t, int64_t>> read;

    ResolutionOption() = default;
    explicit ResolutionOption(std::string typed);

    std::pair<int64_t, int64_t> value() const { return read.value(); }
};
