/*
 * Validates the spatial command's options, throwing ValidationError with the message the user
 * sees. validateInputCombination first refuses conflicting or incomplete sets of test and
 * reference files, classifying each side with sideOf. validate then checks option values and their
 * case, the pairings of frame packing with one file and of viewport with projection, the raw YUV
 * attributes of every given input, and the frame ranges. The checks run in a fixed order, so the
 * first that fails decides the message.
 */
#include "cli/SpatialCommand.h"

#include "cli/OptionValidation.h"
#include "cli/ValidationError.h"
#include "input/StereoLayout.h"
#include "input/ViewportConfig.h"

namespace {
// What one side of the analysis was given: one file, or split left and right files.
enum class Side { nothing, single, leftOnly, rightOnly, split };

Side sideOf(const std::optional<std::string>& single, const std::optional<std::string>& left,
            const std::optional<std::string>& right) {
    // A single file outranks left and right files; conflicts between them are refused before
    // sideOf is called.
    if (single) return Side::single;
    if (left && right) return Side::split;
    if (left) return Side::leftOnly;
    if (right) return Side::rightOnly;
    return Side::nothing;
}

constexpr const char* kSplitTestNeedsSplitReference =
    "'--left-test <left-test>' and '--right-test <right-test>' are only valid when used together with "
    "--left-reference <left-reference>' and '--right-reference <right-reference>'.";

void validateInputCombination(const SpatialOptions& o) {
    // Conflicts are checked before anything is reported missing, so --test with --left-test
    // reports the conflict even when no reference is given.
    if (o.testVideo && (o.leftTestVideo || o.rightTestVideo)) {
        throw ValidationError(
            "Conflicting input arguments. Please provide either '--test <test>' or '--left-test <left-test>' and "
            "'--right-test <right-test>' together.");
    }
    if (o.referenceVideo && (o.leftReferenceVideo || o.rightReferenceVideo)) {
        throw ValidationError(
            "Conflicting input arguments. Please provide either '--reference <reference>' or '--left-reference "
            "<left-reference>' and '--right-reference <right-reference>' together.");
    }
    const Side test = sideOf(o.testVideo, o.leftTestVideo, o.rightTestVideo);
    const Side reference = sideOf(o.referenceVideo, o.leftReferenceVideo, o.rightReferenceVideo);
    const auto fail = [](const std::string& message) { throw ValidationError(message); };
    // Only a single or split test together with a single or split reference gets through; every
    // other pairing throws.
    switch (test) {
        case Side::nothing:
            // With no test, the message names --left-test only when the reference side is split or
            // half-split.
            if (reference == Side::nothing || reference == Side::single) {
                fail("Missing expected argument '--test <test>'.");
            }
            fail("Missing expected argument '--test <test>' or '--left-test <left-test>'.");
            break;
        case Side::single:
        case Side::split:
            if (reference == Side::nothing) {
                fail(test == Side::single ? "Missing expected argument '--reference <reference>' or '--left-reference "
                                            "<left-reference>'."
                                          : "Missing expected argument '--left-reference <left-reference>'. " +
                                                std::string(kSplitTestNeedsSplitReference));
            }
            if (reference == Side::leftOnly) fail("Missing expected argument '--right-reference <right-reference>'.");
            if (reference == Side::rightOnly) fail("Missing expected argument '--left-reference <left-reference>'.");
            break;
        case Side::leftOnly:
        case Side::rightOnly:
            // A half-split test with no reference asks first for the left reference.
            if (reference == Side::nothing) {
                fail("Missing expected argument '--left-reference <left-reference>'. " +
                     std::string(kSplitTestNeedsSplitReference));
            }
            // A half-split test with a single or half-split reference is reported as a conflict.
            if (reference != Side::split) {
                fail("Conflicting input arguments. " + std::string(kSplitTestNeedsSplitReference) +
                     " Please use '--test <test>' and '--reference <reference>' instead.");
            }
            // Only a half-split test with a full split reference reaches this point, and the
            // message names the missing test half.
            fail(test == Side::leftOnly ? "Missing expected argument '--right-test <right-test>'."
                                        : "Missing expected argument '--left-test <left-test>'.");
            break;
    }
}

// Once validateInputCombination has passed, a side has either one single file or two split files,
// so a count of one means the single file.
int countGiven(const std::optional<std::string>& a, const std::optional<std::string>& b,
               const std::optional<std::string>& c) {
    return (a ? 1 : 0) + (b ? 1 : 0) + (c ? 1 : 0);
}
}  // namespace

void SpatialCommand::validate() const {
    const SpatialOptions& o = options_;
    validateInputCombination(o);
    requireCase(o.resultsFormat, "output format");
    validateSegmentDuration(o.segmentDuration);
    requireCase(o.temporalPoolingAlgorithm, "temporal pooling algorithm");
    requireCase(o.viewingDistance, "viewing distance");
    // Spatial analysis needs a width of at least 4 x 64 = 256, because its viewports take a
    // quarter of the width.
    if (o.analysisResolution) validateAnalysisResolution(*o.analysisResolution, kMinimumSpatialAnalysisWidth);
    if (o.projection) requireCase(*o.projection, "projection");
    if (o.tstFramePacking) {
        requireCase(*o.tstFramePacking, "frame-packing for test video");
        if (countGiven(o.testVideo, o.leftTestVideo, o.rightTestVideo) != 1) {
            throw ValidationError("--test-frame-packing can only be used when only one test video is provided.");
        }
    }
    if (o.refFramePacking) {
        requireCase(*o.refFramePacking, "frame-packing for reference video");
        if (countGiven(o.referenceVideo, o.leftReferenceVideo, o.rightReferenceVideo) != 1) {
            throw ValidationError(
                "--reference-frame-packing can only be used when only one reference video is provided.");
        }
    }
    if (o.viewport) {
        // Only an explicitly given rectilinear projection conflicts, so with no --projection the
        // viewport is accepted.
        if (o.projection && o.projection->named == Projection::rectilinear) {
            throw ValidationError("'--viewport <viewport>' can only be used for Non-Rectilinear projections.");
        }
        requireCase(*o.viewport, "viewport location");
    }
    // The YUV options belong to a side, not a file: every given file of the side is checked
    // against the same five options. A side mixing a .yuv file with another kind therefore fails
    // one of the two checks.
    const auto checkTest = [&](const std::optional<std::string>& path) {
        if (!path) return;
        validateYUVAttributes(o.testResolution, o.testBitdepth, o.testChromaSubsampling, o.testFramerate,
                              o.testTransferCharacteristics, isYUVPath(*path), "Test");
    };
    const auto checkReference = [&](const std::optional<std::string>& path) {
        if (!path) return;
        validateYUVAttributes(o.referenceResolution, o.referenceBitdepth, o.referenceChromaSubsampling,
                              o.referenceFramerate, o.referenceTransferCharacteristics, isYUVPath(*path), "Reference");
    };
    // The single test file, then every reference file, then the split test files are checked in
    // this order, which decides which message comes first.
    checkTest(o.testVideo);
    checkReference(o.referenceVideo);
    checkReference(o.leftReferenceVideo);
    checkReference(o.rightReferenceVideo);
    checkTest(o.leftTestVideo);
    checkTest(o.rightTestVideo);
    validateFrameRanges(o.testStartFrame, o.testEndFrame, o.referenceStartFrame, o.referenceEndFrame);
}
