/*
 * Locates the committed multi-view HEVC fixtures and makes stereo-tagged copies of them through
 * Mp4BoxEditor.
 */
#include "tests/support/MvhevcFixtures.h"

#include "tests/support/Mp4BoxEditor.h"

namespace mvhevcfixtures {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = ZELM_MVHEVC_FIXTURES;
    return path;
}

std::filesystem::path withStereoBoxes(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      std::optional<uint8_t> heroEye) {
    // Bits 0 and 1 of the stri flags mark left and right eye both present; no projection or
    // packing box is added.
    constexpr uint8_t kLeftAndRight = 0x03;
    mp4edit::Mp4BoxEditor(source)
        .addToVideoSampleEntry(mp4edit::videoExtendedUsage(kLeftAndRight, nullptr, nullptr, heroEye))
        .write(destination);
    return destination;
}

} // namespace mvhevcfixtures
