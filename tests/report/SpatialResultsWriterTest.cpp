/*
 * Tests the spatial results writer. Parameterised golden cases write three spatial fixtures as CSV
 * and as JSON into a temporary folder. Each written file is compared byte for byte with a stored
 * expected document, and the per-segment summary sent to the stream is checked too. Other tests
 * call spatialResultsCsv and spatialResultsJson directly. They check the input-file lines and keys
 * each analysis mode emits, how file names and non-finite scores are escaped, and that a failed
 * write throws VQError and leaves neither a file nor a summary.
 */
#include "report/SpatialResultsWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/TestSupport.h"

using namespace reportfixtures;
using testsupport::readFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Loads a stored expected document from report/expected below ZELM_TEST_SOURCE_DIR; the golden
// test fails on any byte that differs from the written file.
std::string expected(const std::string& name) {
    return readFile(fs::path(ZELM_TEST_SOURCE_DIR) / "report" / "expected" / name);
}

struct GoldenCase {
    const char* name;
    SpatialResults (*make)();
    ResultFormat format;
    const char* expectedFile;
};

// gtest finds this overload through argument-dependent lookup, so a failing case prints its name
// instead of the raw bytes of the struct.
void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.name; }

class SpatialResultsDocument : public testing::TestWithParam<GoldenCase> {};

}  // namespace

TEST_P(SpatialResultsDocument, IsWrittenByteForByte) {
    const GoldenCase& golden = GetParam();
    TempDir dir;
    const std::string path = (dir / "results.out").string();
    std::ostringstream summary;
    writeSpatialResults(golden.make(), path, golden.format, summary);
    EXPECT_EQ(readFile(path), expected(golden.expectedFile));
    // All three fixtures carry the same segment scores, so this one expected summary serves all
    // six cases in either format. It opens with an empty line.
    EXPECT_EQ(summary.str(), "\nSegment[0]: ZELM: 4.78\nSegment[1]: ZELM: 2.00\nSegment[2]: ZELM: 2.50\n");
}

// Three fixtures times two formats. The lambda names each instance after GoldenCase::name, so
// those names must stay unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, SpatialResultsDocument,
    testing::Values(
        GoldenCase{"SplitRectilinearCsv", splitRectilinearResults, ResultFormat::CSV, "spatial_split.csv"},
        GoldenCase{"SplitRectilinearJson", splitRectilinearResults, ResultFormat::JSON, "spatial_split.json"},
        GoldenCase{"PackedEquirectCsv", packedEquirectangularResults, ResultFormat::CSV, "spatial_sbs_equirect.csv"},
        GoldenCase{"PackedEquirectJson", packedEquirectangularResults, ResultFormat::JSON,
                   "spatial_sbs_equirect.json"},
        GoldenCase{"PackedHalfEquirectCsv", packedHalfEquirectangularResults, ResultFormat::CSV,
                   "spatial_sbs_half_equirect.csv"},
        GoldenCase{"PackedHalfEquirectJson", packedHalfEquirectangularResults, ResultFormat::JSON,
                   "spatial_sbs_half_equirect.json"}),
    [](const auto& param) { return std::string(param.param.name); });

