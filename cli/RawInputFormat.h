#pragma once
// The raw YUV description of an input as the readers take it: the typed values of the five
// options of its side, once validation has accepted them.
#include <cstdint>
#include <optional>

#include "cli/OptionTable.h"
#include "cli/ResolutionOption.h"
#include "input/SampleLayout.h"
#include "input/TransferCharacteristics.h"

struct RawInputFormat {
    int64_t width = 0;
    int64_t height = 0;
    Bitdepth bitdepth = Bitdepth::BD8;
    ChromaSubsampling chromaSubsampling = ChromaSubsampling::YUV420;
    double framerate = 0.0;
    TransferCharacteristics transferCharacteristics = TransferCharacteristics::BT709;
};

// nullopt unless all five were given, as they are for a raw YUV input and never for another.
std::optional<RawInputFormat> rawInputFormat(const std::optional<ResolutionOption>& resolution,
                                             const std::optional<Choice<Bitdepth>>& bitdepth,
                                             const std::optional<Choice<ChromaSubsampling>>& chromaSubsampling,
                                             const std::optional<double>& framerate,
                                             const std::optional<Choice<TransferCharacteristics>>& transferCharacteristics);

struct RawInputFormats {
    std::optional<RawInputFormat> test;
    std::optional<RawInputFormat> reference;
};

// Both sides' descriptions from either command's options, which name the fields alike.
template <typename Options>
RawInputFormats rawInputFormats(const Options& o) {
    return {rawInputFormat(o.testResolution, o.testBitdepth, o.testChromaSubsampling, o.testFramerate,
                           o.testTransferCharacteristics),
            rawInputFormat(o.referenceResolution, o.referenceBitdepth, o.referenceChromaSubsampling,
                           o.referenceFramerate, o.referenceTransferCharacteristics)};
}
