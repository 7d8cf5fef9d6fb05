/*
 * Keeps one analysis run's progress in atomics so that one thread can update it while another
 * reads it. restart stamps the start on both clocks and zeroes the counters. Each update derives
 * the percentage from the expected frame count and the speed from steady-clock time since restart.
 * The text helpers then draw or blank a single terminal line that is rewritten in place. restart
 * has to run before update for the speed and percentage to refer to the current run.
 */
#include "analysis/AnalysisProgress.h"

#include <cmath>

AnalysisProgress::AnalysisProgress(double numOfFrames) { restart(numOfFrames); }

void AnalysisProgress::restart(double numOfFrames) {
    // Wall-clock time, so startTime() and currentTime() of a fresh run are equal.
    const auto now = Clock::now().time_since_epoch().count();
    // Stored as a raw tick count because an atomic holds the rep rather than the time point;
    // update turns it back into a duration.
    startTick_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    startTime_.store(now, std::memory_order_relaxed);
    currentTime_.store(now, std::memory_order_relaxed);
    numOfFrames_.store(numOfFrames, std::memory_order_relaxed);
    numOfProcessedFrames_.store(0.0, std::memory_order_relaxed);
    progress_.store(0.0, std::memory_order_relaxed);
    speed_.store(0.0, std::memory_order_relaxed);
}

void AnalysisProgress::update(double numOfProcessedFrames) {
    numOfProcessedFrames_.store(numOfProcessedFrames, std::memory_order_relaxed);
    // With zero expected frames the percentage is NaN when none are processed and infinite
    // otherwise. progressLineText shows both as 100.
    progress_.store(numOfProcessedFrames * 100.0 / numOfFrames_.load(std::memory_order_relaxed),
                    std::memory_order_relaxed);
    currentTime_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    const std::chrono::steady_clock::duration elapsed =
        std::chrono::steady_clock::now().time_since_epoch() -
        std::chrono::steady_clock::duration(startTick_.load(std::memory_order_relaxed));
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Example: 120 frame steps after 4 seconds gives 30 fps. If no time has passed yet, the speed
    // stays 0 instead of dividing by zero.
    speed_.store(seconds > 0.0 ? numOfProcessedFrames / seconds : 0.0, std::memory_order_relaxed);
}

AnalysisProgress::Clock::time_point AnalysisProgress::startTime() const {
    return Clock::time_point(Clock::duration(startTime_.load(std::memory_order_relaxed)));
}

AnalysisProgress::Clock::time_point AnalysisProgress::currentTime() const {
    return Clock::time_point(Clock::duration(currentTime_.load(std::memory_order_relaxed)));
}

std::string progressLineText(double progress, double speed) {
    // Example: 103.4 shows as 103.4 capped to 100 and prints as "100%"; 42.6 prints as " 43%".
    const double shown = std::isnan(progress) ? 100.0 : std::fmin(progress, 100.0);
    // Room for the widest double that %6.2f can print.
    char text[400];
    std::snprintf(text, sizeof text, "Progress: %3.0f%% (%6.2f fps)", shown, speed);
    return text;
}

void AnalysisProgress::printProgress(std::FILE* out) const {
    // Returning to column 0 makes each call overwrite the previous line instead of appending to
    // it.
    std::fputs("\r", out);
    std::fputs(progressLineText(progress(), speed()).c_str(), out);
    std::fflush(out);
}

void clearProgressLine(std::FILE* out) {
    // Spaces overwrite the old text, and the second carriage return puts the cursor back so the
    // next output starts at column 0.
    std::fputs("\r                              \r", out);
    std::fflush(out);
}
