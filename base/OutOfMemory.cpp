/*
 * Recognises memory exhaustion among exceptions and turns it into one logged VQError that names
 * the task.
 */
#include "base/OutOfMemory.h"

#include <new>

#include "base/Logger.h"

std::string outOfMemoryMessage(const std::string& task) { return "Out of memory while " + task + "."; }

bool isOutOfMemory(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return true;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // Other system error codes are not treated as memory failures.
        return system->code() == std::errc::resource_unavailable_try_again ||
               system->code() == std::errc::not_enough_memory;
    }
    return false;
}

void failOutOfMemory(const std::string& task) { logAndThrow(outOfMemoryMessage(task)); }
