/*
 * Formats printf-style messages and hands each line to the installed sink, or otherwise to syslog,
 * which is opened once on first use. The sink and its calls share one mutex, so setSink never
 * swaps the sink mid-line and lines from different threads don't interleave.
 */
#include "base/Logger.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/VQError.h"

namespace {
std::mutex sinkMutex;
Logger::Sink sink;
std::once_flag syslogOpened;
} // namespace

Logger& logger() {
    static Logger instance;
    return instance;
}

void Logger::setSink(Sink newSink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = std::move(newSink);
}

void Logger::write(LogLevel level, const char* format, va_list args) {
    va_list copy;
    // Measuring the length consumes a va_list, so it is done on a copy and the original is left
    // for the second pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A zero or negative length (empty output or a format error) leaves the text empty.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (sink) {
        sink(level, text);
        return;
    }
    std::call_once(syslogOpened, [] { openlog(kIdentifier, LOG_PID, LOG_USER); });
    syslog(level == LogLevel::Error ? LOG_ERR : LOG_INFO, "[%s] %s", kCategory, text.c_str());
}

void Logger::info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(LogLevel::Info, format, args);
    va_end(args);
}

void Logger::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(LogLevel::Error, format, args);
    va_end(args);
}

void Logger::fail(const std::string& message) {
    error("%s", message.c_str());
    throw VQError(message);
}

void logAndThrow(const std::string& message) { logger().fail(message); }
