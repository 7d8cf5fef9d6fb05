#pragma once
// The shared logger: syslog with a fixed identifier and the category in the message.
// Tests install a sink to see the lines instead.
#include <cstdarg>
#include <functional>
#include <string>

enum class LogLevel { Info, Error };

class Logger {
public:
    using Sink = std::function<void(LogLevel, const std::string& line)>;

    static constexpr const char* kIdentifier = "org.zelm.cli";
    static constexpr const char* kCategory = "utilities";

    // printf-style message; thread-safe.
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Logs the message at error level ("%s") and throws it as a VQError.
    [[noreturn]] void fail(const std::string& message);

    // Replaces the destination of every line (nullptr restores syslog); for tests.
    void setSink(Sink sink);

private:
    void write(LogLevel level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
};

// The process-wide logger, made once on first use from any thread.
Logger& logger();

// Shorthand for logger().fail(message).
[[noreturn]] void logAndThrow(const std::string& message);
