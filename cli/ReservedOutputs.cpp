/*
 * Reserves the default results name, and the report name beside it, by creating each file empty
 * with O_EXCL, so runs started together never pick the same name. Each created name is registered
 * for removal on interruption and recorded in reserved_. The destructor unlinks every name still
 * recorded, and keep takes a name off that list once its content is in place.
 */
#include "cli/ReservedOutputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/InterruptCleanup.h"
#include "cli/RunUtilities.h"
#include "report/VisualizationReport.h"

namespace {

enum class Claim { made, taken, failed };

// Made under the interruption's hold and registered with it in one step, so that an
// interrupted run never leaves an empty name behind.
Claim claim(const std::string& path) {
    const auto held = holdInterruption();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    // EEXIST means the name is already held, so reserve tries the next suffix; any other errno is
    // a failure whose reason the later write reports.
    if (fd < 0) return errno == EEXIST ? Claim::taken : Claim::failed;
    ::close(fd);
    removeOnInterrupt(path);
    return Claim::made;
}

void release(const std::string& path) {
    const auto held = holdInterruption();
    ::unlink(path.c_str());
    keepOnInterrupt(path);
}

}  // namespace

ReservedOutputs::~ReservedOutputs() {
    for (const std::string& path : reserved_) release(path);
}

std::string ReservedOutputs::reserve(const std::string& stem, ResultFormat format, bool writesReport) {
    std::string extension(1, '.');
    extension += resultsExtension(format);
    for (int n = 1;; ++n) {
        std::string results = stem;
        // The first try has no suffix, so a stem S with extension csv gives S.csv, then S_2.csv,
        // S_3.csv.
        if (n > 1) results.append("_").append(std::to_string(n));
        results.append(extension);
        const Claim resultsClaim = claim(results);
        if (resultsClaim == Claim::taken) continue;
        if (resultsClaim == Claim::failed) return results;
        reserved_.push_back(results);
        if (!writesReport) return results;
        const std::string report = reportPath(results, format);
        const Claim reportClaim = claim(report);
        if (reportClaim == Claim::made) reserved_.push_back(report);
        // A report claim that failed for a reason other than EEXIST is not recorded, and the
        // results name is still returned reserved.
        if (reportClaim != Claim::taken) return results;
        // An earlier run's report holds this name: both move on to the next suffix.
        release(results);
        reserved_.pop_back();
    }
}

std::string ReservedOutputs::reserveDefault(ResultFormat format, bool writesReport) {
    return reserve(defaultResultsStem(), format, writesReport);
}

void ReservedOutputs::keep(const std::string& path) {
    // Every entry equal to path is removed, so the destructor leaves that file in place.
    reserved_.erase(std::remove(reserved_.begin(), reserved_.end(), path), reserved_.end());
}
