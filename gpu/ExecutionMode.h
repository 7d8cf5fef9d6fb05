#pragma once
// How a command buffer's compute work runs. One by one (the reference): every dispatch and
// primitive as it is encoded. Fused: dispatches and primitives that declare their rows are
// recorded and run at commit() as sweeps over stripes of rows, intermediate maps held only as
// the rows a stripe needs (gpu/FusedPass.h). Both give the same bits. Fused by default;
// ZELM_EXECUTION=one-by-one chooses the reference at start-up; ZELM_STRIPE_ROWS fixes the stripe
// height (in rows of the smallest texture of a sweep; 0 or unset: chosen from the thread count).
#include <cstdint>

namespace gpu {

bool fusedExecution();
// For tests and benchmarks: command buffers made afterwards follow it.
void setFusedExecution(bool fused);

uint64_t stripeRows();  // 0: automatic
void setStripeRows(uint64_t rows);

} // namespace gpu
