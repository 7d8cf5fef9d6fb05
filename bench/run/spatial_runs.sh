#!/usr/bin/env bash
# Whole runs of `zelm spatial` on two H.264 pairs made with the ffmpeg CLI:
#   equirectangular 3840x1920 (declared with -p Equirectangular; six 2160x2160 viewports per view)
#   side-by-side 3840x1080 (-tfp/-rfp SideBySide; rectilinear at 2.5H)
# The test of each pair is x264 CRF 35 of its reference (CRF 16, textured moving content).
# Each command runs --runs times under /usr/bin/time; the table gives the median wall time,
# frames per second from it and the peak RSS, then the median time of the ffmpeg CLI decoding
# both files of the pair in one process (`decode_s`) and zelm's time over it (`x_decode`, the
# bound is 1.15 side by side and 1.5 equirectangular). With --v360 the equirectangular pair is
# also scored by the ffmpeg CLI: v360 to the same six 90-degree views of the luma and ssim on
# each (`v360_s`, and `v360_x`: how many times faster zelm is). Rounds: "all" (every core) and
# core counts N, which pin every command to N cores with taskset (ZELM_THREADS=N, -threads N).
#
#   bench/run/spatial_runs.sh [--build DIR] [--runs N] [--threads "all 1"] [--seconds S] [--v360] [WORK_DIR]
#   (WORK_DIR defaults to DIR/spatial-runs; the pairs hold S seconds at 30 fps, default 5)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$repo/bench/run/runner-options.sh"
build="$repo/build"
runs=1
rounds="all 1"
seconds=5
v360=0
option() {
    case "$1" in
        --runs) runs=${2-}; taken=2 ;;
        --threads) rounds=${2-}; taken=2 ;;
        --seconds) seconds=${2-}; taken=2 ;;
        --v360) v360=1; taken=1 ;;
    esac
}
parse_runner_options "$@"
work=${work:-$build/spatial-runs}
require_runner_tools
require_count --runs "$runs"
require_count --seconds "$seconds"
require_rounds "$rounds"
mkdir -p "$work"
work=$(cd "$work" && pwd)
rate=30 frames=$((seconds * 30))

make_file() {
    local out=$1; shift
    [ -s "$out" ] && return 0
    echo "making $(basename "$out")" >&2
    ffmpeg -nostdin -loglevel error -y "$@" "$out.part" && mv "$out.part" "$out"
}
make_pair() {  # name size
    make_file "$work/ref-$1-${seconds}s.mp4" -f lavfi -i "testsrc2=s=$2:r=$rate:d=$seconds,noise=alls=12:allf=t" \
        -c:v libx264 -preset fast -crf 16 -pix_fmt yuv420p -f mp4
    make_file "$work/test-$1-${seconds}s.mp4" -i "$work/ref-$1-${seconds}s.mp4" -c:v libx264 -preset fast \
        -crf 35 -pix_fmt yuv420p -f mp4
}
make_pair equi 3840x1920
make_pair sbs 3840x1080

results="$work/results.csv"
declare -A options=(
    [equi]="-p Equirectangular"
    [sbs]="-tfp SideBySide -rfp SideBySide"
)

# Median wall time of "$@" over --runs runs into $median, its peak RSS in KiB into $peak.
timed() {
    local times=() line
    peak=0
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >"$work/last.log" 2>&1 ||
            { echo "failed: $(printf '%q ' "$@")" >&2; tail -n 20 "$work/last.log" >&2; exit 1; }
        read -r line <"$work/time.txt"
        times+=("${line% *}")
        [ "${line#* }" -gt "$peak" ] && peak=${line#* }
    done
    median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
}

# The six default viewports of each view, as v360 takes them (yaw:pitch), on the luma.
v360_graph() {
    local graph="[0:v]format=gray,split=6[t0][t1][t2][t3][t4][t5];[1:v]format=gray,split=6[r0][r1][r2][r3][r4][r5]"
    local i=0 view
    for view in 0:0 -90:0 90:0 0:90 0:-90 180:0; do
        local flat="v360=input=e:output=flat:h_fov=90:v_fov=90:w=2160:h=2160:yaw=${view%:*}:pitch=${view#*:}"
        graph+=";[t$i]$flat[tv$i];[r$i]$flat[rv$i];[tv$i][rv$i]ssim[s$i]"
        i=$((i + 1))
    done
    echo "$graph"
}

printf '%-6s %-6s %10s %8s %12s %10s %9s %9s %7s\n' pair cores wall_s fps peak_MiB decode_s x_decode v360_s v360_x
for round in $rounds; do
    for pair in equi sbs; do
        pin=() threads=()
        [ "$round" != all ] && pin=(env "ZELM_THREADS=$round" taskset -c "0-$((round - 1))") && threads=(-threads "$round")
        test="$work/test-$pair-${seconds}s.mp4" ref="$work/ref-$pair-${seconds}s.mp4"
        # shellcheck disable=SC2206
        cmd=("${pin[@]}" "$zelm" spatial -t "$test" -r "$ref" ${options[$pair]} -o "$results")
        decode=("${pin[@]}" ffmpeg -nostdin -loglevel error "${threads[@]}" -i "$test" "${threads[@]}" -i "$ref"
                -map 0:v -f null - -map 1:v -f null -)
        timed "${cmd[@]}"
        zelm_s=$median zelm_peak=$peak
        timed "${decode[@]}"
        decode_s=$median
        v360_s=- v360_x=-
        if [ "$v360" = 1 ] && [ "$pair" = equi ]; then
            scored=("${pin[@]}" ffmpeg -nostdin -loglevel error "${threads[@]}" -i "$test" "${threads[@]}" -i "$ref"
                    -filter_complex "$(v360_graph)")
            for i in 0 1 2 3 4 5; do scored+=(-map "[s$i]" -f null -); done
            timed "${scored[@]}"
            v360_s=$median
            v360_x=$(awk -v a="$v360_s" -v b="$zelm_s" 'BEGIN { printf "%.2f", a / b }')
        fi
        printf '%-6s %-6s %10.2f %8.2f %12.1f %10.2f %9.2f %9s %7s\n' "$pair" "$round" "$zelm_s" \
            "$(awk -v f="$frames" -v t="$zelm_s" 'BEGIN { print f / t }')" \
            "$(awk -v k="$zelm_peak" 'BEGIN { print k / 1024 }')" "$decode_s" \
            "$(awk -v a="$zelm_s" -v b="$decode_s" 'BEGIN { print a / b }')" "$v360_s" "$v360_x"
        echo "  $(printf '%q ' "${cmd[@]}")"
        echo "  $(printf '%q ' "${decode[@]}")"
        if [ "$v360_s" != - ]; then echo "  $(printf '%q ' "${scored[@]}")"; fi
    done
done
