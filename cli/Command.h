#pragma once

// A command the parser has built from the command line: validated once, then run.
class Command {
public:
    virtual ~Command() = default;
    // Throws ValidationError for an option value the command cannot accept.
    virtual void validate() const = 0;
    // Throws VQError for a failure of the run, ValidationError for an option the run refuses.
    virtual void run() = 0;
};
