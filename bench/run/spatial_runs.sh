#!/usr/bin/env bash
# Whole runs of `zelm spatial` on two H.264 pairs made with the ffmpeg CLI:
#   equirectangular 3840x1920 (declared with -p Equirectangular; six 2160x2160 viewports per view)
#   side-by-side 3840x1080 (-tfp/-rfp SideBySide; rectilinear at 2.5H)
# The test of each pair is x264 CRF 35 of its reference (CRF 16, textured moving content).
# Each command runs --runs times under /usr/bin/time; the table gives the median wall time,
# frames per second from it and the peak RSS. Rounds: "all" (every core) and core counts N,
# which pin the run to N cores with taskset and set ZELM_THREADS=N.
#
#   bench/run/spatial_runs.sh [--build DIR] [--runs N] [--threads "all 1"] [--seconds S] [WORK_DIR]
#   (WORK_DIR defaults to DIR/spatial-runs; the pairs hold S seconds at 30 fps, default 5)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$repo/build"
runs=1
rounds="all 1"
seconds=5
work=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --threads) rounds=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) work=$1; shift ;;
    esac
done
build=$(cd "$build" && pwd)
work=${work:-$build/spatial-runs}
zelm="$build/bin/zelm"
[ -x "$zelm" ] || { echo "no $zelm: build the zelm target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }
case "$runs" in ''|*[!0-9]*|0) echo "--runs takes a positive count" >&2; exit 2 ;; esac
case "$seconds" in ''|*[!0-9]*|0) echo "--seconds takes a positive count" >&2; exit 2 ;; esac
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

printf '%-6s %-6s %10s %8s %12s\n' pair cores wall_s fps peak_MiB
for round in $rounds; do
    for pair in equi sbs; do
        cmd=()
        [ "$round" != all ] && cmd=(env "ZELM_THREADS=$round" taskset -c "0-$((round - 1))")
        # shellcheck disable=SC2206
        cmd+=("$zelm" spatial -t "$work/test-$pair-${seconds}s.mp4" -r "$work/ref-$pair-${seconds}s.mp4"
              ${options[$pair]} -o "$results")
        times=() peak=0
        for ((i = 0; i < runs; i++)); do
            /usr/bin/time -f '%e %M' -o "$work/time.txt" "${cmd[@]}" >"$work/last.log" 2>&1 ||
                { echo "failed: $(printf '%q ' "${cmd[@]}")" >&2; tail -n 20 "$work/last.log" >&2; exit 1; }
            read -r line <"$work/time.txt"
            times+=("${line% *}")
            [ "${line#* }" -gt "$peak" ] && peak=${line#* }
        done
        median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
        printf '%-6s %-6s %10.2f %8.2f %12.1f\n' "$pair" "$round" "$median" \
            "$(awk -v f="$frames" -v t="$median" 'BEGIN { print f / t }')" \
            "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
        echo "  $(printf '%q ' "${cmd[@]}")"
    done
done
