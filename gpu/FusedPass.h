#pragma once
// Internal: the compute work of a command buffer in fused execution. Stages (dispatches and
// image primitives that declare their rows) are recorded in order and run as sweeps: the
// stages are cut into groups, and each group runs stripe by stripe in parallel. A stripe is
// swept top to bottom in steps of a few rows, every stage computing at each step the rows its
// readers need next (halo rows at stripe edges are computed by both stripes). Maps written and
// read within a group live in a window of rows held per worker, the few rows their readers
// still need, so they stay in cache; a stored texture receives exactly the rows of its stripe.
// A stage that converts a stored texture in place and reads nothing else takes its rows in
// blocks, each converted once by the first stripe that needs it, together with the stages
// before it that read the rows it is about to change and the stage that wrote them, if one of
// the group did so row for row; any other in-place stage, or a memoryless texture read outside
// its group, bounds a group.
// Every row is computed from the same input rows as one by one, and reductions add their
// per-row partials in row order, so the bits are the same for any thread count and stripe.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gpu/KernelAbi.h"

namespace gpu::detail {

struct FusedStage {
    std::string name;  // for errors: "Kernel 'diff'", "Median 3x3"
    // Computes rows [rowBegin, rowEnd) of the stage from the bindings in `args`.
    std::function<void(const KernelArguments& args, uint64_t rowBegin, uint64_t rowEnd)> rows;
    KernelArguments args;
    std::vector<unsigned char> bytes;  // the setBytes data args.buffers point into
    KernelFootprint footprint;
    uint64_t rowCount = 0;
    // Runs once the group's sweep is done (reductions combine their row partials).
    std::function<void()> finish;
    std::array<bool, kMaxTextureBindings> memoryless{};  // per texture binding
    // Rows are taken in blocks of this many, aligned to multiples of it (the bands of a column
    // sum); such a stage reads one stored texture and writes none.
    uint64_t rowGranule = 1;
};

class FusedPass {
public:
    void add(FusedStage stage) { stages_.push_back(std::move(stage)); }
    bool empty() const { return stages_.empty(); }
    // Runs every recorded stage, then forgets them (also when a stage fails).
    void run();
    void clear() { stages_.clear(); }

private:
    std::vector<FusedStage> stages_;
};

} // namespace gpu::detail
