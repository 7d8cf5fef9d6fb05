#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a while on its seed corpus:
#   tests/fuzz/run.sh BUILD_DIR SECONDS
# Seeds: small MP4 and MOV files made here with ffmpeg, and the checked-in results files.
# Prints each target's final coverage and execution count; any crash or sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
seconds=$2
work="$build/fuzz"
mkdir -p "$work/seeds-iso" "$work/corpus-iso" "$work/seeds-results" "$work/corpus-results"

ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x64:rate=5 -frames:v 2 -c:v libx264 \
  "$work/seeds-iso/h264.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x64:rate=5 -frames:v 2 -c:v libx265 \
  -x265-params log-level=none -tag:v hvc1 -metadata:s:v rotate=90 "$work/seeds-iso/hevc-rotated.mov"
cp tests/report/expected/*.csv "$work/seeds-results/"

run() {
  local target=$1 dictionary=$2 corpus=$3 seeds=$4
  local log="$work/$target.log"
  echo "Fuzzing $target for $seconds s"
  if ! "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 -dict="$dictionary" \
       -artifact_prefix="$work/$target-" "$corpus" "$seeds" > "$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target failed: see $log" >&2
    return 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
}
run zelm_fuzz_iso_boxes tests/fuzz/iso_boxes.dict "$work/corpus-iso" "$work/seeds-iso"
run zelm_fuzz_results_reader tests/fuzz/results.dict "$work/corpus-results" "$work/seeds-results"
