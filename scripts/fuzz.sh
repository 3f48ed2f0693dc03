#!/usr/bin/env bash
# Runs each libFuzzer target of tests/fuzz for SECONDS (default 60), under
# AddressSanitizer and UndefinedBehaviorSanitizer, starting from the seed
# corpus in tests/fuzz/corpus/<target>/. New inputs are kept in
# build-asan/fuzz/corpus-<target>/ (the seeds stay as they are); an input that
# breaks a target is written to build-asan/fuzz/achados-<target>/ and the
# script fails. A finding becomes a regression file: copy it into the
# target's corpus folder, where ctest runs it on every build, and fix the
# code.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
targets=(ofx request object packet)
bash scripts/build-sanitized.sh --target "${targets[@]/#/fuzz_}"

status=0
for name in "${targets[@]}"; do
  work="build-asan/fuzz/corpus-$name"
  findings="build-asan/fuzz/achados-$name"
  log="build-asan/fuzz/$name.log"
  mkdir -p "$work" "$findings"
  if build-asan/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    # The last status line (executions, coverage, corpus) and the totals.
    summary=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
    echo "fuzz_$name: ${seconds} s, ${runs:-?} execuções, sem achados; ${summary}"
  else
    status=1
    echo "fuzz_$name: ACHADO (entrada em $findings/, registro em $log)"
    grep -E 'ERROR|SUMMARY|runtime error|deadly signal|uncaught|Test unit written' "$log" | head -n 20 || true
  fi
done
exit "$status"
