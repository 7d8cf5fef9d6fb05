/*
 * Each rule here compares one test input's attributes with one reference input's, or checks one
 * input alone, and returns a refusal text or nothing. comparison builds the shared "subject. Test
 * is …, Reference is …" wording, and PairWording inserts the view name after each side when one is
 * given. Frame rate, aspect ratio, duration, transfer and Dolby Vision refusals end with the
 * --force hint. Projection and frame-size refusals do not.
 */
#include "analysis/InputCompatibility.h"

#include <cmath>

#include "base/RawValueEnum.h"
#include "base/RunUtilities.h"

namespace {

// Appended as the ending of every refusal that --force can skip.
constexpr std::string_view kForceHint = ". Use --force to bypass this check.";

// "<subject>. Test is <test>, Reference is <reference><ending>", the view named when there is one.
std::string comparison(std::string_view subject, const std::string& test, const std::string& reference,
                       PairWording wording, std::string_view ending) {
    // Example: view "left" gives "Frame rate mismatch. Test (left) is 25, Reference (left) is 30"
    // followed by the ending.
    const std::string view = wording.view.empty() ? std::string() : " (" + std::string(wording.view) + ")";
    std::string message(subject);
    message += ". Test" + view + " is " + test + ", Reference" + view + " is " + reference;
    message += ending;
    return message;
}

template <RawValueEnum E>
std::string rawValueOrNone(const std::optional<E>& value) {
    // An absent value prints as "none", so an absent value set against a present one still gives a
    // readable message.
    return value ? std::string(rawValue(*value)) : std::string("none");
}

double aspectRatio(const VideoAttributes& input) {
    return static_cast<double>(input.width) / static_cast<double>(input.height);
}

int dolbyVisionProfile(const VideoAttributes& input) {
    // An input without a Dolby Vision configuration counts as profile 0, so it never matches
    // profile 5 or 20.
    return input.dolbyVisionConfig ? input.dolbyVisionConfig->profile : 0;
}

} // namespace

Refusal frameSizeRefusal(const VideoAttributes& input, InputRole role, FrameSizeRange range) {
    const auto inRange = [&](int64_t side) { return side >= range.min && side <= range.max; };
    // Both sides must be in range. A 200x1080 frame fails on its width alone.
    if (inRange(input.width) && inRange(input.height)) return {};
    const std::string min = std::to_string(range.min);
    const std::string max = std::to_string(range.max);
    // Example with the standard range: "Invalid test resolution, 200x1080. Valid range is 234x234
    // to 6016x6016", with no final full stop.
    return std::string("Invalid ") + (role == InputRole::test ? "test" : "reference") + " resolution, " +
           std::to_string(input.width) + "x" + std::to_string(input.height) + ". Valid range is " + min + "x" + min +
           " to " + max + "x" + max + (range.messageEndsWithFullStop ? "." : "");
}

Refusal projectionRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording) {
    if (test.projection == reference.projection) return {};
    return comparison("Projection Mismatch", rawValueOrNone(test.projection), rawValueOrNone(reference.projection),
                      wording, ".");
}

// Example: 29.97 and 29.97002 both round to 299700 and match, while 29.97 and 30 give 299700 and
// 300000 and do not. A NaN rate never compares equal.
bool sameFrameRate(double a, double b) { return std::round(a * 10000.0) == std::round(b * 10000.0); }

Refusal frameRateRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording) {
    if (sameFrameRate(test.framerate, reference.framerate)) return {};
    return comparison("Frame rate mismatch", shortestDoubleText(test.framerate),
                      shortestDoubleText(reference.framerate), wording, kForceHint);
}

Refusal aspectRatioRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording) {
    // Cross-multiplied: a 1920x1080 test and a 3840x2160 reference give 1920*2160 = 3840*1080 =
    // 4147200 and pass.
    if (test.width * reference.height == reference.width * test.height) return {};
    return comparison("Aspect ratio mismatch", shortestDoubleText(aspectRatio(test)),
                      shortestDoubleText(aspectRatio(reference)), wording, kForceHint);
}

Refusal durationRefusal(const VideoAttributes& test, const VideoAttributes& reference, PairWording wording) {
    const MediaTime& t = test.duration;
    const MediaTime& r = reference.duration;
    // Example across time scales: 10.0 s and 10.02 s at 25 fps are 0.5 frames apart and pass,
    // while 10.1 s is 2.5 frames apart and is refused.
    const bool same = t.timescale == r.timescale ? t.value == r.value
                                                 : std::fabs(t.seconds() - r.seconds()) * reference.framerate < 1.0;
    if (same) return {};
    return comparison("Duration mismatch", shortestDoubleText(t.seconds()) + " seconds",
                      shortestDoubleText(r.seconds()) + " seconds", wording, kForceHint);
}

bool readWhole(const VideoAttributes& input) {
    return input.startFrameIndex == 0 && input.endFrameIndex == kNoEndFrame;
}

Refusal transferCharacteristicsRefusal(const VideoAttributes& test, const VideoAttributes& reference,
                                       PairWording wording) {
    if (test.transferCharacteristics == reference.transferCharacteristics) return {};
    return comparison("Transfer characteristics mismatch", rawValueOrNone(test.transferCharacteristics),
                      rawValueOrNone(reference.transferCharacteristics), wording, kForceHint);
}

Refusal dolbyVisionProfileRefusal(const VideoAttributes& test, const VideoAttributes& reference, int profile,
                                  PairWording wording) {
    // Passes when both inputs carry the profile or neither does. Test profile 5 against a
    // reference without Dolby Vision gives true != false and is refused.
    if ((dolbyVisionProfile(test) == profile) == (dolbyVisionProfile(reference) == profile)) return {};
    const std::string number = std::to_string(profile);
    std::string rule = "Dolby Vision Profile " + number + " can only be compared to Dolby Vision Profile " + number;
    rule += kForceHint;
    // Plain wording returns the rule alone. A view's wording puts "Dolby Vision Profile mismatch
    // for left view. " in front of it.
    if (wording.view.empty()) return rule;
    return "Dolby Vision Profile mismatch for " + std::string(wording.view) + " view. " + rule;
}
