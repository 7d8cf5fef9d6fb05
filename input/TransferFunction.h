#pragma once
// Names of transfer functions as a stream's colour description gives them, and the transfer
// characteristics that the accepted Dolby Vision profiles imply.
#include <cstdint>
#include <optional>
#include <string>

#include "input/TransferCharacteristics.h"

// The name of a colour-description transfer code point (ITU-T H.273): the raw value of a
// `TransferCharacteristics` case where one fits, another descriptive name otherwise, none
// when the code point says nothing (unspecified or reserved).
std::optional<std::string> transferFunctionName(int codePoint);

// Transfer characteristics of a Dolby Vision profile and base-layer compatibility id; none for
// the profiles that are not accepted.
std::optional<TransferCharacteristics> dolbyVisionTransfer(uint8_t profile, uint8_t compatibilityId);
