/*
 * One worker thread, started by the first post(), runs the posted reads one at a time. read_,
 * result_, done_ and stopping_ are shared under mutex_, with one condition variable signalling
 * both ways. pending_ belongs to the owner alone.
 */
#include "input/ReadAheadThread.h"

#include <exception>
#include <system_error>

ReadAheadThread::~ReadAheadThread() {
    // No post ever started a thread, so there is nothing to stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool ReadAheadThread::post(Read read) {
    // A second post before wait() is refused.
    if (pending_) return false;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        read_ = std::move(read);
        // done_ is cleared before the worker can see read_, so wait() never returns an earlier
        // read's result.
        done_ = false;
    }
    pending_ = true;
    changed_.notify_all();
    return true;
}

std::optional<std::string> ReadAheadThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    pending_ = false;
    return std::move(result_);
}

void ReadAheadThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || read_; });
        // A read posted before the stop is still done: the owner may be waiting for it.
        if (!read_) return;
        Read read = std::move(read_);
        read_ = nullptr;
        // The read runs without the lock, so the mutex is not held for the read's whole length.
        lock.unlock();
        std::optional<std::string> result;
        try {
            result = read();
        } catch (const std::exception& e) {
            result = std::string(e.what());
        }
        lock.lock();
        result_ = std::move(result);
        done_ = true;
        changed_.notify_all();
    }
}
