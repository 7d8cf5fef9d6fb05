#pragma once

// Idle OpenMP workers spin by default. On a busy machine (an encoding server running encoders
// beside us) the spinning workers lose their time slices and every dispatch then waits for all
// of them to be scheduled again: a run becomes many times slower than on one thread. The
// runtime reads its wait policy once, before main, so the process restarts itself once with
// passive waiting unless the user has chosen a policy (OMP_WAIT_POLICY or GOMP_SPINCOUNT).
// Returns only when no restart was needed or the restart could not be made.
void preferPassiveWorkerWaiting(char** argv);
