#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with ASan and UBSan), replays their seeds and saved
# failures, then fuzzes each target for a set time and prints the executions it reached.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]   (targets: fuzz/CMakeLists.txt)
# Targets run side by side, one per core (FUZZ_JOBS overrides). An input that crashes a target or
# breaks one of its checks is kept as fuzz/regressions/<target>/<kind>-<hash>: check it in (under
# a name that says what it shows) once the fault is mended, and both builds replay it from then
# on. New coverage found while fuzzing stays in build-fuzz/corpus/, which is not checked in.
# FUZZ_SEED fixes libFuzzer's random seed, so a run can be repeated mutation for mutation (the
# test script uses one; unset, each run explores afresh). Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-$(nproc)}

command -v clang++ >/dev/null || scripts/install-deps.sh --tests
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
ctest --preset fuzz

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -n 's/^  \([a-z_]*\):.*/\1/p' fuzz/CMakeLists.txt)
fi

# Inputs of up to 256 KiB: large enough that a reader whose time grows with the square of its
# input takes seconds on one (a 4 KiB input hid that in milliseconds). An input that takes over
# FUZZ_SLOW seconds (10 by default: far below what a square-time reader needs for 256 KiB, far
# above what a stalled but linear one does) is kept as slow-unit-<hash> and fails the target
# like a crash; 30 s and 2 GiB each at most (generous: a busy machine can stall a run for seconds);
# leaks count as failures.
slow=${FUZZ_SLOW:-10}
options=(-max_total_time="$seconds" -max_len=262144 -report_slow_units="$slow" -timeout=30
         -rss_limit_mb=2048 -print_final_stats=1 -seed="${FUZZ_SEED:-0}")

# Fuzzes one target; its log and a one-line result go to build-fuzz/.
fuzz_one() {
  local target=$1 start=$SECONDS result runs
  local log=build-fuzz/fuzz-$target.log regressions=fuzz/regressions/$target
  mkdir -p "build-fuzz/corpus/$target" "$regressions"
  # New inputs go to the first folder (the scratch corpus), never into the checked-in seeds.
  local marker=build-fuzz/fuzz-$target.started
  touch "$marker"
  if build-fuzz/fuzz/fuzz_"$target" "${options[@]}" -artifact_prefix="$regressions/" \
       "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
  fi
  # libFuzzer only reports a slow input; here it fails the target.
  if [ -n "$(find "$regressions" -name 'slow-unit-*' -newer "$marker" 2>/dev/null)" ]; then
    result="FAILED: an input took over ${slow} s (see $log, $regressions/slow-unit-*)"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-16s %14s %8s  %s\n' "$target" "${runs:-?}" "$((SECONDS - start))" "$result" \
    >"build-fuzz/fuzz-$target.result"
}

for target in "${targets[@]}"; do
  rm -f "build-fuzz/fuzz-$target.result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait

printf '%-16s %14s %8s  %s\n' target executions seconds result
failed=()
for target in "${targets[@]}"; do
  if [ -f "build-fuzz/fuzz-$target.result" ]; then
    cat "build-fuzz/fuzz-$target.result"
  else
    echo "$target: did not run"
  fi
  grep -q ' ok$' "build-fuzz/fuzz-$target.result" 2>/dev/null || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failing inputs were kept under fuzz/regressions/ for: ${failed[*]}"
  git status --short --untracked-files=all fuzz/regressions
  exit 1
fi
