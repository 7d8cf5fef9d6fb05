#pragma once
#include "cli/Command.h"
#include "cli/SpatialOptions.h"

// The command "spatial": stereoscopic and immersive inputs, one file or split left and
// right files per side.
class SpatialCommand : public Command {
public:
    explicit SpatialCommand(SpatialOptions options) : options_(std::move(options)) {}

    const SpatialOptions& options() const { return options_; }
    SpatialOptions& options() { return options_; }

    void validate() const override;
    void run() override;

private:
    SpatialOptions options_;
};
