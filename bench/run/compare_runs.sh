#!/usr/bin/env bash
# Whole runs of zelm against the ffmpeg CLI on the same 1080p pair, side by side:
#   zelm -m PSNR          vs  ffmpeg -lavfi '[0:v][1:v]psnr' -f null -
#   zelm (metric ZELM)    vs  ffmpeg -lavfi '[0:v][1:v]ssim' -f null -
# each on raw YUV (8-bit 4:2:0 1920x1080, raw options given to both tools) and on H.264
# (the same frames, decoded inside each tool). With the default display (1920x1080 at 3H)
# zelm analyses 1920x1080 frames as they come, so neither tool resamples. zelm scores luma
# only; ffmpeg's filters, as run here with their defaults, also score both chroma planes.
#
# The pair is 300 frames of textured moving content (testsrc2 with temporal noise, 30 fps):
# the reference is high-quality x264 (CRF 16), the test x264 CRF 35 of it; the .yuv files are
# their decoded frames. It is made once in the work folder and reused.
#
# Every command runs once to warm up, then --runs times under /usr/bin/time; the table shows
# the median wall time, frames per second from it, the peak RSS (largest over the runs) and
# zelm's speed relative to ffmpeg's (above 1: zelm is faster). Rounds: "all" leaves both tools
# at their defaults (every core); "2" pins both to two cores with taskset and also says so
# in their own terms (ZELM_THREADS=2; -threads 2 for each decoder, -filter_complex_threads 2
# for the filter graph, which is what -lavfi builds).
#
#   bench/run/compare_runs.sh [--build DIR] [--runs N] [--threads "all 2"] [WORK_DIR]
#   (WORK_DIR defaults to DIR/compare-runs; DIR defaults to build beside bench/)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$repo/bench/run/runner-options.sh"
build="$repo/build"
runs=3
rounds="all 2"
option() {
    case "$1" in
        --runs) runs=${2-}; taken=2 ;;
        --threads) rounds=${2-}; taken=2 ;;
    esac
}
parse_runner_options "$@"
work=${work:-$build/compare-runs}
require_runner_tools
require_count --runs "$runs"
require_rounds "$rounds"
mkdir -p "$work"
work=$(cd "$work" && pwd)

width=1920 height=1080 rate=30 frames=300
size=${width}x${height}
ref_mp4="$work/ref-1080p.mp4" test_mp4="$work/test-1080p-crf35.mp4"
ref_yuv="$work/ref-1080p.yuv" test_yuv="$work/test-1080p-crf35.yuv"

# Each file is written under a temporary name and renamed, so an interrupted run leaves
# nothing that a rerun would take for a finished file.
make_file() {
    local out=$1; shift
    [ -s "$out" ] && return 0
    echo "making $(basename "$out")" >&2
    ffmpeg -nostdin -loglevel error -y "$@" "$out.part" && mv "$out.part" "$out"
}
make_file "$ref_mp4" -f lavfi -i "testsrc2=s=$size:r=$rate:d=$((frames / rate)),noise=alls=12:allf=t" \
    -c:v libx264 -preset fast -crf 16 -pix_fmt yuv420p -f mp4
make_file "$test_mp4" -i "$ref_mp4" -c:v libx264 -preset fast -crf 35 -pix_fmt yuv420p -f mp4
make_file "$ref_yuv" -i "$ref_mp4" -f rawvideo -pix_fmt yuv420p
make_file "$test_yuv" -i "$test_mp4" -f rawvideo -pix_fmt yuv420p
for f in "$ref_yuv" "$test_yuv"; do
    [ "$(stat -c %s "$f")" -eq $((width * height * 3 / 2 * frames)) ] ||
        { echo "$f is not $frames frames of $size 4:2:0; delete it and rerun" >&2; exit 1; }
done

zelm_raw=(-tr "$size" -tb 8 -tcs 420 -tfr "$rate" -ttc ITU_R_709_2
          -rr "$size" -rb 8 -rcs 420 -rfr "$rate" -rtc ITU_R_709_2)
ffmpeg_raw=(-f rawvideo -pix_fmt yuv420p -video_size "$size" -framerate "$rate")
results="$work/zelm-results.csv"

