/*
 * Pairs each transfer characteristic with its raw string; the table's declared size of seven must
 * grow with each case added.
 */
#pragma once
#include "base/RawValueEnum.h"

enum class TransferCharacteristics { BT709, HLG, PQ, sRGB, SMPTE_428, ITU_R_2020, SMPTE_240M };

template <>
struct RawValues<TransferCharacteristics> {
    using enum TransferCharacteristics;
    static constexpr std::array<std::pair<TransferCharacteristics, std::string_view>, 7> table{{
        {BT709, "ITU_R_709_2"},
        {HLG, "ITU_R_2100_HLG"},
        {PQ, "SMPTE_ST_2084_PQ"},
        {sRGB, "IEC_sRGB"},
        {SMPTE_428, "SMPTE_ST_428_1"},
        {ITU_R_2020, "ITU_R_2020"},
        {SMPTE_240M, "SMPTE_240M_1995"},
    }};
};
