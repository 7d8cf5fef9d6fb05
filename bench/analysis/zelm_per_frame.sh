#!/usr/bin/env bash
# ZELM per frame (ZELMPerFrame of zelm_bench_analysis) on 1 thread and on every core, at 1080p
# and 2160p, fused and one by one, first on a quiet memory bus, then with `stress-ng --stream 2`
# loading it beside the benchmark. Each block starts with the machine's uptime and load; the
# counters give the stored bytes one frame reads and writes and the maps of one instance.
#   bench/analysis/zelm_per_frame.sh [--build DIR] [--repetitions N]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$repo/build"
repetitions=5
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --repetitions) repetitions=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
bench="$build/bin/zelm_bench_analysis"
[ -x "$bench" ] || { echo "no $bench: configure with -DZELM_BUILD_BENCH=ON and build zelm_bench_analysis" >&2; exit 1; }
command -v stress-ng >/dev/null || { echo "no stress-ng: apt-get install stress-ng" >&2; exit 1; }

measure() {
    for mode in fused one-by-one; do
        echo "# $1, $mode; $(uptime)"
        ZELM_EXECUTION=$mode "$bench" --benchmark_filter='ZELMPerFrame/height:(1080|2160)/threads:(1|0)/' \
            --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true 2>/dev/null |
            grep -E '_median|_p95'
    done
}

measure "quiet bus"
stress-ng --stream 2 --timeout 0 >/dev/null 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null || true' EXIT
sleep 3
measure "stress-ng --stream 2"
