/*
 * Checks the set-up scripts against the host they run on. The first test points apt, through an
 * APT_CONFIG file, at sources written into a temporary directory, runs debian_archive_address from
 * scripts/trixie-sources.sh, and checks what it prints or how it fails; its suites follow the
 * host's own release codename. The second lists the tracked shell and CI scripts with git and
 * searches each for a URL.
 */
#include <filesystem>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Parent of ZELM_TEST_SOURCE_DIR; the script paths and the git listing are taken relative to it.
const fs::path kRepository = fs::path(ZELM_TEST_SOURCE_DIR).parent_path();

std::string releaseCodename() {
    const auto result = testsupport::runCommand({"sh", "-c", ". /etc/os-release && echo \"$VERSION_CODENAME\""});
    std::string codename = result.out;
    while (!codename.empty() && codename.back() == '\n') codename.pop_back();
    return codename;
}

// The archive address the set-up scripts take from apt's sources as apt reads them from `dir`.
testsupport::CommandResult archiveAddress(const TempDir& dir) {
    // Points apt's source list, source parts and list state into dir, so that only the test's
    // sources are read and none of the host's.
    testsupport::writeFile(dir / "apt.conf", "Dir::Etc::sourcelist \"" + (dir / "sources.list").string() +
                                                 "\";\nDir::Etc::sourceparts \"" + (dir / "sources.list.d").string() +
                                                 "\";\nDir::State::lists \"" + (dir / "lists").string() + "\";\n");
    fs::create_directories(dir / "sources.list.d");
    fs::create_directories(dir / "lists");
    // With bash -c the next argument becomes $0, so the script path reaches the sourced command as
    // its own argument and needs no quoting.
    return testsupport::runCommand(
        {"bash", "-c", ". \"$0\" && debian_archive_address", (kRepository / "scripts/trixie-sources.sh").string()},
        {"APT_CONFIG=" + (dir / "apt.conf").string()});
}

}  // namespace

// A machine that reaches Debian through its own mirror or proxy names it in its sources: the
// Debian 13 source entry must use the same address, from either way of writing the sources.
TEST(SetupScripts, TheArchiveAddressIsTheMachinesOwnDebianEntry) {
    const std::string codename = releaseCodename();
    ASSERT_FALSE(codename.empty());
    struct Case {
        const char* name;
        std::string listFile;   // one-line sources.list
        std::string partFile;   // a deb822 file in sources.list.d
        std::string address;    // empty: no address, the script fails
    };
    const std::string deb822Other = "Types: deb\nURIs: http://other.invalid/apt\nSuites: nodistro\nComponents: main\n\n";
    // Expected addresses end in a slash and keep a port even when the entry has no slash; in the
    // first case both the security entry and the other vendor's entry must be passed over.
    const Case cases[] = {
        {"deb822 mirror beside another vendor's entry", "",
         deb822Other + "Types: deb\nURIs: http://mirror.invalid/debian\nSuites: " + codename + " " + codename +
             "-updates\nComponents: main contrib\n\nTypes: deb\nURIs: http://mirror.invalid/debian-security\nSuites: " +
             codename + "-security\nComponents: main\n",
         "http://mirror.invalid/debian/"},
        {"one-line entry with options behind a comment",
         "# deb http://commented.invalid/debian " + codename + " main\ndeb [arch=amd64] http://proxy.invalid:3142/debian " +
             codename + " main non-free-firmware\n",
         "", "http://proxy.invalid:3142/debian/"},
        {"a disabled deb822 entry is not taken", "",
         "Enabled: no\nTypes: deb\nURIs: http://disabled.invalid/debian\nSuites: " + codename +
             "\nComponents: main\n\nTypes: deb\nURIs: http://mirror.invalid/debian\nSuites: " + codename +
             "\nComponents: main\n",
         "http://mirror.invalid/debian/"},
        {"no Debian entry", "", deb822Other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::writeFile(dir / "sources.list", c.listFile);
        fs::create_directories(dir / "sources.list.d");
        if (!c.partFile.empty()) testsupport::writeFile(dir / "sources.list.d/debian.sources", c.partFile);
        const auto result = archiveAddress(dir);
        if (c.address.empty()) {
            EXPECT_NE(result.exitStatus, 0);
            EXPECT_NE(result.err.find("no entry for Debian " + codename), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.out, c.address + "\n");
        }
    }
}

// apt and npm take their addresses from the machine's configuration: no set-up or CI script
// names one.
TEST(SetupScripts, NoScriptNamesANetworkAddress) {
    const auto listed = testsupport::runCommand({"git", "-C", kRepository.string(), "ls-files", "*.sh", ".ci/run"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    std::vector<fs::path> scripts;
    std::istringstream names(listed.out);
    for (std::string name; std::getline(names, name);) scripts.push_back(kRepository / name);
    // More than three scripts must be listed, so a listing that matches nothing cannot pass by
    // scanning none.
    ASSERT_GT(scripts.size(), 3u);
    const std::regex address(R"([a-z][a-z0-9+.-]*://[^\s'"]+)");
    for (const fs::path& script : scripts) {
        const std::string text = testsupport::readFile(script);
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, address)) << script << " names " << found.str();
    }
}
