#!/usr/bin/env bash
# Whole standard runs of zelm on a 1080p pair of real phone video, as ratios against the ffmpeg
# CLI taken in the same session:
#   raw 8-bit 4:2:0:  zelm -m ZELM PSNR  and  zelm (metric ZELM)  against  ffmpeg -lavfi ssim
#                     zelm -m ZELM PSNR with ZELM_THREADS=8 against ZELM_THREADS=1
#   H.264:            zelm (metric ZELM)  against  ffmpeg decoding both files (-f null)
# with the peak RSS of every zelm run (the bound applies to the raw pair).
#
# The pair is made once in WORK_DIR from the phone video of the forensics-samples-files
# package (46 frames at 30 fps, played forward, backward, forward, backward: 184 frames): the
# reference is x264 CRF 16 of it, the test x264 CRF 35 of the reference; the .yuv files are
# their decoded frames.
#
# The commands run in rounds, each round every command once in turn, so that a change of load
# on a shared machine touches them alike; a round is timed only after one warm-up round. The
# table gives each command's median wall time and largest peak RSS, then the median over the
# rounds of each ratio of two commands timed in the same round (above 1: the first is faster).
# --stress runs `stress-ng --stream 2` beside every timed round. The load average is shown
# before and after.
#
#   bench/run/standard_targets.sh [--build DIR] [--rounds N] [--stress] [WORK_DIR]
#   (WORK_DIR defaults to DIR/standard-targets; DIR defaults to build beside bench/)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$repo/bench/run/runner-options.sh"
build="$repo/build"
rounds=5
stress=0
option() {
    case "$1" in
        --rounds) rounds=${2-}; taken=2 ;;
        --stress) stress=1; taken=1 ;;
    esac
}
parse_runner_options "$@"
work=${work:-$build/standard-targets}
movie=/usr/share/forensics-samples/original-files/movie1/VID_20191220_170832.mp4
require_runner_tools
[ -f "$movie" ] || { echo "no $movie: apt-get install forensics-samples-files" >&2; exit 1; }
if [ "$stress" = 1 ]; then command -v stress-ng >/dev/null || { echo "no stress-ng: apt-get install stress-ng" >&2; exit 1; }; fi
require_count --rounds "$rounds"
mkdir -p "$work"
work=$(cd "$work" && pwd)

width=1920 height=1080 rate=30 frames=184
size=${width}x${height}
src_yuv="$work/phone-1080p.yuv"
ref_mp4="$work/ref-1080p.mp4" test_mp4="$work/test-1080p-crf35.mp4"
ref_yuv="$work/ref-1080p.yuv" test_yuv="$work/test-1080p-crf35.yuv"
raw_in=(-f rawvideo -pix_fmt yuv420p -video_size "$size" -framerate "$rate")

# Each file is written under a temporary name and renamed, so an interrupted run leaves
# nothing that a rerun would take for a finished file.
make_file() {
    local out=$1 format=$2; shift 2
    [ -s "$out" ] && return 0
    echo "making $(basename "$out")" >&2
    ffmpeg -nostdin -loglevel error -y "$@" -f "$format" "$out.part" && mv "$out.part" "$out"
}
# The clip's frames as decoded at 30 fps (46), then forward, backward, forward, backward.
make_file "$work/phone-46.yuv" rawvideo -i "$movie" -an -pix_fmt yuv420p
make_file "$src_yuv" rawvideo "${raw_in[@]}" -i "$work/phone-46.yuv" -filter_complex \
    "[0:v]split[a][b];[b]reverse[r];[a][r]concat=n=2:v=1,split[c][d];[c][d]concat=n=2:v=1,setpts=N/$rate/TB" \
    -r "$rate" -pix_fmt yuv420p
make_file "$ref_mp4" mp4 "${raw_in[@]}" -i "$src_yuv" -c:v libx264 -preset fast -crf 16 -pix_fmt yuv420p
make_file "$test_mp4" mp4 -i "$ref_mp4" -c:v libx264 -preset fast -crf 35 -pix_fmt yuv420p
make_file "$ref_yuv" rawvideo -i "$ref_mp4" -pix_fmt yuv420p
make_file "$test_yuv" rawvideo -i "$test_mp4" -pix_fmt yuv420p
for f in "$src_yuv" "$ref_yuv" "$test_yuv"; do
    [ "$(stat -c %s "$f")" -eq $((width * height * 3 / 2 * frames)) ] ||
        { echo "$f is not $frames frames of $size 4:2:0; delete it and rerun" >&2; exit 1; }
done

results="$work/zelm-results.csv"
zelm_raw=("$zelm" -t "$test_yuv" -r "$ref_yuv" -tr "$size" -tb 8 -tcs 420 -tfr "$rate" -ttc ITU_R_709_2
          -rr "$size" -rb 8 -rcs 420 -rfr "$rate" -rtc ITU_R_709_2 -o "$results")
