#!/usr/bin/env bash
# Set-up on a fresh Debian 12 machine (as root): installs what is missing, builds, then
#   demo  - makes a sample pair and runs a real analysis with a report
#   test  - runs the whole test suite, then again built with AddressSanitizer and
#           UndefinedBehaviorSanitizer (build-asan), then builds the libFuzzer targets with clang
#           (build-fuzz) and runs each for a minute
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-demo}

# The tests make their fixtures with the ffmpeg command of the system, whatever its version.
# dpkg-dev, nasm, libdav1d-dev and zlib1g-dev build FFmpeg when the system's is older than 7.1.
packages=(build-essential cmake ninja-build pkg-config git
          libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
          dpkg-dev nasm libdav1d-dev zlib1g-dev
          nlohmann-json3-dev libtbb-dev libgtest-dev libgmock-dev libbenchmark-dev)
if [ "$mode" = test ]; then
  # The shells for the completion tests; pictures for the calibration tests on real content;
  # clang for the fuzz targets.
  packages+=(zsh fish forensics-samples-files libjxl-testdata clang-14 libclang-rt-14-dev)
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

# Every build below, the sanitizer and fuzz builds too, links the same FFmpeg.
ffmpeg_pkgconfig=$(bash scripts/build-ffmpeg.sh)
if [ -n "$ffmpeg_pkgconfig" ]; then
  export PKG_CONFIG_PATH=$ffmpeg_pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
  echo "FFmpeg: $(dirname "$(dirname "$ffmpeg_pkgconfig")")"
else
  echo "FFmpeg: the system's"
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

    # Any sanitizer report aborts the process that made it, so it fails its test. The browser
    # tests stay with the plain build.
    sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    # g++ warns falsely inside the standard library's headers when instrumenting them.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELM_BUILD_BENCH=OFF \
      "-DCMAKE_CXX_FLAGS=$sanitizers -Wno-maybe-uninitialized -Wno-restrict"
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^BrowserReport\.'

    CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZELM_BUILD_TESTS=OFF -DZELM_BUILD_FUZZ=ON "-DCMAKE_CXX_FLAGS=$sanitizers"
    cmake --build build-fuzz -j "$jobs" --target zelm_fuzz_iso_boxes zelm_fuzz_results_reader
    bash tests/fuzz/run.sh build-fuzz 60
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