# Commands of one comparison: sets zelm_cmd and ffmpeg_cmd for input kind $1 (raw|h264),
# ffmpeg filter $2, zelm metric options in the rest, in round $round.
build_commands() {
    local kind=$1 filter=$2; shift 2
    local pin=() threads_in=() threads_graph=()
    zelm_cmd=() ffmpeg_cmd=()
    if [ "$round" != all ]; then
        pin=(taskset -c "0-$((round - 1))")
        zelm_cmd=(env "ZELM_THREADS=$round")
        threads_in=(-threads "$round")
        threads_graph=(-filter_complex_threads "$round")
    fi
    if [ "$kind" = raw ]; then
        zelm_cmd+=("${pin[@]}" "$zelm" -t "$test_yuv" -r "$ref_yuv" "${zelm_raw[@]}" "$@" -o "$results")
        ffmpeg_cmd=("${pin[@]}" ffmpeg -nostdin -hide_banner -nostats "${threads_graph[@]}"
                    "${ffmpeg_raw[@]}" -i "$test_yuv" "${ffmpeg_raw[@]}" -i "$ref_yuv"
                    -lavfi "[0:v][1:v]$filter" -f null -)
    else
        zelm_cmd+=("${pin[@]}" "$zelm" -t "$test_mp4" -r "$ref_mp4" "$@" -o "$results")
        ffmpeg_cmd=("${pin[@]}" ffmpeg -nostdin -hide_banner -nostats "${threads_graph[@]}"
                    "${threads_in[@]}" -i "$test_mp4" "${threads_in[@]}" -i "$ref_mp4"
                    -lavfi "[0:v][1:v]$filter" -f null -)
    fi
}

# Runs a command once to warm up (its output kept in $work/last.log, its status checked),
# then $runs times; prints "median_seconds peak_kib".
measure() {
    local log="$work/last.log" stats="$work/time.txt" times=() peak=0 line i
    if ! "$@" >"$log" 2>&1; then
        echo "failed: $(printf '%q ' "$@")" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %M' -o "$stats" "$@" >/dev/null 2>&1 ||
            { echo "failed on a timed run: $(printf '%q ' "$@")" >&2; exit 1; }
        read -r line <"$stats"
        times+=("${line% *}")
        [ "${line#* }" -gt "$peak" ] && peak=${line#* }
    done
    printf '%s\n' "${times[@]}" | sort -g |
        awk -v peak="$peak" '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
                                              printf "%.3f %d\n", m, peak }'
}

# Scores of the warm-up runs, so a fast but wrong run shows.
ffmpeg_score() { sed -n 's/.*\(PSNR y:[0-9.inf]*\).*/\1/p; s/.*\(SSIM Y:[0-9.]*\).*/\1/p' "$work/last.log" | tail -n 1; }
zelm_score() {
    sed -n "s/^Segment\[[0-9]*\]: $1: \([0-9.]*\).*/\1/p" "$work/last.log" | paste -sd' ' | sed "s/^/$1 segments /"
}

table="$work/table.txt" commands="$work/commands.txt"
: >"$table"; : >"$commands"
for round in $rounds; do
    for kind in raw h264; do
        for pair in "PSNR psnr" "ZELM ssim"; do
            set -- $pair
            metric=$1 filter=$2
            if [ "$metric" = PSNR ]; then build_commands "$kind" "$filter" -m PSNR; else build_commands "$kind" "$filter"; fi
            echo "[$round threads, $kind] zelm ${metric} ..." >&2
            m=$(measure "${zelm_cmd[@]}")
            read -r zt zk <<<"$m"
            zs=$(zelm_score "$metric")
            echo "[$round threads, $kind] ffmpeg $filter ..." >&2
            m=$(measure "${ffmpeg_cmd[@]}")
            read -r ft fk <<<"$m"
            fs=$(ffmpeg_score)
            awk -v r="$round" -v k="$kind" -v p="zelm $metric | ffmpeg $filter" -v n="$frames" \
                -v zt="$zt" -v zk="$zk" -v ft="$ft" -v fk="$fk" 'BEGIN {
                printf "%-7s %-5s %-24s %8.2f %8.1f %8.0f  %8.2f %8.1f %8.0f  %6.2f\n",
                       r, k, p, zt, n / zt, zk / 1024, ft, n / ft, fk / 1024, ft / zt }' >>"$table"
            {
                echo "# $round threads, $kind: zelm $metric ($zs) | ffmpeg $filter ($fs)"
                printf '%q ' "${zelm_cmd[@]}"; echo
                printf '%q ' "${ffmpeg_cmd[@]}"; echo
            } >>"$commands"
        done
    done
done

echo
echo "$("$zelm" --version 2>/dev/null || echo 'zelm ?'), $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3)," \
     "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs timed runs each, $frames frames of $size"
printf '%-7s %-5s %-24s %8s %8s %8s  %8s %8s %8s  %6s\n' threads input "comparison" \
       "zelm s" "fps" "MiB" "ffmpeg s" "fps" "MiB" "speed"
cat "$table"
echo "(s: median wall time; MiB: peak RSS; speed: zelm fps / ffmpeg fps)"
echo
cat "$commands"
