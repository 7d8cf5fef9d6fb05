#!/usr/bin/env bash
# Makes a sample pair in the given folder: a textured, moving reference (lossless H.264) and a
# strongly compressed copy of it as the test.
set -euo pipefail
out=${1:-sample}
mkdir -p "$out"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "mandelbrot=size=960x540:rate=30,format=yuv420p,noise=alls=6:allf=t" -t 4 \
  -c:v libx264 -qp 0 -preset veryfast "$out/reference.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/reference.mp4" \
  -c:v libx264 -crf 38 -preset medium "$out/test.mp4"
echo "Sample pair: $out/reference.mp4 (reference), $out/test.mp4 (test)"
