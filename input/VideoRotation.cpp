/*
 * Recognises right-angle rotations in a display transform, builds the transform that shows the
 * coded frame upright, and turns 16-bit planes by those angles.
 */
#include "input/VideoRotation.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string numberText(double value) {
    char text[64];
    // Up to ten significant digits with no trailing zeros: 1080 prints as 1080, 0.5 as 0.5.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Tiles keep both the rows read and the rows written in cache while a plane is turned.
constexpr int64_t kTile = 64;

} // namespace

std::string AffineTransform::description() const {
    return "(a: " + numberText(a) + ", b: " + numberText(b) + ", c: " + numberText(c) + ", d: " + numberText(d) +
           ", tx: " + numberText(tx) + ", ty: " + numberText(ty) + ")";
}

std::optional<int> rotationDegrees(const AffineTransform& t) {
    // Comparisons are exact: entries near but not equal to 0 or ±1 give none.
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) return 0;
    if (t.a == 0 && t.b == 1 && t.c == -1 && t.d == 0) return 90;
    if (t.a == -1 && t.b == 0 && t.c == 0 && t.d == -1) return 180;
    if (t.a == 0 && t.b == -1 && t.c == 1 && t.d == 0) return 270;
    return std::nullopt;
}

AffineTransform uprightTransform(const AffineTransform& t, int64_t width, int64_t height) {
    // Negating b and c and shifting by them moves the origin: the 90-degree (0, 1, -1, 0) becomes
    // (0, -1, 1, 0, tx - width, ty + height).
    return {t.a, -t.b, -t.c, t.d, t.tx - t.b * static_cast<double>(width), t.ty - t.c * static_cast<double>(height)};
}

void rotatePlane(const uint16_t* source, size_t sourcePitch, int64_t width, int64_t height, int degrees,
                 uint16_t* destination, size_t destinationPitch) {
    if (degrees == 0) {
        // Row by row, since the two pitches may differ.
        for (int64_t y = 0; y < height; ++y) {
            std::copy_n(source + y * sourcePitch, width, destination + y * destinationPitch);
        }
        return;
    }
    if (degrees == 180) {
        for (int64_t y = 0; y < height; ++y) {
            const uint16_t* in = source + y * sourcePitch;
            uint16_t* out = destination + (height - 1 - y) * destinationPitch;
            for (int64_t x = 0; x < width; ++x) out[width - 1 - x] = in[x];
        }
        return;
    }
    // 90: source (x, y) lands at (height - 1 - y, x); 270: at (y, width - 1 - x).
    for (int64_t y0 = 0; y0 < height; y0 += kTile) {
        // Tiles at the right and bottom edges are cut to the plane; at 90 degrees in a 3 × 2
        // plane, source (0, 0) lands in row 0, column 1.
        const int64_t y1 = std::min(height, y0 + kTile);
        for (int64_t x0 = 0; x0 < width; x0 += kTile) {
            const int64_t x1 = std::min(width, x0 + kTile);
            for (int64_t x = x0; x < x1; ++x) {
                if (degrees == 90) {
                    uint16_t* out = destination + x * destinationPitch;
                    for (int64_t y = y0; y < y1; ++y) out[height - 1 - y] = source[y * sourcePitch + x];
                } else {
                    uint16_t* out = destination + (width - 1 - x) * destinationPitch;
                    for (int64_t y = y0; y < y1; ++y) out[y] = source[y * sourcePitch + x];
                }
            }
        }
    }
}
