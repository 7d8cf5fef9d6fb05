#include "cli/BackgroundAnalysis.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

AnalysisOutcome runWithProgressLine(const std::function<AnalysisOutcome()>& work,
                                    const std::function<const AnalysisProgress&()>& progress) {
    AnalysisOutcome outcome;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            outcome = work();
        } catch (const std::exception& e) {
            outcome = {false, e.what()};
        } catch (...) {
            outcome = {false, "The analysis failed."};
        }
        // Release: the outcome is written before the flag is seen.
        finished.store(true, std::memory_order_release);
    });
    while (!finished.load(std::memory_order_acquire)) {
        progress().printProgress(stdout);
        usleep(100000);
    }
    worker.join();
    clearProgressLine(stdout);
    return outcome;
}
