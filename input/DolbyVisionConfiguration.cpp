#include "input/DolbyVisionConfiguration.h"

void DolbyVisionConfiguration::parseConfigurationRecord(std::span<const uint8_t> record) {
    isDolbyVision = true;
    if (record.size() < 4) return;
    versionMajor = record[0];
    versionMinor = record[1];
    profile = static_cast<uint8_t>(record[2] >> 1);
    level = static_cast<uint8_t>(((record[2] & 1) << 5) | (record[3] >> 3));
    // A 4-byte record ends before the compatibility id; keep the one we have.
    if (record.size() < 5) return;
    compatibilityId = static_cast<uint8_t>(record[4] >> 4);
}
