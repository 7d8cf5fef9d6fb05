#!/usr/bin/env bash
# Our viewports against the ffmpeg CLI's v360 filter (flat output, 90 x 90 degrees) at full
# size: a photo made into a 7680x3840 equirectangular and a 3840x3840 half-equirectangular
# frame, six (five) SIZExSIZE views of each; prints the PSNR per viewport over the pixels we
# draw. The frames and v360's views are made once in WORK_DIR.
#   bench/input/viewport_v360.sh [build-dir] [SIZE] [WORK_DIR]   (needs -DZELM_BUILD_BENCH=ON)
set -euo pipefail
build=${1:-build}
size=${2:-2160}
work=${3:-${ZELM_BENCH_DIR:-/tmp/zelm-v360-bench}}
bench="$build/bin/zelm_bench_input"
[ -x "$bench" ] || { echo "no $bench: configure with -DZELM_BUILD_BENCH=ON and build zelm_bench_input" >&2; exit 1; }
photo=/usr/share/libjxl-testdata/jxl/flower/flower.png  # six cube faces of a panorama
mkdir -p "$work"

ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# input:WxH of each frame; yaw and pitch of each location as v360 takes them.
for frame in e:7680x3840 hequirect:3840x3840; do
    input=${frame%%:*}
    dims=${frame#*:}
    if [ ! -s "$work/frame-$input.raw" ] || [ "$(cat "$work/frame-$input.size" 2>/dev/null)" != "$dims" ]; then
        ff -i "$photo" -vf "v360=input=c3x2:output=$input:w=${dims%x*}:h=${dims#*x},format=gray16le" \
            -f rawvideo "$work/frame-$input.raw"
        echo "$dims" > "$work/frame-$input.size"
        rm -f "$work/$input"-*.raw
    fi
    for view in Front:0:0 Left:-90:0 Right:90:0 Up:0:90 Down:0:-90 Back:180:0; do
        IFS=: read -r location yaw pitch <<< "$view"
        [ "$input" = hequirect ] && [ "$location" = Back ] && continue
        out="$work/$input-$location.raw"
        [ -s "$out" ] && [ "$(stat -c %s "$out")" -eq $((size * size * 2)) ] && continue
        ff -f rawvideo -pix_fmt gray16le -s "$dims" -i "$work/frame-$input.raw" \
            -vf "v360=input=$input:output=flat:h_fov=90:v_fov=90:w=$size:h=$size:yaw=$yaw:pitch=$pitch" \
            -pix_fmt gray16le -f rawvideo "$out"
    done
done

ZELM_BENCH_V360_DIR="$work" ZELM_BENCH_V360_SIZE="$size" "$bench" --benchmark_filter=ViewportAgainstV360 \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("error_occurred"):
        sys.exit("%s: %s" % (run["name"], run.get("error_message", "failed")))
    print(run["name"].split("/")[1].replace("ViewportAgainstV360_", ""))
    for location in ("Front", "Left", "Right", "Up", "Down", "Back"):
        if location + "_dB" in run:
            print("  %-6s %6.2f dB over %3.0f %% of the viewport" % (location, run[location + "_dB"], run[location + "_drawn%"]))
'
