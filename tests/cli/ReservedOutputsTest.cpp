// Default results names: taken names are kept, each run gets its own, unwritten names go.
#include "cli/ReservedOutputs.h"

#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace testsupport;
namespace fs = std::filesystem;

// Reserving with a report checks both names at each suffix. The bare stem is skipped because its
// ".csv" exists, and "_2" is skipped because its ".html" exists, which leaves "_3". Reserving
// creates the files on disk.
TEST(ReservedOutputs, ATakenResultsOrReportNameMovesBothToTheNextSuffix) {
    TempDir dir;
    const std::string stem = (dir / "ZELM_results_X").string();
    writeFile(stem + ".csv", "earlier");
    writeFile(stem + "_2.html", "earlier report");
    {
        ReservedOutputs reserved;
        EXPECT_EQ(reserved.reserve(stem, ResultFormat::CSV, true), stem + "_3.csv");
        EXPECT_TRUE(fs::exists(stem + "_3.html"));
        EXPECT_FALSE(fs::exists(stem + "_2.csv"));
        ReservedOutputs withoutReport;
        // Without a report only the ".csv" name matters, so "_2" is free for this second
        // reservation.
        EXPECT_EQ(withoutReport.reserve(stem, ResultFormat::CSV, false), stem + "_2.csv");
        writeFile(stem + "_2.csv", "written");
        // keep marks a written name so that it survives when its ReservedOutputs is destroyed at
        // the end of the scope.
        withoutReport.keep(stem + "_2.csv");
    }
    // The names that were written stay, the others are gone.
    EXPECT_EQ(readFile(stem + ".csv"), "earlier");
    // Files that existed before reserving are never touched. Of the reserved names, only the kept
    // one remains.
    EXPECT_EQ(readFile(stem + "_2.csv"), "written");
    EXPECT_EQ(readFile(stem + "_2.html"), "earlier report");
    EXPECT_FALSE(fs::exists(stem + "_3.csv"));
    EXPECT_FALSE(fs::exists(stem + "_3.html"));
}

// Eight reservations of one stem run in parallel. They must end on eight distinct names, each with
// its report created beside it.
TEST(ReservedOutputs, RunsFinishingTogetherEachGetTheirOwnName) {
    TempDir dir;
    const std::string stem = (dir / "ZELM_results_Y").string();
    constexpr int kRuns = 8;
    std::vector<std::unique_ptr<ReservedOutputs>> runs;
    std::vector<std::string> names(kRuns);
    for (int i = 0; i < kRuns; ++i) runs.push_back(std::make_unique<ReservedOutputs>());
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        // Each thread writes only its own slot of names, so the vector needs no locking.
        threads.emplace_back([&, i] { names[static_cast<size_t>(i)] = runs[static_cast<size_t>(i)]->reserve(stem, ResultFormat::JSON, true); });
    }
    for (std::thread& thread : threads) thread.join();
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kRuns));
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::exists(name)) << name;
        // Dropping the four letters "json" from the end and appending "html" gives the report name
        // for the same suffix.
        EXPECT_TRUE(fs::exists(name.substr(0, name.size() - 4) + "html")) << name;
    }
}
