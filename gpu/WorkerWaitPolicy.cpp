#include "gpu/WorkerWaitPolicy.h"

#include <unistd.h>

#include <cstdlib>

void preferPassiveWorkerWaiting(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    execv("/proc/self/exe", argv);
    // The restart failed: go on with the policy the runtime already has.
}
