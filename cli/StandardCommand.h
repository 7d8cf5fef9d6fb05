#pragma once
#include <vector>

#include "analysis/AnalysisOptions.h"
#include "cli/Command.h"
#include "cli/StandardOptions.h"

// The command "standard": one test input scored against one reference input.
class StandardCommand : public Command {
public:
    explicit StandardCommand(StandardOptions options) : options_(std::move(options)) {}

    const StandardOptions& options() const { return options_; }
    StandardOptions& options() { return options_; }

    void validate() const override;
    void run() override;

    // The metric list as Metric values; the run calls it before anything else.
    std::vector<Metric> validateMetrics() const;

private:
    StandardOptions options_;
};