// The file lines and keys that name the inputs follow the analysis mode alone.
TEST(SpatialResultsFile, NamesTheInputsByAnalysisMode) {
    // The mode under test, the exact CSV lines that must sit between the version line and the
    // segment duration line, and the only input keys the JSON may hold.
    struct Case {
        AnalysisMode mode;
        std::string csvLines;
        std::vector<std::string> keys;
    };
    const std::string one = "Test file: T\nReference file: R\n";
    const std::string splitReference = "Test file: T\nReference file (left): R\nReference file (right): RR\n";
    const Case cases[] = {
        {AnalysisMode::mvhevc_sbs, one, {"test", "reference"}},
        {AnalysisMode::mvhevc_mvhevc, one, {"test", "reference"}},
        {AnalysisMode::sbs_sbs, one, {"test", "reference"}},
        {AnalysisMode::mov_mov, one, {"test", "reference"}},
        {AnalysisMode::mvhevc_mov, splitReference, {"test", "reference_left", "reference_right"}},
        {AnalysisMode::sbs_mov, splitReference, {"test", "reference_left", "reference_right"}},
        {AnalysisMode::mov_x4,
         "Test file (left): T\nTest file (right): TT\nReference file (left): R\nReference file (right): RR\n",
         {"test_left", "test_right", "reference_left", "reference_right"}},
    };
    const std::vector<std::string> allKeys{"test",      "reference",      "test_left",
                                           "test_right", "reference_left", "reference_right"};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SpatialResults results = spatialBaseResults();
        // All four names get distinct values so the output shows which fields a mode reads:
        // mov_mov prints only T and R although RR is set as well.
        results.testFile = "T";
        results.rightTestFile = "TT";
        results.referenceFile = "R";
        results.rightReferenceFile = "RR";
        results.analysisSettings.analysisMode = c.mode;
        const std::string csv = spatialResultsCsv(results);
        // Searching for the whole run from the version line to the segment duration label makes
        // extra, missing or reordered input lines fail.
        EXPECT_NE(csv.find("Version: 2.0.0\n" + c.csvLines + "Segment Duration: "), std::string::npos) << csv;
        const std::string json = spatialResultsJson(results);
        // Every possible key is checked both ways, so a mode that writes an extra key fails just
        // as one that drops a key.
        for (const std::string& key : allKeys) {
            const bool wanted = std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
            // The key is sought in the writer's spaced form, with a space on each side of the
            // colon.
            EXPECT_EQ(json.find("\"" + key + "\" : ") != std::string::npos, wanted) << key;
        }
    }
}

TEST(SpatialResultsFile, KeepsTheStandardWritersSoundForms) {
    SpatialResults results = splitRectilinearResults();
    // The name holds a newline, a carriage return and a table-like line. It must stay inside one
    // quoted CSV field, with the breaks written as backslash escapes, under the split mode's
    // left-test label.
    results.testFile = "evil\nFrame Index,ZELM\r\n0,9.99.mov";
    // NaN and negative infinity are written as nan and -inf in CSV but as null in JSON, which has
    // no literal for them.
    results.scores.metrics[0].frameScores[1] = std::nan("");
    results.scores.metrics[0].frameScores[2] = -std::numeric_limits<double>::infinity();
    const std::string csv = spatialResultsCsv(results);
    EXPECT_NE(csv.find("\n\"Test file (left): evil\\nFrame Index,ZELM\\r\\n0,9.99.mov\"\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n1,nan\n2,-inf\n"), std::string::npos);
    const std::string json = spatialResultsJson(results);
    EXPECT_NE(json.find("\"ZELM\" : [\n      4.57,\n      null,\n      null,\n      1,"), std::string::npos) << json;

    // No frames: nothing to state, and the failure leaves neither a file nor a summary.
    results.scores.numFrames = 0;
    TempDir dir;
    std::ostringstream summary;
    EXPECT_THROW(writeSpatialResults(results, (dir / "r.csv").string(), ResultFormat::CSV, summary), VQError);
    EXPECT_EQ(summary.str(), "");
    EXPECT_FALSE(fs::exists(dir / "r.csv"));

    // The same file writer as the standard results: its failures name the path as typed.
    const std::string missing = (dir / "missing" / "r.json").string();
    try {
        writeSpatialResults(splitRectilinearResults(), missing, ResultFormat::JSON, summary);
        ADD_FAILURE() << "nothing thrown";
    } catch (const VQError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to create results file: " + missing + " (No such file or directory)");
    }
    // The stream reused from the CSV failure is still empty, so the failed JSON write added
    // nothing either.
    EXPECT_EQ(summary.str(), "");
}
