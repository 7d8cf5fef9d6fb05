#pragma once
// The display rotation of a video track and the exact turn of a luma plane that makes its
// frames upright.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// x' = a x + c y + tx, y' = b x + d y + ty, in a frame whose origin is its top-left corner.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // "(a: 0, b: 1, c: -1, d: 0, tx: 1080, ty: 0)"
    std::string description() const;
    bool operator==(const AffineTransform&) const = default;
};

// Clockwise degrees (0, 90, 180 or 270) of a pure rotation, recognised by (a, b, c, d) alone:
// writers differ in the translation they store. None for a mirror, a scale or a shear.
std::optional<int> rotationDegrees(const AffineTransform& transform);

// The transform that maps the coded frame onto the upright rectangle of `width` × `height`
// (the rotated size) with its origin at the bottom-left corner.
AffineTransform uprightTransform(const AffineTransform& transform, int64_t width, int64_t height);

// Writes the source plane (width × height samples, rows `sourcePitch` samples apart) turned
// clockwise by `degrees` into the destination, whose rows are `destinationPitch` samples
// apart: height × width samples for 90 and 270 degrees, width × height otherwise.
void rotatePlane(const uint16_t* source, size_t sourcePitch, int64_t width, int64_t height, int degrees,
                 uint16_t* destination, size_t destinationPitch);
