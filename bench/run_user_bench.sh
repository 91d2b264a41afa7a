#!/bin/sh
# Builds the viewer in Release and measures it as a user would: the real
# binary under a private Xvfb, driven through its console, chooser and boxes.
# Usage: bench/run_user_bench.sh [quick] [more options of bench/user/user_bench.py]
# Clips are kept in $BENCH_FILES/user (default /tmp/viewer-bench/user), the
# build in $BENCH_BUILD (default build-bench, as for bench/run_bench.sh).
# With BENCH_BEFORE=<commit>, that commit is built too (in a worktree beside
# the build) and its viewer runs taking turns with this one.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$here/build-bench}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIEWER_TESTS=OFF > /dev/null
cmake --build "$build" --target frameviewer bare_decode_tool > /dev/null
before=""
if [ -n "$BENCH_BEFORE" ]; then
  source_before="$build-before-src"
  [ -d "$source_before" ] || git -C "$here" worktree add --detach "$source_before" "$BENCH_BEFORE" > /dev/null
  git -C "$source_before" checkout -q --detach "$BENCH_BEFORE"
  cmake -S "$source_before" -B "$source_before/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIEWER_TESTS=OFF > /dev/null
  cmake --build "$source_before/build" --target frameviewer bare_decode_tool > /dev/null
  before="--before $source_before/build"
fi
# shellcheck disable=SC2086
PYTHONDONTWRITEBYTECODE=1 exec python3 "$here/bench/user/user_bench.py" --build "$build" $before \
  --folder "${BENCH_FILES:-/tmp/viewer-bench}/user" "$@"
