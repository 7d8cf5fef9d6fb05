#pragma once
// A thread kept for a reader's reads ahead: it runs one read at a time, posted and waited for
// by the reader, so a frame costs no thread start.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ReadAheadThread {
public:
    // A read gives the reason it failed, nullopt when it succeeded.
    using Read = std::function<std::optional<std::string>()>;

    ReadAheadThread() = default;
    ReadAheadThread(const ReadAheadThread&) = delete;
    ReadAheadThread& operator=(const ReadAheadThread&) = delete;
    // Waits for a posted read, then ends the thread.
    ~ReadAheadThread();

    // Starts `read` on the thread (started on the first post); false when no thread can be
    // started, and the caller reads for itself. At most one read is pending.
    bool post(Read read);
    bool pending() const { return pending_; }
    // The result of the posted read, once it is done.
    std::optional<std::string> wait();

private:
    void run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Read read_;
    std::optional<std::string> result_;
    bool pending_ = false;  // posted and not yet waited for; only the owner's thread touches it
    bool done_ = false;
    bool stopping_ = false;
};