ffmpeg_cli=(ffmpeg -nostdin -hide_banner -nostats)
names=(zelm_zelm_psnr zelm_zelm zelm_zelm_psnr_8 zelm_zelm_psnr_1 ffmpeg_ssim zelm_h264 ffmpeg_decode)
declare -A cmd
cmd[zelm_zelm_psnr]="${zelm_raw[*]@Q} -m ZELM PSNR"
cmd[zelm_zelm]="${zelm_raw[*]@Q}"
cmd[zelm_zelm_psnr_8]="env ZELM_THREADS=8 ${zelm_raw[*]@Q} -m ZELM PSNR"
cmd[zelm_zelm_psnr_1]="env ZELM_THREADS=1 ${zelm_raw[*]@Q} -m ZELM PSNR"
cmd[ffmpeg_ssim]="${ffmpeg_cli[*]@Q} ${raw_in[*]@Q} -i ${test_yuv@Q} ${raw_in[*]@Q} -i ${ref_yuv@Q} -lavfi '[0:v][1:v]ssim' -f null -"
cmd[zelm_h264]="${zelm@Q} -t ${test_mp4@Q} -r ${ref_mp4@Q} -o ${results@Q}"
cmd[ffmpeg_decode]="${ffmpeg_cli[*]@Q} -i ${test_mp4@Q} -i ${ref_mp4@Q} -map 0:v -f null - -map 1:v -f null -"

# Runs command $1 once; appends "seconds peak_kib" to $work/$1.times (not when $2 is warm-up).
run_once() {
    local name=$1 log="$work/$1.log" stats="$work/time.txt"
    if ! /usr/bin/time -f '%e %M' -o "$stats" bash -c "exec ${cmd[$name]}" >"$log" 2>&1; then
        echo "failed: ${cmd[$name]}" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    [ "${2:-}" = warm-up ] || cat "$stats" >>"$work/$name.times"
}

stress_pid=""
stop_stress() { if [ -n "$stress_pid" ]; then kill "$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true; stress_pid=""; fi; }
trap stop_stress EXIT

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for name in "${names[@]}"; do : >"$work/$name.times"; run_once "$name" warm-up; done
if [ "$stress" = 1 ]; then
    stress-ng --stream 2 --timeout 0 --quiet >/dev/null 2>&1 &
    stress_pid=$!
    sleep 2
fi
for ((r = 1; r <= rounds; r++)); do
    echo "round $r of $rounds" >&2
    for name in "${names[@]}"; do run_once "$name"; done
done
stop_stress
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { cut -d' ' -f1 "$work/$1.times" | median; }
peak_mib() { cut -d' ' -f2 "$work/$1.times" | sort -n | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'; }
# Median over the rounds of (time of $2) / (time of $1): above 1, $1 is faster.
ratio() { paste -d' ' "$work/$1.times" "$work/$2.times" | awk '{ print $3 / $1 }' | median | awk '{ printf "%.2f", $1 }'; }
score() { sed -n "s/^Segment\[[0-9]*\]: \([A-Z]*\): \([0-9.]*\).*/\1 \2/p" "$work/$1.log" | head -n 2 | paste -sd' '; }

echo
echo "$("$zelm" --version 2>/dev/null || echo 'zelm ?'), $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3)," \
     "$(nproc) cores ($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)), $frames frames of $size"
echo "load before $load_before, after $load_after; $rounds timed rounds$([ "$stress" = 1 ] && echo ', stress-ng --stream 2 beside')"
printf '%-18s %8s %8s %8s\n' command "s" "fps" "MiB"
for name in "${names[@]}"; do
    t=$(seconds "$name")
    printf '%-18s %8.3f %8.1f %8s\n' "$name" "$t" "$(echo "$frames / $t" | bc -l)" \
        "$([ "${name%%_*}" = zelm ] && peak_mib "$name" || echo -)"
done
echo "(s: median wall time; MiB: largest peak RSS)"
echo
echo "target                                          ratio   bound"
printf '%-47s %5s   >= 1.25\n' "ffmpeg ssim / zelm -m ZELM PSNR (raw)" "$(ratio zelm_zelm_psnr ffmpeg_ssim)"
printf '%-47s %5s   >= 1.5\n' "ffmpeg ssim / zelm ZELM (raw)" "$(ratio zelm_zelm ffmpeg_ssim)"
printf '%-47s %5s   >= 5\n' "1 thread / 8 threads, zelm -m ZELM PSNR (raw)" "$(ratio zelm_zelm_psnr_8 zelm_zelm_psnr_1)"
printf '%-47s %5s   <= 1.15\n' "zelm ZELM (H.264) / ffmpeg decoding both" "$(ratio ffmpeg_decode zelm_h264)"
printf '%-47s %5s   < 80\n' "peak RSS of zelm on the raw pair, MiB" \
    "$(for n in zelm_zelm_psnr zelm_zelm zelm_zelm_psnr_8 zelm_zelm_psnr_1; do peak_mib "$n"; echo; done | sort -g | tail -n 1)"
echo
echo "scores: raw $(score zelm_zelm_psnr); H.264 $(score zelm_h264)"
for name in "${names[@]}"; do echo "$name: ${cmd[$name]}"; done
