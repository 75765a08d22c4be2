#!/usr/bin/env bash
# Short libFuzzer runs of the frame, packet and delta decoders over their seed
# corpora. Fails when a target crashes or trips a sanitizer.
#   FUZZ_SECONDS  seconds per target (default 20)
#   BUILD         build folder (default build-fuzz)
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCTB_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz_all

status=0
for target in frame packet delta; do
  exe="$BUILD/bin/fuzz_$target"
  seeds="fuzz/corpus/$target"
  # New inputs go to the build folder; the seeds in the tree stay as they are.
  work="$BUILD/corpus/$target"
  mkdir -p "$work" "$BUILD/crashes"
  echo "== fuzz_$target (${SECONDS_PER_TARGET}s)"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$exe" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$BUILD/crashes/${target}-" -print_final_stats=1 "$work" "$seeds" 2>"$BUILD/fuzz_$target.log"; then
    echo "fuzz_$target FAILED; see $BUILD/fuzz_$target.log and $BUILD/crashes/" >&2
    tail -n 40 "$BUILD/fuzz_$target.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$BUILD/fuzz_$target.log" || true
  fi
done
exit $status
