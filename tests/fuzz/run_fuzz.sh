#!/usr/bin/env bash
# Builds the video service fuzzers with clang in their own build folder,
# fuzzes for a bounded time, then runs every seed once. Exits non-zero on
# any crash, leak, single allocation above 512 MiB, memory use above 1 GiB,
# or input that takes over 10 s. (libavformat alone may take 200 MiB for a
# few kilobytes that claim millions of samples, and the sanitizer's
# allocator keeps much of what is freed: the whole process came within
# 50 MiB of a 512 MiB limit in 30 s of fuzzing.)
# An input found taking over 1 s is run again alone: under 10 s it is
# reported and kept (slow, not stuck), and fuzzing goes on. Damaged files
# can make the libraries slow in ways no code of ours bounds (a decoder
# set up afresh for every packet), and fuzzing at random would otherwise
# fail now and then on them; a loop that never ends, or work that grows
# with the square of the file, still fails.
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_SECONDS    fuzzing time in all (default 120): three eighths through
#                   the whole service, three eighths reading every frame in
#                   a chosen order, a quarter on the container readers alone
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-120}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
sanitizers+=" -fsanitize-coverage-ignorelist=$PWD/tests/fuzz/coverage_ignore.txt"
sanitizers+=" -fsanitize-ignorelist=$PWD/tests/fuzz/sanitize_ignore.txt"
targets=(avi_fuzzer frame_order_fuzzer container_fuzzer)
shares=(3 3 2) # eighths of the fuzzing time

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DVIEWER_FUZZ=ON -DVIEWER_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" avi_fuzz_seeds

work="$build/fuzz"
seeds="$work/seeds"
corpus="$work/corpus"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
"$build/tests/fuzz/avi_fuzz_seeds" "$seeds"
# Small real-codec files of every container, when the ffmpeg tool is there.
tests/fuzz/make_media_seeds.sh "$seeds"
# Regression inputs kept from earlier findings.
if compgen -G "tests/fuzz/seeds/*" >/dev/null; then
  cp tests/fuzz/seeds/* "$seeds/"
fi
# libFuzzer takes one dictionary.
cat tests/fuzz/avi.dict tests/fuzz/media.dict > "$work/all.dict"

slow=1      # seconds: an input this slow is reported and kept
stuck=10    # seconds: an input this slow fails the run
options=(-rss_limit_mb=1024 -malloc_limit_mb=512 -detect_leaks=1 -dict="$work/all.dict" -artifact_prefix="$work/")
# ASan's quarantine holds up to 256 MiB of freed memory by default, which
# would count against the memory limit; 64 MiB still catches late uses.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

slow_found=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  time=$((seconds * shares[i] / 8))
  mkdir -p "$corpus/$target"
  echo "fuzzing $target for $time s"
  end=$((SECONDS + time))
  # A slow input stops the fuzzer; it goes on with the time left.
  while left=$((end - SECONDS)); [ $left -gt 0 ]; do
    status=0
    "$build/tests/fuzz/$target" "${options[@]}" -timeout=$slow -timeout_exitcode=77 \
      -max_total_time=$left -print_final_stats=1 "$corpus/$target" "$seeds" || status=$?
    [ $status -eq 77 ] || { [ $status -eq 0 ] && break; exit $status; }
    unit=$(ls -t "$work"/timeout-* | head -n 1)
    echo "slow input (over $slow s): $unit; run again alone, limit $stuck s"
    "$build/tests/fuzz/$target" "${options[@]}" -timeout=$stuck -runs=1 "$unit"
    echo "slow, not stuck: kept as $unit"
    slow_found=$((slow_found + 1))
  done
done
echo "every seed once"
for target in "${targets[@]}"; do
  "$build/tests/fuzz/$target" "${options[@]}" -timeout=$stuck -runs=0 "$seeds"
done
echo "fuzzing found nothing; slow inputs kept: $slow_found"
