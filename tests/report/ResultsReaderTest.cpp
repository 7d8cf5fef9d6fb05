/*
 * Tests readResults on CSV files in three ways: it reads back what writeResults produced from both
 * standard fixtures, it refuses malformed or non-CSV input with exact messages, and it starts its
 * lists afresh on a repeated title row. Each test works inside a TempDir. Hand-written cases go
 * through writeFile and then readError, so every outcome can be compared as a string. kHeader
 * supplies the title, version, file and segment-duration lines that most hand-written cases need
 * before their tables.
 */
#include "report/ResultsReader.h"

#include <sstream>

#include <gtest/gtest.h>

#include "base/VQError.h"
#include "report/NumberText.h"
#include "report/StandardResultsWriter.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/TestSupport.h"

using namespace reportfixtures;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Turns a thrown VQError into its message and a successful read into a fixed text, so a case that
// wrongly parses fails the comparison instead of escaping the test.
std::string readError(const std::string& path) {
    try {
        readResults(path);
    } catch (const VQError& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

const char* kHeader =
    "Fidelane (ZELM) - CLI\nVersion: 2.0.0\nTest file: t.mp4\nReference file: r.mp4\nSegment Duration: 6.0\n";

}  // namespace

TEST(ResultsReader, ReadsBackWhatTheWriterWrote) {
    TempDir dir;
    // Both fixtures use the same file name inside one TempDir, and each is written and read before
    // the next.
    for (StandardResults results : {zelmPsnrResults(), psnrMseResults()}) {
        const std::string path = (dir / "r.csv").string();
        std::ostringstream summary;
        writeResults(results, path, ResultFormat::CSV, summary);
        const ScoreTables tables = readResults(path);
        EXPECT_EQ(tables.numFrames, results.scores.numFrames);
        EXPECT_EQ(tables.numSegments, results.scores.numSegments);
        ASSERT_EQ(tables.metrics.size(), results.scores.metrics.size());
        for (size_t m = 0; m < tables.metrics.size(); ++m) {
            const MetricScores& read = tables.metrics[m];
            const MetricScores& written = results.scores.metrics[m];
            EXPECT_EQ(read.metric, written.metric);
            EXPECT_EQ(read.precision, written.precision);
            for (size_t i = 0; i < written.frameScores.size(); ++i) {
                // The expected value is the writer's own rounded text parsed back with stod, so
                // the reader must reproduce the writer's rounding at the metric's precision
                // exactly, not the raw fixture double.
                EXPECT_EQ(read.frameScores[i], std::stod(scoreText(written.frameScores[i], written.precision)));
            }
            for (size_t j = 0; j < written.segmentScores.size(); ++j) {
                EXPECT_EQ(read.segmentScores[j], std::stod(scoreText(written.segmentScores[j], written.precision)));
            }
        }
    }
}

TEST(ResultsReader, RefusesWhatItCannotRead) {
    TempDir dir;
    const std::string header = kHeader;
    struct Case {
        const char* name;
        std::string contents;
        std::string message;
    };
    std::ostringstream summary;
    // A real JSON results file, written only so that the CSV reader can be shown refusing it at
    // the end.
    writeResults(zelmPsnrResults(), (dir / "r.json").string(), ResultFormat::JSON, summary);
    // Each case pairs file contents with the exact message expected, and its name is streamed into
    // any failure. Several cases are whole tables that differ from a readable file only in one
    // detail, such as CRLF endings, a leading blank or a short column.
    const Case cases[] = {
        {"crlf", "Fidelane (ZELM) - CLI\r\nTest file: t\r\nReference file: r\r\nFrame Index,ZELM\r\n0,1.00\r\n"
                 "Segment Index,ZELM\r\n0,1.00\r\n",
         "Unrecognized format"},
        {"small letters", header + "Frame Index,zelm\n0,1.00\n", "Unrecognized metric name"},
        {"no metric", header + "Frame Index,ZELM,SSIM\n0,1.00,2.00\n", "Unrecognized metric name"},
        {"empty test name", "Test file:\nReference file: r\n", "Failed to parse test file name"},
        {"empty reference name", "Test file: t\nReference file:\n", "Failed to parse reference file name"},
        {"no segment table", header + "Frame Index,ZELM\n0,1.00\n", "Unrecognized format"},
        {"no test line",
         "Reference file: r\nFrame Index,ZELM\n0,1.00\nSegment Index,ZELM\n0,1.00\n", "Unrecognized format"},
        {"value not a number", header + "Frame Index,ZELM\n0,abc\nSegment Index,ZELM\n0,1.00\n",
         "Unrecognized format"},
        {"leading blank", header + "Frame Index,ZELM\n0, 1.00\nSegment Index,ZELM\n0,1.00\n", "Unrecognized format"},
        {"too many values", header + "Frame Index,ZELM\n0,1.00,2.00\nSegment Index,ZELM\n0,1.00\n",
         "Unrecognized format"},
        {"short column", header + "Frame Index,ZELM,PSNR\n0,1.00,30.00\n1,2.00\nSegment Index,ZELM,PSNR\n0,1.5,30\n",
         "Unrecognized format"},
        {"tables of other metrics", header + "Frame Index,ZELM\n0,1.00\nSegment Index,PSNR\n0,30.00\n",
         "Unrecognized format"},
    };
    // Every case rewrites the same path, so each read sees only that case's contents.
    for (const Case& c : cases) {
        const std::string path = (dir / "case.csv").string();
        writeFile(path, c.contents);
        EXPECT_EQ(readError(path), c.message) << c.name;
    }
    EXPECT_EQ(readError((dir / "r.json").string()), "Unrecognized format");
    const std::string missing = (dir / "none.csv").string();
    // A path that does not exist and a path that is a directory give two different messages.
    EXPECT_EQ(readError(missing), "Results File " + missing + " does not exist");
    EXPECT_EQ(readError(dir.path().string()), "Can not read file: " + dir.path().string());
}

TEST(ResultsReader, ASecondTitleRowStartsItsListsAfresh) {
    TempDir dir;
    const std::string path = (dir / "r.csv").string();
    // The first frame table holds two rows and is followed by a blank line and a second Frame
    // Index title. The expectations below show that the reader drops those rows: one metric, one
    // frame and one segment remain.
    writeFile(path, std::string(kHeader) +
                        "Frame Index,ZELM\n0,1.00\n1,2.00\n\nFrame Index,ZELM\n0,3.00\nSegment Index,ZELM\n0,3.00\n");
    const ScoreTables tables = readResults(path);
    ASSERT_EQ(tables.metrics.size(), 1u);
    EXPECT_EQ(tables.numFrames, 1);
    EXPECT_EQ(tables.metrics[0].frameScores, std::vector<double>{3.0});
    EXPECT_EQ(tables.metrics[0].segmentScores, std::vector<double>{3.0});
}
