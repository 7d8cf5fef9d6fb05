#!/usr/bin/env bash
# The ZELM score against the perceptual targets of the calibration training set: makes the set
# if it is absent (with the calibration folder's make-training-set.sh), scores every pair with
# the built zelm and prints, per pair, the segment score, the target and the difference; per
# distortion family the bias and mean absolute error; overall Pearson, Spearman and mean
# absolute error. Runs by hand, not in CI.
#   bench/calibration/calibrate.sh [--build DIR] [--calibration DIR] [--jobs N] [--frames N] [--features] [SET_DIR]
# --calibration: the folder with make-training-set.sh and targets.csv (default ../shared/calibration
# beside the repository); SET_DIR: where the set is (default ${TMPDIR:-/tmp}/zelm-calibration-set,
# about 15 GB, keep it out of the repository); --jobs: pairs scored at once, each on one core
# (default 3); --frames: score only the first N frames of each pair (a quicker, rougher table);
# --features: also the frame means of the five model features per pair (zelm_calibration_features),
# to see which feature a kernel change moves.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$repo/build"
calibration="$repo/../shared/calibration"
jobs=3
frames=""
features=""
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --calibration) calibration=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --frames) frames=$2; shift 2 ;;
        --features) features=1; shift ;;
        -*) echo "unknown option $1" >&2; exit 64 ;;
        *) break ;;
    esac
done
set_dir=${1:-${TMPDIR:-/tmp}/zelm-calibration-set}
zelm="$build/bin/zelm"
targets="$calibration/targets.csv"
[ -x "$zelm" ] || { echo "no $zelm: build the tool first" >&2; exit 1; }
feature_tool="$build/bin/zelm_calibration_features"
[ -z "$features" ] || [ -x "$feature_tool" ] || { echo "no $feature_tool: build with -DZELM_BUILD_BENCH=ON" >&2; exit 1; }
[ -f "$targets" ] || { echo "no $targets: pass --calibration DIR" >&2; exit 1; }

# The set is complete when every clip of targets.csv is there with the size of 90 frames.
complete() {
    local size=$((1920 * 1080 * 3 / 2 * 90)) source distortion
    while IFS=, read -r source distortion _; do
        for clip in "$set_dir/sources/$source.yuv" "$set_dir/distorted/$source.$distortion.yuv"; do
            [ -f "$clip" ] && [ "$(stat -c %s "$clip")" -eq "$size" ] || return 1
        done
    done < <(tail -n +2 "$targets")
}
complete || "$calibration/make-training-set.sh" "$set_dir"

results=$(mktemp -d "${TMPDIR:-/tmp}/zelm-calibration.XXXXXX")
trap 'rm -rf "$results"' EXIT
test_raw="-tr 1920x1080 -tb 8 -tcs 420 -tfr 30 -ttc ITU_R_709_2"
reference_raw="-rr 1920x1080 -rb 8 -rcs 420 -rfr 30 -rtc ITU_R_709_2"
range=""
[ -n "$frames" ] && range="-tsf 0 -tef $((frames - 1)) -rsf 0 -ref $((frames - 1))"
# One pair per line (source, distortion), scored on one core; one segment covers the clip.
export ZELM_THREADS=1
tail -n +2 "$targets" | cut -d, -f1,2 | tr , ' ' |
    xargs -P "$jobs" -L 1 sh -c '"$0" -t "$1/distorted/$3.$4.yuv" -r "$1/sources/$3.yuv" '"$test_raw $reference_raw"' \
        -sd 60 -of CSV -o "$2/$3.$4.csv" '"$range"' > /dev/null || echo "zelm failed on $3 $4" >&2' \
        "$zelm" "$set_dir" "$results"

if [ -n "$features" ]; then
    tail -n +2 "$targets" | cut -d, -f1,2 | tr , ' ' |
        xargs -P "$jobs" -L 1 sh -c '"$0" "$1/distorted/$3.$4.yuv" "$1/sources/$3.yuv" 1920 1080 '"${frames:-90}"' \
            > "$2/$3.$4.features" || echo "features failed on $3 $4" >&2' "$feature_tool" "$set_dir" "$results"
fi

python3 "$repo/bench/calibration/calibration_table.py" "$targets" "$results"
