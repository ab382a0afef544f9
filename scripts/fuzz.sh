#!/usr/bin/env bash
# Build the fuzz targets of fuzz/ with clang (libFuzzer, ASan, UBSan) into
# build-fuzz/ and run each for SECONDS, starting from its committed corpus.
# Fails when any target finds something: the input is kept in
# build-fuzz/findings/TARGET/ (copy it into fuzz/corpus/TARGET/ once mended,
# so that the test suite replays it). Not part of the test suite.
#   scripts/fuzz.sh SECONDS [TARGET...]
# FUZZ_FORK=N runs N fuzzing processes a target (default 1); FUZZ_MERGE=1
# folds what the run found that reaches new code into fuzz/corpus/TARGET
# (minimised).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
bash scripts/deps.sh
out=build-fuzz
cmake -S . -B "$out" -DWENDA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j"$(nproc)" --target fuzz_all
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets <"$out/fuzz_targets.txt"; fi
fork=${FUZZ_FORK:-1}
failed=()
for t in "${targets[@]}"; do
  [ -n "$t" ] || continue
  mkdir -p "$out/corpus/$t" "$out/findings/$t" "$out/logs"
  log="$out/logs/$t.log"
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$out/findings/$t/")
  [ "$fork" -gt 1 ] && args+=(-fork="$fork")
  echo "== $t: ${seconds}s"
  if "$out/fuzz/fuzz_$t" "${args[@]}" "$out/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(grep -aoE '(Done [0-9]+ runs|stat::number_of_executed_units: *[0-9]+|^#[0-9]+)' "$log" | tail -1 | grep -oE '[0-9]+' | head -1)
    echo "   no finding, ${runs:-?} runs (log $log)"
  else
    echo "   FINDING (log $log):"
    grep -aE 'ERROR|SUMMARY|broken promise|differs|Test unit written' "$log" | head -8 | sed 's/^/   /'
    failed+=("$t")
  fi
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    # Edges only (no hit counts, no comparisons): the committed corpus stays small.
    "$out/fuzz/fuzz_$t" -merge=1 -use_counters=0 -use_cmp=0 "fuzz/corpus/$t" "$out/corpus/$t" >>"$log" 2>&1 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
echo "no findings"
