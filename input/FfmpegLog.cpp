/*
 * Installs a libav log callback that passes only error-level and more severe messages, without
 * trailing line breaks, to the shared logger.
 */
#include "input/FfmpegLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "base/Logger.h"

namespace {

void forward(void* /*context*/, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char text[1024];
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) logger().error("FFmpeg: %s", line.c_str());
}

} // namespace

void routeFfmpegLogToLogger() { av_log_set_callback(forward); }
