#pragma once
// Progress of a running analysis: written by the analysis thread after every frame step,
// read by the main thread for the progress line. Every field is atomic, so the reads need
// no lock; a percentage and a speed from two different updates are fine on a terminal.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

class AnalysisProgress {
public:
    using Clock = std::chrono::system_clock;

    explicit AnalysisProgress(double numOfFrames = 0.0);

    // Renews the record in place for a new run of numOfFrames expected frame steps.
    void restart(double numOfFrames);
    // After a frame step: processed, percentage, current time and speed. The speed stays 0
    // until measurable time has passed since the start.
    void update(double numOfProcessedFrames);

    double progress() const { return progress_.load(std::memory_order_relaxed); }
    double speed() const { return speed_.load(std::memory_order_relaxed); }
    double numOfFrames() const { return numOfFrames_.load(std::memory_order_relaxed); }
    double numOfProcessedFrames() const { return numOfProcessedFrames_.load(std::memory_order_relaxed); }
    Clock::time_point startTime() const;
    Clock::time_point currentTime() const;

    // A carriage return, then "Progress: %3.0f%% (%6.2f fps)", no line end; flushed.
    void printProgress(std::FILE* out = stdout) const;

private:
    std::atomic<double> progress_{0.0};
    std::atomic<double> speed_{0.0};
    std::atomic<double> numOfFrames_{0.0};
    std::atomic<double> numOfProcessedFrames_{0.0};
    std::atomic<Clock::rep> startTime_{0};
    std::atomic<Clock::rep> currentTime_{0};
    // Speed is measured on a clock that never jumps, whatever happens to the wall clock.
    std::atomic<std::chrono::steady_clock::rep> startTick_{0};
};

// The line's text: percentage capped at 100 (a NaN percentage counts as 100), then the speed.
std::string progressLineText(double progress, double speed);

// Blanks the progress line and leaves the cursor at its start; flushed.
void clearProgressLine(std::FILE* out = stdout);
