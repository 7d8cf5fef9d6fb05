#pragma once
// The map out = a × in + b from a luma sample, as the kernel reads it (unsigned normalised),
// to the frame texture, where video-range black is 0 and video-range white is 1.

struct LinearEquationCoefficients {
    float a = 0.0f;
    float b = 0.0f;

    // Samples of `bits` bits held in the low bits of the input words (one byte at 8 bits).
    static constexpr LinearEquationCoefficients forLowBitSamples(int bits) {
        const double inputMax = bits == 8 ? 255.0 : 65535.0;
        const double scale = static_cast<double>(1u << (bits - 8));
        return {static_cast<float>(inputMax / (219.0 * scale)), static_cast<float>(-16.0 / 219.0)};
    }

    // 10-bit samples in the high bits of two-byte words; what container input and still images deliver.
    static constexpr LinearEquationCoefficients forHighBit10Words() {
        return {static_cast<float>(65535.0 / 56064.0), static_cast<float>(-16.0 / 219.0)};
    }
};

static_assert(sizeof(LinearEquationCoefficients) == 8, "the kernel reads a and b as 8 bytes");
