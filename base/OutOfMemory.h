#pragma once
// Running out of memory ends a run with one message that says so and what for, wherever the
// allocation failed: a std::bad_alloc, or a thread that could not start (its stack is memory).
#include <exception>
#include <string>
#include <system_error>

// "Out of memory while <task>."
std::string outOfMemoryMessage(const std::string& task);

// True for the exceptions that mean memory ran out: std::bad_alloc, and std::system_error
// with EAGAIN or ENOMEM (a thread that could not be made).
bool isOutOfMemory(const std::exception& error);

// Logs and throws a VQError with outOfMemoryMessage(task).
[[noreturn]] void failOutOfMemory(const std::string& task);

// Runs work(); memory that runs out in it is logged and thrown as a VQError with
// outOfMemoryMessage(task). Every other exception passes unchanged.
template <class Work>
decltype(auto) withMemoryFor(const std::string& task, Work&& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        if (!isOutOfMemory(error)) throw;
    }
    failOutOfMemory(task);
}
