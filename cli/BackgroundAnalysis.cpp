#include "cli/BackgroundAnalysis.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/OutOfMemory.h"
#include "base/VQError.h"

AnalysisOutcome runWithProgressLine(const std::function<AnalysisOutcome()>& work,
                                    const std::function<const AnalysisProgress&()>& progress) {
    AnalysisOutcome outcome;
    std::atomic<bool> finished{false};
    const auto analysis = [&] {
        // A VQError was logged where it was thrown; the rest are logged here, once.
        try {
            outcome = work();
        } catch (const VQError& e) {
            outcome = {false, e.what()};
        } catch (const std::exception& e) {
            outcome = loggedFailure(isOutOfMemory(e) ? outOfMemoryMessage("analysing the frames") : e.what());
        } catch (...) {
            outcome = loggedFailure("The analysis failed.");
        }
        // Release: the outcome is written before the flag is seen.
        finished.store(true, std::memory_order_release);
    };
    std::thread worker = withMemoryFor("starting the analysis thread", [&] { return std::thread(analysis); });
    while (!finished.load(std::memory_order_acquire)) {
        progress().printProgress(stdout);
        usleep(100000);
    }
    worker.join();
    clearProgressLine(stdout);
    return outcome;
}
