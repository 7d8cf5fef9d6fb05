#pragma once
// Real multi-view HEVC files and their views decoded apart, committed in tests/fixtures/mvhevc
// with the script that made them (see the README there). Two eyes of one photograph, panning:
// layer 0 is the left eye, layer 1 the right eye; constant frame rate, no reordering.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace mvhevcfixtures {

constexpr int kWidth = 360;
constexpr int kHeight = 360;
constexpr int kFrames = 10;  // at 10 frames per second
constexpr int kCutShortFrames = 7;  // frames of cut-short.mov that still carry the right eye

const std::filesystem::path& folder();

// Both eyes at a good quality.
inline std::filesystem::path reference() { return folder() / "reference.mov"; }
// Left eye bit-identical to the reference's, right eye blurred before coding.
inline std::filesystem::path test() { return folder() / "test.mov"; }
// The reference without the right eye's pictures in its last kFrames - kCutShortFrames frames.
inline std::filesystem::path cutShort() { return folder() / "cut-short.mov"; }
// The reference with other view IDs in its VPS, its pictures unchanged: layer 0 (the left eye)
// has view ID kOtherViewIds[0], layer 1 (the right eye) kOtherViewIds[1].
inline std::filesystem::path otherViewIds() { return folder() / "other-view-ids.mov"; }
constexpr unsigned kOtherViewIds[] = {9, 5};
// The reference whose VPS gives its layers no view IDs (both read as 0), its pictures unchanged.
inline std::filesystem::path noViewIds() { return folder() / "no-view-ids.mov"; }

// The views decoded on their own by another decoder and kept losslessly (H.264 at QP 0).
inline std::filesystem::path referenceLeft() { return folder() / "reference-left.mp4"; }
inline std::filesystem::path referenceRight() { return folder() / "reference-right.mp4"; }
// The test's left eye decodes to exactly the reference's left eye.
inline std::filesystem::path testLeft() { return referenceLeft(); }
inline std::filesystem::path testRight() { return folder() / "test-right.mp4"; }
// The reference's left eye beside its right eye, 2 × kWidth wide.
inline std::filesystem::path referenceSideBySide() { return folder() / "reference-sbs.mp4"; }

// A copy of `source` in `destination` that declares both eyes (vexu > eyes > stri, and a hero
// box when heroEye is given: 1 left, 2 right), as recording devices write them. The fixtures
// carry no such boxes: their muxer writes none.
std::filesystem::path withStereoBoxes(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      std::optional<uint8_t> heroEye = uint8_t{1});

} // namespace mvhevcfixtures
