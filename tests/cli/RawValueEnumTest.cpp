// Construction from raw values matches whole texts exactly, letter case included.
#include <gtest/gtest.h>

#include "analysis/AnalysisOptions.h"
#include "analysis/SpatialAnalysisSettings.h"
#include "input/SampleLayout.h"
#include "input/StereoLayout.h"
#include "input/TransferCharacteristics.h"
#include "input/ViewportConfig.h"

// fromRawValue gives an empty result unless the text equals a case's raw value exactly. There is
// no case folding, trimming, leading zeros or alternate spelling. Display names such as "Half
// Equirectangular" or "Side By Side" are not raw values.
TEST(RawValueEnum, ExactMatchOnly) {
    EXPECT_EQ(fromRawValue<Metric>("ZELM"), Metric::zelm);
    // Empty text is refused like any other non-matching text.
    for (const char* text : {"zelm", "Zelm", " ZELM", ""}) EXPECT_FALSE(fromRawValue<Metric>(text)) << text;
    EXPECT_EQ(fromRawValue<PoolingAlgorithm>("ArithmeticMean"), PoolingAlgorithm::arithmeticMean);
    EXPECT_FALSE(fromRawValue<PoolingAlgorithm>("Arithmetic Mean"));
    EXPECT_FALSE(fromRawValue<PoolingAlgorithm>("arithmeticmean"));
    // The raw text for VD3_0H is "3H", so neither "3.0H" nor a bare "3" matches.
    EXPECT_EQ(fromRawValue<ViewingDistance>("3H"), ViewingDistance::VD3_0H);
    EXPECT_FALSE(fromRawValue<ViewingDistance>("3.0H"));
    EXPECT_FALSE(fromRawValue<ViewingDistance>("3"));
    // Raw display resolutions use a lower-case "x", as the size loop below also requires.
    EXPECT_FALSE(fromRawValue<DisplayResolution>("1920X1080"));
    EXPECT_EQ(fromRawValue<Bitdepth>("8"), Bitdepth::BD8);
    for (const char* text : {"08", " 8", "8bit", ""}) EXPECT_FALSE(fromRawValue<Bitdepth>(text)) << text;
    EXPECT_EQ(fromRawValue<ChromaSubsampling>("420"), ChromaSubsampling::YUV420);
    EXPECT_FALSE(fromRawValue<ChromaSubsampling>("4:2:0"));
    // The raw value of the PQ case is the long standard name. The short enumerator name "PQ" is
    // refused, as is the lower-cased form.
    EXPECT_EQ(fromRawValue<TransferCharacteristics>("SMPTE_ST_2084_PQ"), TransferCharacteristics::PQ);
    EXPECT_FALSE(fromRawValue<TransferCharacteristics>("smpte_st_2084_pq"));
    EXPECT_FALSE(fromRawValue<TransferCharacteristics>("PQ"));
    EXPECT_FALSE(fromRawValue<Projection>("Half Equirectangular"));
    EXPECT_FALSE(fromRawValue<FramePacking>("Side By Side"));
    EXPECT_EQ(fromRawValue<ViewportLocation>("Front"), ViewportLocation::front);
    EXPECT_FALSE(fromRawValue<ViewportLocation>("front"));
}

// allCases yields the cases in declaration order. displayName gives human text such as "Worst
// 90%", and value maps a viewing distance to its multiple of the height.
TEST(RawValueEnum, CaseOrderAndDerivedValues) {
    const auto pooling = allCases<PoolingAlgorithm>();
    EXPECT_EQ(std::vector<PoolingAlgorithm>(pooling.begin(), pooling.end()),
              (std::vector<PoolingAlgorithm>{PoolingAlgorithm::arithmeticMean, PoolingAlgorithm::harmonicMean,
                                             PoolingAlgorithm::worst10, PoolingAlgorithm::worst90,
                                             PoolingAlgorithm::best10, PoolingAlgorithm::best90}));
    EXPECT_EQ(displayName(PoolingAlgorithm::worst90), "Worst 90%");
    EXPECT_EQ(displayName(Projection::half_equirectangular), "Half Equirectangular");
    EXPECT_EQ(displayName(FramePacking::overUnder), "Over Under");
    EXPECT_EQ(value(ViewingDistance::VD1_5H), 1.5);
    EXPECT_EQ(value(ViewingDistance::VD3_0H), 3.0);
    EXPECT_EQ(value(ViewingDistance::VD6_0H), 6.0);
    EXPECT_EQ(value(RectilinearViewingDistance::VD1_5H), 1.5);
    EXPECT_EQ(value(RectilinearViewingDistance::VD2_5H), 2.5);
    // Each display resolution's raw value must equal its size written as "<width>x<height>".
    // Portrait6K, for example, must read "3384x6016", taller than it is wide.
    for (DisplayResolution resolution : allCases<DisplayResolution>()) {
        const DisplaySize s = size(resolution);
        EXPECT_EQ(std::to_string(s.width) + "x" + std::to_string(s.height), rawValue(resolution));
    }
    EXPECT_EQ(size(DisplayResolution::Portrait6K).width, 3384);
    EXPECT_EQ(size(DisplayResolution::Portrait6K).height, 6016);
}

// The viewport lists are raw names in case order. The half-equirectangular list is the same
// without "Back".
TEST(RawValueEnum, ViewportListsAndSpatialDefaults) {
    EXPECT_EQ(equirectangularViewportLocations(),
              (std::vector<std::string>{"Front", "Left", "Right", "Up", "Down", "Back"}));
    EXPECT_EQ(halfEquirectangularViewportLocations(),
              (std::vector<std::string>{"Front", "Left", "Right", "Up", "Down"}));
    // Equal addresses show that each call returns a reference to one stored list rather than
    // building a new one.
    EXPECT_EQ(&equirectangularViewportLocations(), &equirectangularViewportLocations());
    // Every listed name must parse back into a ViewportLocation.
    for (const auto& name : equirectangularViewportLocations()) EXPECT_TRUE(fromRawValue<ViewportLocation>(name));
    // A default-constructed settings object has 6-second segments, arithmetic-mean pooling,
    // viewing distance 3.0, mov_mov mode and rectilinear projection. It has no analysis width and
    // no viewport config.
    const SpatialAnalysisSettings settings;
    EXPECT_EQ(settings.segmentDuration, 6.0);
    EXPECT_EQ(settings.temporalPoolingAlgorithm, PoolingAlgorithm::arithmeticMean);
    EXPECT_EQ(settings.viewingDistance, 3.0);
    EXPECT_FALSE(settings.analysisWidth);
    EXPECT_EQ(settings.analysisMode, AnalysisMode::mov_mov);
    EXPECT_EQ(settings.projection, Projection::rectilinear);
    EXPECT_FALSE(settings.viewportConfig);
}
