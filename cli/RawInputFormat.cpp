/*
 * Turns the five raw YUV options of one side into a RawInputFormat, or nullopt when any one is
 * missing.
 */
#include "cli/RawInputFormat.h"

std::optional<RawInputFormat> rawInputFormat(const std::optional<ResolutionOption>& resolution,
                                             const std::optional<Choice<Bitdepth>>& bitdepth,
                                             const std::optional<Choice<ChromaSubsampling>>& chromaSubsampling,
                                             const std::optional<double>& framerate,
                                             const std::optional<Choice<TransferCharacteristics>>& transferCharacteristics) {
    if (!resolution || !bitdepth || !chromaSubsampling || !framerate || !transferCharacteristics) return std::nullopt;
    // value() reads the parsed pair, which validation has required to exist, and the typed choices
    // are unwrapped with value() alike.
    const auto [width, height] = resolution->value();
    return RawInputFormat{width,      height, bitdepth->value(), chromaSubsampling->value(),
                          *framerate, transferCharacteristics->value()};
}
