#!/usr/bin/env bash
# ZELM + PSNR per frame (zelm_bench_analysis, all cores) against the ffmpeg CLI's ssim filter
# on a 1080p pair, measured one after the other in the same session. The pair is 120 frames
# of textured moving content (8-bit 4:2:0 raw YUV) and its x264 CRF 35 encode, decoded.
#   bench/analysis/zelm_vs_ssim.sh [--build DIR] [WORK_DIR]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$repo/build"
if [ "${1:-}" = "--build" ]; then build=$2; shift 2; fi
work=${1:-$build/zelm-vs-ssim}
bench="$build/bin/zelm_bench_analysis"
[ -x "$bench" ] || { echo "no $bench: configure with -DZELM_BUILD_BENCH=ON and build zelm_bench_analysis" >&2; exit 1; }
mkdir -p "$work"
ref="$work/ref1080.yuv" tst="$work/tst1080.yuv"
if [ ! -f "$tst" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "mandelbrot=s=1920x1080:r=30:start_scale=0.3:end_scale=0.05:end_pts=200,format=yuv420p,noise=alls=6:allf=t,gblur=sigma=0.6" \
        -frames:v 120 -f rawvideo "$ref"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i "$ref" \
        -c:v libx264 -preset veryfast -crf 35 "$work/tst1080.mp4"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/tst1080.mp4" -f rawvideo "$tst"
fi
raw=(-f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30)
ssim_cmd=(ffmpeg -nostdin -hide_banner -loglevel error "${raw[@]}" -i "$tst" "${raw[@]}" -i "$ref" -lavfi "[0:v][1:v]ssim" -f null -)
echo "ffmpeg: ${ssim_cmd[*]}"
best=""
for run in 1 2 3 4 5; do
    start=$(date +%s.%N); "${ssim_cmd[@]}"; end=$(date +%s.%N)
    fps=$(echo "120 / ($end - $start)" | bc -l)
    printf "  run %d: %.1f fps\n" "$run" "$fps"
    best=$(printf "%s\n%s\n" "$best" "$fps" | sort -g | tail -1)
done
echo "zelm: $bench --benchmark_filter='ZELMAndPSNRPerFrame/height:1080/threads:0' --benchmark_repetitions=5"
zelm_ms=$("$bench" --benchmark_filter='ZELMAndPSNRPerFrame/height:1080/threads:0' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ {print $2}')
zelm_fps=$(echo "1000 / $zelm_ms" | bc -l)
printf "ssim best %.1f fps; ZELM + PSNR median %.2f ms = %.1f fps; ratio %.2f\n" "$best" "$zelm_ms" "$zelm_fps" \
    "$(echo "$zelm_fps / $best" | bc -l)"
