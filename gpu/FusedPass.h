#pragma once
// Internal: the compute work of a command buffer in fused execution. Stages (dispatches and
// image primitives that declare their rows) are recorded in order and run as sweeps.
//
// The terms of the scheduler:
// - group: consecutive stages that sweep together; groups run one after another. A group ends
//   where a stage cannot take part (see in-place below) or before a stage that reads a
//   memoryless texture written in an earlier group.
// - stripe: a band of a group's rows, swept by one worker top to bottom in steps of a few rows.
//   Stripes are cut in rows of the group's smallest stage and scaled to each stage's height.
// - core: the rows of a stage that belong to a stripe.
// - sink: a stage that computes its core for its own sake: it writes a stored texture,
//   reduces, or writes nothing the group reads.
// - need: the rows a stage computes in a stripe: its core if it is a sink, and every row that
//   the needs of the stages reading it reach through their footprints (halo rows at stripe
//   edges are so computed by both stripes). At each step a stage runs just far enough for the
//   next step of its readers.
// - held rows: a texture written in the group that is memoryless, or stored but needed beyond
//   its core, is written into a window of rows per worker: the rows its readers still need, so
//   it stays in cache. A stored texture receives exactly the rows of its core.
// - unit: stages that take the rows of one stored texture in aligned blocks, each block computed
//   once by the first stripe that needs it. An in-place conversion of a stored texture that reads
//   nothing else is one, with the stages before it that read the rows it is about to change and
//   the stage that wrote them, if one of the group did so row for row; a stage whose rows come in
//   blocks of several (a column sum's bands) is another. Any other in-place stage bounds a group.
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
    // The plan of the recorded stages as text, for whoever debugs a schedule: per group its
    // stages and stripes, and per stage its rows, its unit and the rows it holds per worker.
    std::string describe() const;

private:
    std::vector<FusedStage> stages_;
};

} // namespace gpu::detail
