#!/usr/bin/env bash
# Set-up on a fresh Debian 12 machine (as root): installs what is missing, builds, then
#   demo  - makes a sample pair and runs a real analysis with a report
#   test  - runs the whole test suite
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-demo}

packages=(build-essential cmake ninja-build pkg-config git
          libavformat-dev libavcodec-dev libavutil-dev ffmpeg
          nlohmann-json3-dev libtbb-dev libgtest-dev libgmock-dev libbenchmark-dev)
if [ "$mode" = test ]; then
  packages+=(zsh fish libjxl-testdata)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
# The test build also compiles the benchmarks, so that they keep building.
bench=OFF
[ "$mode" = test ] && bench=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELM_BUILD_BENCH=$bench
cmake --build build -j "$jobs"

case "$mode" in
  test)
    bash tests/report/browser/install.sh
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  demo)
    bash scripts/make-sample.sh sample
    build/bin/zelm -t sample/test.mp4 -r sample/reference.mp4 -m ZELM PSNR MSE -v -o sample/results.csv
    ;;
  *)
    echo "usage: scripts/setup.sh demo|test" >&2
    exit 64
    ;;
esac
