#pragma once
// What an interrupted run leaves behind: SIGINT, SIGTERM, SIGHUP and SIGPIPE (a reader of the
// output that went away) remove the files the run has made but not yet put in place (temporary
// files, reserved names not yet written), and end the process by the same signal, so the shell
// sees the usual 128 + signal status. A file already renamed into place is never removed. A
// signal that the parent ignores stays ignored: a write to a pipe without reader then fails.
#include <mutex>
#include <string>

// Blocks the signals in the calling thread and starts the thread that takes them; SIGPIPE is
// passed on to that thread by a handler instead. Call it first in main, before any other
// thread exists, so that every thread inherits the mask.
void installInterruptCleanup();

// While held, the interruption waits: a file step and the change of its registration made
// under it are seen by the cleanup as one step.
std::unique_lock<std::mutex> holdInterruption();

// Files the cleanup removes, and those it no longer touches. The caller holds the interruption.
void removeOnInterrupt(const std::string& path);
void keepOnInterrupt(const std::string& path);
