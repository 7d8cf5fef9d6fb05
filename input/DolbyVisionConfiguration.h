#pragma once
// What the tool needs from a Dolby Vision decoder configuration record ("dvcC"/"dvvC" payload).
#include <cstdint>
#include <span>

class DolbyVisionConfiguration {
public:
    bool isDolbyVision = false;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    uint8_t profile = 0;
    uint8_t level = 0;
    uint8_t compatibilityId = 0;

    // Marks the input as Dolby Vision and reads the fields the record holds; a record too
    // short for a field leaves that field as it was.
    void parseConfigurationRecord(std::span<const uint8_t> record);
};
