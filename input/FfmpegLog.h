#pragma once

// Sends FFmpeg's own diagnostics to the shared logger instead of stderr, which carries only
// the tool's "Error: ..." lines. Errors are kept; chatter below error level is dropped.
void routeFfmpegLogToLogger();
