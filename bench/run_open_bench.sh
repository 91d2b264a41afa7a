#!/bin/sh
# Builds the open benchmark in Release and runs it over an hour of generated
# 1080p video in MP4, Matroska (no cues), MPEG-TS and AVI (about 6.5 GB, made
# once and kept in $BENCH_FILES/open, default /tmp/viewer-bench/open).
# Usage: bench/run_open_bench.sh [quick]   (quick: two minutes of video)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIEWER_TESTS=OFF > /dev/null
cmake --build "$build" --target open_bench > /dev/null
exec "$build/bench/open/open_bench" "${BENCH_FILES:-/tmp/viewer-bench}/open" "$@"
