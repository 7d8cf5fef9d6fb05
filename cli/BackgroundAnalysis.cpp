#include "cli/BackgroundAnalysis.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "base/OutOfMemory.h"
#include "base/VQError.h"

AnalysisOutcome runWithProgressLine(const std::function<AnalysisOutcome()>& work,
                                    const std::function<const AnalysisProgress&()>& progress) {
    AnalysisOutcome outcome;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    const auto analysis = [&] {
        AnalysisOutcome result;
        // A VQError was logged where it was thrown; the rest are logged here, once.
        try {
            result = work();
        } catch (const VQError& e) {
            result = {false, e.what()};
        } catch (const std::exception& e) {
            result = loggedFailure(isOutOfMemory(e) ? outOfMemoryMessage("analysing the frames") : e.what());
        } catch (...) {
            result = loggedFailure("The analysis failed.");
        }
        {
            std::lock_guard lock(mutex);
            outcome = std::move(result);
            finished = true;
        }
        ended.notify_one();
    };
    std::thread worker = withMemoryFor("starting the analysis thread", [&] { return std::thread(analysis); });
    // The line is redrawn every 100 ms; the end of the work is seen at once, not at the next redraw.
    {
        std::unique_lock lock(mutex);
        while (!finished) {
            lock.unlock();
            progress().printProgress(stdout);
            lock.lock();
            ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; });
        }
    }
    worker.join();
    clearProgressLine(stdout);
    return outcome;
}
