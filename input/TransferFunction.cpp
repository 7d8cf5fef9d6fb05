/*
 * Maps H.273 transfer code points to transfer function names, and Dolby Vision profile and
 * compatibility id pairs to transfer characteristics.
 */
#include "input/TransferFunction.h"

std::optional<std::string> transferFunctionName(int codePoint) {
    switch (codePoint) {
    case 1:   // BT.709
    case 6:   // BT.601, the same curve
        return "ITU_R_709_2";
    case 4:   // gamma 2.2
    case 5:   // gamma 2.8
        // Both gamma code points give one name; the exponent is not carried.
        return "UseGamma";
    case 7: return "SMPTE_240M_1995";
    case 8: return "Linear";
    case 9: return "Log100";
    case 10: return "Log316";
    case 11: return "IEC_61966_2_4";
    case 12: return "ITU_R_1361";
    case 13: return "IEC_sRGB";
    case 14:  // BT.2020, 10-bit
    case 15:  // BT.2020, 12-bit
        return "ITU_R_2020";
    case 16: return "SMPTE_ST_2084_PQ";
    case 17: return "SMPTE_ST_428_1";
    case 18: return "ITU_R_2100_HLG";
    default: return std::nullopt;
    }
}

std::optional<TransferCharacteristics> dolbyVisionTransfer(uint8_t profile, uint8_t compatibilityId) {
    // Profiles 5 and 20 give PQ whatever the id; profile 8 depends on it, and any other pair, such
    // as profile 8 with id 2, gives none.
    if (profile == 5 || profile == 20) return TransferCharacteristics::PQ;
    if (profile == 8 && compatibilityId == 1) return TransferCharacteristics::PQ;
    if (profile == 8 && compatibilityId == 4) return TransferCharacteristics::HLG;
    return std::nullopt;
}
