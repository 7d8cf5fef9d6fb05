/*
 * Checks VideoAttributes' default values, the packing of the two pixel-format codes, the
 * conversion of MediaTime to seconds, and the raw text values of Bitdepth, ChromaSubsampling and
 * TransferCharacteristics. rawValuesOf lists each enum's raw values in allCases order, so the
 * expected lists also fix that order. fromRawValue must accept only an exact raw value: no
 * padding, prefix, suffix, other case or case name.
 */
#include "input/VideoAttributes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/SampleLayout.h"

namespace {

TEST(VideoAttributesTest, DefaultValue) {
    const VideoAttributes attributes;
    EXPECT_EQ(attributes.width, 0);
    EXPECT_EQ(attributes.height, 0);
    EXPECT_EQ(attributes.bitdepth, 0);
    // The default pixel format is 1, neither of the two named codes.
    EXPECT_EQ(attributes.pixelFormat, 1u);
    EXPECT_EQ(attributes.framerate, 0.0);
    // The default duration is zero at a timescale of 90000 and is valid.
    EXPECT_EQ(attributes.duration, (MediaTime{0, 90000, MediaTime::kValid, 0}));
    EXPECT_EQ(attributes.numOfFrames, 0u);
    EXPECT_FALSE(attributes.transferCharacteristics.has_value());
    // A default object already holds a Dolby Vision configuration, so callers need no null check.
    ASSERT_NE(attributes.dolbyVisionConfig, nullptr);
    EXPECT_FALSE(attributes.dolbyVisionConfig->isDolbyVision);
    EXPECT_EQ(attributes.dolbyVisionConfig->profile, 0);
    EXPECT_EQ(attributes.dolbyVisionConfig->compatibilityId, 0);
    EXPECT_EQ(attributes.startFrameIndex, 0u);
    // UINT64_MAX marks an open end of the range.
    EXPECT_EQ(attributes.endFrameIndex, UINT64_MAX);
    EXPECT_FALSE(attributes.stereo);
    EXPECT_FALSE(attributes.projection.has_value());
    EXPECT_FALSE(attributes.framepacking.has_value());
}

TEST(VideoAttributesTest, PixelFormatCodesArePackedBigEndian) {
    // Each code packs its four characters with the first one in the most significant byte.
    EXPECT_EQ(kPixelFormat420v, 0x34323076u);
    EXPECT_EQ(kPixelFormatX420, 0x78343230u);
}

TEST(VideoAttributesTest, DurationInSeconds) {
    // seconds() is value / timescale: 300000 / 29970 ≈ 10.01.
    EXPECT_DOUBLE_EQ((MediaTime{300000, 29970, MediaTime::kValid, 0}.seconds()), 300000.0 / 29970.0);
    EXPECT_DOUBLE_EQ((MediaTime{1, 1, MediaTime::kValid, 0}.seconds()), 1.0);
}

template <typename E>
std::vector<std::string> rawValuesOf() {
    std::vector<std::string> values;
    for (E value : allCases<E>()) values.emplace_back(rawValue(value));
    return values;
}

TEST(VideoAttributesTest, SampleLayoutAndTransferRawValues) {
    EXPECT_EQ(rawValuesOf<Bitdepth>(), (std::vector<std::string>{"8", "10", "12", "16"}));
    EXPECT_EQ(rawValuesOf<ChromaSubsampling>(), (std::vector<std::string>{"444", "422", "420", "411", "410"}));
    EXPECT_EQ(rawValuesOf<TransferCharacteristics>(),
              (std::vector<std::string>{"ITU_R_709_2", "ITU_R_2100_HLG", "SMPTE_ST_2084_PQ", "IEC_sRGB",
                                        "SMPTE_ST_428_1", "ITU_R_2020", "SMPTE_240M_1995"}));
    EXPECT_EQ(fromRawValue<Bitdepth>("8"), Bitdepth::BD8);
    EXPECT_EQ(fromRawValue<ChromaSubsampling>("420"), ChromaSubsampling::YUV420);
    EXPECT_EQ(fromRawValue<TransferCharacteristics>("SMPTE_ST_2084_PQ"), TransferCharacteristics::PQ);
    // A leading zero, a space or a unit suffix makes the text unreadable.
    for (const char* text : {"08", " 8", "8bit", ""}) EXPECT_FALSE(fromRawValue<Bitdepth>(text)) << text;
    EXPECT_FALSE(fromRawValue<ChromaSubsampling>("4:2:0"));
    // Matching is case-sensitive.
    EXPECT_FALSE(fromRawValue<TransferCharacteristics>("smpte_st_2084_pq"));
    // The enum's case name is not a raw value; only the long standard name parses.
    EXPECT_FALSE(fromRawValue<TransferCharacteristics>("PQ"));
}

} // namespace
