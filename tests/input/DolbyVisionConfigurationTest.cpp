/*
 * Tests how DolbyVisionConfiguration reads a configuration record into its version, profile, level
 * and compatibility fields, and how VideoAttributes holds it. Each parse sets isDolbyVision, even
 * for an empty record. Bytes past the fields are ignored, and a record too short for a field
 * leaves that field as it was. VideoAttributes holds the configuration through a pointer that its
 * copies share, while each default-constructed VideoAttributes gets its own.
 */
#include "input/DolbyVisionConfiguration.h"

#include <vector>

#include <gtest/gtest.h>

#include "input/VideoAttributes.h"

namespace {

struct RecordCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t versionMajor, versionMinor, profile, level, compatibilityId;
};

TEST(DolbyVisionConfigurationTest, ParsesTheFieldsOfARecord) {
    // Empty and three-byte records change no field from its zero default. Four bytes fill every
    // field except compatibilityId.
    const std::vector<RecordCase> cases{
        {"profile 8.4 level 6", {0x01, 0x00, 0x10, 0x35, 0x40}, 1, 0, 8, 6, 4},
        {"profile 5 level 4", {0x01, 0x00, 0x0A, 0x21, 0x00}, 1, 0, 5, 4, 0},
        {"level bit 5 from byte 2", {0x02, 0x01, 0x11, 0x08, 0x10}, 2, 1, 8, 33, 1},
        {"later bytes ignored",
         {0x01, 0x00, 0x10, 0x35, 0x4F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         1, 0, 8, 6, 4},
        {"empty", {}, 0, 0, 0, 0, 0},
        {"three bytes", {0x01, 0x00, 0x10}, 0, 0, 0, 0, 0},
        {"four bytes, no compatibility id", {0x01, 0x00, 0x10, 0x35}, 1, 0, 8, 6, 0},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        DolbyVisionConfiguration config;
        config.parseConfigurationRecord(c.bytes);
        // Set for every case, the empty record included.
        EXPECT_TRUE(config.isDolbyVision);
        EXPECT_EQ(config.versionMajor, c.versionMajor);
        EXPECT_EQ(config.versionMinor, c.versionMinor);
        EXPECT_EQ(config.profile, c.profile);
        EXPECT_EQ(config.level, c.level);
        EXPECT_EQ(config.compatibilityId, c.compatibilityId);
    }
}

// A short record must not read past its end: the bytes come from a heap block of exactly
// that size, so an over-read shows under a sanitizer and the fields prove nothing was taken.
TEST(DolbyVisionConfigurationTest, ShortRecordKeepsTheFieldsItDoesNotHold) {
    DolbyVisionConfiguration config;
    config.parseConfigurationRecord(std::vector<uint8_t>{0x01, 0x00, 0x10, 0x35, 0x40});
    // This four-byte record overwrites version, profile and level, but it has no compatibility
    // byte.
    config.parseConfigurationRecord(std::vector<uint8_t>{0x02, 0x01, 0x0A, 0x21});
    EXPECT_EQ(config.profile, 5);
    EXPECT_EQ(config.level, 4);
    EXPECT_EQ(config.versionMajor, 2);
    EXPECT_EQ(config.compatibilityId, 4);  // from the first record

    // A one-byte record changes nothing: versionMajor stays 2.
    config.parseConfigurationRecord(std::vector<uint8_t>{0x03});
    EXPECT_EQ(config.versionMajor, 2);
    EXPECT_EQ(config.profile, 5);
}

TEST(DolbyVisionConfigurationTest, CopiesOfAttributesShareOneRecord) {
    VideoAttributes attributes;
    ASSERT_NE(attributes.dolbyVisionConfig, nullptr);
    EXPECT_FALSE(attributes.dolbyVisionConfig->isDolbyVision);
    VideoAttributes copy = attributes;
    // Parsing through the copy changes what the original sees, because both hold one record.
    copy.dolbyVisionConfig->parseConfigurationRecord(std::vector<uint8_t>{0x01, 0x00, 0x10, 0x35, 0x40});
    EXPECT_TRUE(attributes.dolbyVisionConfig->isDolbyVision);
    EXPECT_EQ(attributes.dolbyVisionConfig->profile, 8);
    // A fresh VideoAttributes gets a record of its own, not the shared one.
    EXPECT_NE(VideoAttributes().dolbyVisionConfig, attributes.dolbyVisionConfig);
}

} // namespace
