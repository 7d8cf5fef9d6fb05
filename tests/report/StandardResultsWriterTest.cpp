/*
 * Tests the standard results writer and its helpers: score and decimal text, byte-exact CSV and
 * JSON documents, the per-segment summary, and the frame ranges written for test and reference.
 * The file tests replace an existing file and normalise the typed path. Failures must quote the
 * path as typed, both in a thrown VQError and in exactly one logged error. Unusual file names and
 * non-finite scores must break neither format.
 */
#include "report/StandardResultsWriter.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "base/Logger.h"
#include "base/VQError.h"
#include "report/NumberText.h"
#include "report/ResultsReader.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/TestSupport.h"

using namespace reportfixtures;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

std::string expected(const std::string& name) {
    return readFile(fs::path(ZELM_TEST_SOURCE_DIR) / "report" / "expected" / name);
}

// Collects the logger's lines for the life of the object.
class LogCapture {
public:
    // The sink lambda captures this, so the destructor must clear it; a sink left installed would
    // write into a destroyed vector on the next logged error. Only Error-level lines are kept.
    LogCapture() {
        logger().setSink([this](LogLevel level, const std::string& line) {
            if (level == LogLevel::Error) errors.push_back(line);
        });
    }
    ~LogCapture() { logger().setSink(nullptr); }
    std::vector<std::string> errors;
};

// Returns the VQError message, or a fixed marker when nothing is thrown, so EXPECT_EQ shows a
// readable mismatch. Other exception types pass through.
std::string thrownMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const VQError& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST(ScoreText, FollowsEachMetricsPrecision) {
    EXPECT_EQ(scoreText(4.5678, 2), "4.57");
    EXPECT_EQ(scoreText(0.00012345, 6), "0.000123");
    // Rounding follows the precision, so a value below half a unit in the last place prints as all
    // zeros.
    EXPECT_EQ(scoreText(0.0000004, 6), "0.000000");
    EXPECT_EQ(scoreText(5.0, 2), "5.00");
    // decimalNumberText drops trailing zeros and a bare decimal point, and turns negative zero
    // into 0. An integer string passes unchanged.
    EXPECT_EQ(decimalNumberText("4.50"), "4.5");
    EXPECT_EQ(decimalNumberText("100.00"), "100");
    EXPECT_EQ(decimalNumberText("0.000000"), "0");
    EXPECT_EQ(decimalNumberText("-0.00"), "0");
    EXPECT_EQ(decimalNumberText("120"), "120");
}

struct GoldenCase {
    const char* name;
    StandardResults (*make)();
    ResultFormat format;
    const char* expectedFile;
};

void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.name; }

class ResultsDocument : public testing::TestWithParam<GoldenCase> {};

// Only the file is compared here; the summary has its own test.
TEST_P(ResultsDocument, IsWrittenByteForByte) {
    const GoldenCase& golden = GetParam();
    TempDir dir;
    const std::string path = (dir / "results.out").string();
    std::ostringstream summary;
    writeResults(golden.make(), path, golden.format, summary);
    EXPECT_EQ(readFile(path), expected(golden.expectedFile));
}

