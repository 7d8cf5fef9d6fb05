#!/usr/bin/env bash
# Decoding speed of the container reader against the ffmpeg CLI on the same files, in the
# same run: a 1080p H.264 file and a 1080p 10-bit HEVC file, made here once.
#   bench/input/reader_bench.sh [build-dir]   (the build needs -DZELM_BUILD_BENCH=ON)
set -euo pipefail
build=${1:-build}
bench="$build/bin/zelm_bench_input"
[ -x "$bench" ] || { echo "no $bench: configure with -DZELM_BUILD_BENCH=ON and build zelm_bench_input" >&2; exit 1; }
work=${ZELM_BENCH_DIR:-/tmp/zelm-reader-bench}
mkdir -p "$work"

source="testsrc2=s=1920x1080:r=30:d=10,noise=alls=12:allf=t"
h264="$work/h264-1080p.mp4"
hevc="$work/hevc10-1080p.mp4"
[ -s "$h264" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "$source" -c:v libx264 -preset fast -crf 23 -bf 3 "$h264"
[ -s "$hevc" ] || ffmpeg -nostdin -loglevel error -y -f lavfi -i "$source,format=yuv420p10le" -c:v libx265 \
    -preset ultrafast -crf 24 -x265-params log-level=error "$hevc"

max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b) ? a : b }'; }

# Runs alternate between the two decoders and each keeps its best, so that other load on the
# machine weighs on both alike.
runs=${ZELM_BENCH_RUNS:-5}
for file in "$h264" "$hevc"; do
    frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$file")
    ffmpegBest=0
    readerBest=0
    for ((run = 0; run < runs; ++run)); do
        rtime=$(ffmpeg -nostdin -benchmark -threads 0 -i "$file" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
        ffmpegBest=$(max "$(awk -v f="$frames" -v t="$rtime" 'BEGIN { printf "%.1f", f / t }')" "$ffmpegBest")
        fps=$(ZELM_BENCH_VIDEO="$file" "$bench" --benchmark_filter=FormattedVideoReaderWholeFile \
            --benchmark_format=csv 2>/dev/null | awk -F, '/FormattedVideoReaderWholeFile/ { printf "%.1f", $NF }')
        readerBest=$(max "$fps" "$readerBest")
    done
    ratio=$(awk -v a="$readerBest" -v b="$ffmpegBest" 'BEGIN { printf "%.2f", a / b }')
    printf '%-18s frames %4s  ffmpeg %7s fps  reader %7s fps  ratio %s\n' "$(basename "$file")" "$frames" \
        "$ffmpegBest" "$readerBest" "$ratio"
done
