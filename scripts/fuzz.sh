#!/usr/bin/env bash
# libFuzzer runs of the frame, packet and delta decoders and of a whole call as
# the server answers it, over their seed corpora in fuzz/corpus. Fails when a
# target crashes or trips a sanitizer.
#   FUZZ_SECONDS  seconds per target (default 20)
#   FUZZ_RUNS     instead: executions per target, shared by FUZZ_JOBS processes
#                 (make fuzz-long: 10 million each)
#   FUZZ_JOBS     processes per target with FUZZ_RUNS (default: half the cores)
#   FUZZ_TARGETS  the targets (default: frame packet delta call)
#   BUILD         build folder (default build-fuzz)
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}
RUNS=${FUZZ_RUNS:-}
JOBS=${FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}
TARGETS=${FUZZ_TARGETS:-frame packet delta call}

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCTB_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz_all

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in $TARGETS; do
  exe="$PWD/$BUILD/bin/fuzz_$target"
  seeds="$PWD/fuzz/corpus/$target"
  # New inputs go to the build folder; the seeds in the tree stay as they are.
  work="$PWD/$BUILD/corpus/$target"
  logs="$PWD/$BUILD/logs/$target"
  rm -rf "$logs"
  mkdir -p "$work" "$logs" "$BUILD/crashes"
  opts=(-max_len=65536 -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$PWD/$BUILD/crashes/${target}-" -print_final_stats=1)
  start=$(date +%s)
  if [ -n "$RUNS" ]; then
    echo "== fuzz_$target ($RUNS execuções em $JOBS processos)"
    # Each job writes fuzz-N.log in the folder it starts in.
    (cd "$logs" && "$exe" "${opts[@]}" -jobs="$JOBS" -workers="$JOBS" -runs=$(( (RUNS + JOBS - 1) / JOBS )) \
        "$work" "$seeds" >"$logs/driver.log" 2>&1) || true
  else
    echo "== fuzz_$target (${SECONDS_PER_TARGET}s)"
    "$exe" "${opts[@]}" -max_total_time="$SECONDS_PER_TARGET" "$work" "$seeds" >"$logs/fuzz-0.log" 2>&1 || true
  fi
  elapsed=$(( $(date +%s) - start ))
  runs=$(cat "$logs"/fuzz-*.log | awk '/^stat::number_of_executed_units/ {n += $NF} END {print n + 0}')
  done_jobs=$(cat "$logs"/fuzz-*.log | grep -c '^Done' || true)
  jobs_expected=$([ -n "$RUNS" ] && echo "$JOBS" || echo 1)
  if grep -lE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|==[0-9]+==ERROR' "$logs"/fuzz-*.log >/dev/null 2>&1 \
     || [ "$done_jobs" -lt "$jobs_expected" ]; then
    echo "fuzz_$target FAILED; see $logs/ and $BUILD/crashes/" >&2
    for f in "$logs"/fuzz-*.log; do tail -n 40 "$f" >&2; done
    status=1
  else
    echo "fuzz_$target: $runs execuções em ${elapsed}s, 0 falhas, $(ls "$work" | wc -l) entradas novas em $work"
  fi
done
exit $status