INSTANTIATE_TEST_SUITE_P(Formats, ResultsDocument,
                         testing::Values(GoldenCase{"ZelmPsnrCsv", zelmPsnrResults, ResultFormat::CSV, "zelm_psnr.csv"},
                                         GoldenCase{"ZelmPsnrJson", zelmPsnrResults, ResultFormat::JSON, "zelm_psnr.json"},
                                         GoldenCase{"PsnrMseCsv", psnrMseResults, ResultFormat::CSV, "psnr_mse.csv"},
                                         GoldenCase{"PsnrMseJson", psnrMseResults, ResultFormat::JSON, "psnr_mse.json"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SegmentSummary, ListsEverySegmentAfterAnEmptyLine) {
    std::ostringstream out;
    TempDir dir;
    writeResults(zelmPsnrResults(), (dir / "r.csv").string(), ResultFormat::CSV, out);
    // Each segment line lists every metric in order, joined by a comma and a space, after a
    // leading empty line.
    EXPECT_EQ(out.str(),
              "\nSegment[0]: ZELM: 4.78, PSNR: 70.53\nSegment[1]: ZELM: 2.00, PSNR: 29.10\n"
              "Segment[2]: ZELM: 2.50, PSNR: 35.50\n");

    StandardResults single = psnrMseResults();
    single.scores.metrics.pop_back();
    EXPECT_EQ(segmentSummary(single.scores), "\nSegment[0]: PSNR: 72.56\nSegment[1]: PSNR: 40.00\n");
    // The summary follows numSegments rather than the score vectors: with zero it holds only the
    // leading newline.
    single.scores.numSegments = 0;
    EXPECT_EQ(segmentSummary(single.scores), "\n");
}

TEST(WrittenFrameRange, ClampsBothRangesToTheAnalysedFrames) {
    struct Case {
        std::optional<uint64_t> testStart, testEnd, referenceStart, referenceEnd;
        int64_t frames;
        WrittenFrameRange expected;
    };
    // Absent starts become 0. An absent end becomes its start plus the written count minus one,
    // where the count is the analysed frames cut to any typed span. In the fourth case 300 frames
    // meet a reference typed 0 to 99, so 100 are written and the test range also ends at 99. The
    // last case keeps typed ends near UINT64_MAX without wrapping.
    const Case cases[] = {
        {{}, {}, {}, {}, 300, {0, 299, 0, 299}},
        {10, 109, {}, {}, 100, {10, 109, 0, 99}},
        {0, {}, 0, 99, 100, {0, 99, 0, 99}},
        {0, {}, 0, 99, 300, {0, 99, 0, 99}},
        {11, {}, 21, {}, 50, {11, 60, 21, 70}},  // typed values, not the lowered ones
        {5, 5, {}, {}, 1, {5, 5, 0, 0}},
        {UINT64_MAX - 1, UINT64_MAX, {}, {}, 2, {UINT64_MAX - 1, UINT64_MAX, 0, 1}},
    };
    for (const Case& c : cases) {
        StandardResults results = zelmPsnrResults();
        results.testStartFrame = c.testStart;
        results.testEndFrame = c.testEnd;
        results.referenceStartFrame = c.referenceStart;
        results.referenceEndFrame = c.referenceEnd;
        results.scores.numFrames = c.frames;
        const WrittenFrameRange range = writtenFrameRange(results);
        EXPECT_EQ(range.testStart, c.expected.testStart);
        EXPECT_EQ(range.testEnd, c.expected.testEnd);
        EXPECT_EQ(range.referenceStart, c.expected.referenceStart);
        EXPECT_EQ(range.referenceEnd, c.expected.referenceEnd);
    }
}

TEST(ResultsFile, ReplacesAnExistingFileAndFollowsTheStandardisedPath) {
    TempDir dir;
    fs::create_directories(dir / "out");
    const std::string target = (dir / "out" / "r.csv").string();
    // A large existing file must be cut to the new length, so no tail of x characters may follow
    // the document.
    writeFile(target, std::string(100000, 'x'));
    std::ostringstream summary;
    // A dot segment, a doubled separator and a trailing slash must all resolve, so the write still
    // lands on out/r.csv.
    const std::string typed = (dir / "out").string() + "/./" + "/r.csv/";
    writeResults(zelmPsnrResults(), typed, ResultFormat::CSV, summary);
    EXPECT_EQ(readFile(target), expected("zelm_psnr.csv"));
}

TEST(ResultsFile, FailuresNameThePathAsTypedAndPrintNoSummary) {
    TempDir dir;
    fs::create_directories(dir / "folder.csv");
    struct Case {
        std::string path;
        std::string message;
    };
    // The '..' stays in the expected message, so failures quote the path as given, not a resolved
    // one.
    const std::string missing = (dir / "missing" / ".." / "missing" / "r.csv").string();
    const Case cases[] = {
        {missing, "Failed to create results file: " + missing + " (No such file or directory)"},
        {(dir / "folder.csv").string(),
         "Failed to create results file: " + (dir / "folder.csv").string() + " (Is a directory)"},
        // A full device accepts the open and refuses the write: the failure must not pass as success.
        {"/dev/full", "Failed to write results file: /dev/full (No space left on device)"},
    };
    for (const Case& c : cases) {
        for (ResultFormat format : {ResultFormat::CSV, ResultFormat::JSON}) {
            LogCapture log;
            std::ostringstream summary;
            // Each failure must throw, leave the summary empty and log exactly one error holding
            // the same message, in both formats.
            EXPECT_EQ(thrownMessage([&] { writeResults(zelmPsnrResults(), c.path, format, summary); }), c.message);
            EXPECT_EQ(summary.str(), "");
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_NE(log.errors[0].find(c.message), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(ResultsFile, FileNamesNeverBreakCsvLines) {
    StandardResults results = zelmPsnrResults();
    results.testFile = "evil\nFrame Index,ZELM\r\n0,9.99.mov";
    results.referenceFile = "caf\xC3\xA9\xFF.mov";
    std::string csv = standardResultsCsv(results);
    // A line with a comma or a double quote is one quoted CSV field.
    EXPECT_NE(csv.find("\n\"Test file: evil\\nFrame Index,ZELM\\r\\n0,9.99.mov\"\n"), std::string::npos) << csv;
    // No raw carriage return is left anywhere in the document.
    EXPECT_EQ(csv.find('\r'), std::string::npos);
    results.testFile = "a,\"b.mov";
    csv = standardResultsCsv(results);
    EXPECT_NE(csv.find("\n\"Test file: a,\"\"b.mov\"\nReference file: caf"), std::string::npos) << csv;
    // The results reader still reads the tables back.
    TempDir dir;
    writeFile(dir / "r.csv", csv);
    // Reading the document back yields the frame count, so the quoted name lines do not disturb
    // the reader's table parsing.
    EXPECT_EQ(readResults((dir / "r.csv").string()).numFrames, results.scores.numFrames);
    results.testFile = "evil\nFrame Index,ZELM\r\n0,9.99.mov";
    const std::string json = standardResultsJson(results);
    EXPECT_NE(json.find("\"test\" : \"evil\\nFrame Index,ZELM\\r\\n0,9.99.mov\""), std::string::npos);
    // Valid UTF-8 stays as it is; a byte that is not UTF-8 cannot make the document invalid.
    EXPECT_NE(json.find("\"reference\" : \"caf\xC3\xA9\xEF\xBF\xBD.mov\""), std::string::npos);
    EXPECT_NE(json.find("\"tool\" : \"Fidelane (ZELM) - CLI\""), std::string::npos);
}

TEST(ResultsFile, ScoresThatAreNotFiniteStayReadable) {
    StandardResults results = zelmPsnrResults();
    results.scores.metrics[0].frameScores[1] = std::nan("");
    results.scores.metrics[1].frameScores[2] = std::numeric_limits<double>::infinity();
    const std::string csv = standardResultsCsv(results);
    // CSV keeps nan and inf readable, while JSON writes null for both. Integral values in JSON
    // lose their decimals, as with 3 and 100.
    EXPECT_NE(csv.find("\n1,nan,100.00\n2,3.00,inf\n"), std::string::npos);
    const std::string json = standardResultsJson(results);
    EXPECT_NE(json.find("\"ZELM\" : [\n      4.57,\n      null,\n      3,"), std::string::npos);
    EXPECT_NE(json.find("      100,\n      null,\n      20,"), std::string::npos);
}
