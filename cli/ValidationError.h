#pragma once
#include <stdexcept>
#include <string>

// An option value that the command cannot accept: a usage error (exit status 64), unlike
// VQError, which is a failure of the run (exit status 1).
class ValidationError : public std::runtime_error {
public:
    explicit ValidationError(const std::string& message) : std::runtime_error(message) {}
};
