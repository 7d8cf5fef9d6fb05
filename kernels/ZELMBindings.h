#pragma once
// The texture binding slots of the ZELM map kernels, shared by the kernels and the metric that
// binds them, so that a slot is named in one place. `count` is the number of slots.
namespace kernels::zelm {

// "bt1886ToHLG", "sRGBToHLG", "pqToHLG", "hlgToHLG": one frame, converted in place.
struct TransferSlots {
    enum : int { frame, count };
};

// "conv2x2AndDS2x"
struct HalvingSlots {
    enum : int { reference, test, referenceHalf, testHalf, count };
};

// "f1MapsForBlockiness": both median frames in; the quality map, the mask and the signed
// horizontal (x) and vertical (y) gradients of each frame out.
struct F1MapsSlots {
    enum : int {
        referenceMedian,
        testMedian,
        qualityMap,
        mask,
        referenceGradientX,
        testGradientX,
        referenceGradientY,
        testGradientY,
        count
    };
};

// "convUpDownFilter" and "convLeftRightFilter", one frame per dispatch: the gradient across the
// line and the stepness one pixel before and after it along the line.
struct DirectionalGradientSlots {
    enum : int { median, gradient, gradientBefore, gradientAfter, stepnessBefore, stepnessAfter, count };
};

// "convCenterFilter", one frame per dispatch.
struct CentreGradientSlots {
    enum : int { gradientX, gradientY, centreX, centreY, count };
};

// "gradientMapFiltering", one frame and orientation per dispatch.
struct GradientFilterSlots {
    enum : int { gradientBefore, gradientAfter, centre, blockinessMap, count };
};

// "BlockinessEdgeMap", the reference, one orientation per dispatch.
struct EdgeMapSlots {
    enum : int { centre, edgeMap, count };
};

// "PostProcessing": the blockiness only the test has, per orientation and both.
struct PostProcessingSlots {
    enum : int {
        referenceEdgeX,
        referenceEdgeY,
        testBlockinessX,
        testBlockinessY,
        referenceBlockinessX,
        referenceBlockinessY,
        blockinessX,
        blockinessY,
        blockiness,
        count
    };
};

// "BlockinessStrength", one orientation per dispatch.
struct StrengthSlots {
    enum : int { testStepnessBefore, testStepnessAfter, referenceStepnessBefore, referenceStepnessAfter, map, strength,
                 count };
};

// "f2Map"
struct TemporalChangeSlots {
    enum : int { reference, previousReference, change, count };
};

} // namespace kernels::zelm
