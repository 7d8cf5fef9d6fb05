#pragma once
#include <stdexcept>
#include <string>

// The program's run-time failure: what() is the user-facing message, exactly.
class VQError : public std::runtime_error {
public:
    explicit VQError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
    std::string description() const { return what(); }
};
