#!/usr/bin/env bash
# Runs the fuzz targets of tests/fuzz/ (libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer)
# over their corpora, all at once, each for SECONDS (default 600), or only the TARGETs named. Fails on
# any finding, and keeps the input that found it in <build>-sanitize/fuzz-findings/. New inputs go to
# <build>-sanitize/fuzz-corpus/<target>/, beside the committed seeds in tests/fuzz/corpus/<target>/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
TREE="${SANITIZE_DIR:-$BUILD_DIR-sanitize}"
seconds="${1:-600}"
shift || true

tests/support/sanitizer-tree.sh build-fuzz || exit 1
# shellcheck source=tests/support/sanitizer-options.sh
source tests/support/sanitizer-options.sh

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
findings="$TREE/fuzz-findings"
mkdir -p "$findings"

declare -A pids=()
for target in "${targets[@]}"; do
  binary="$TREE/tests/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz: no target $target" >&2
    exit 2
  fi
  mkdir -p "$TREE/fuzz-corpus/$target"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$TREE/fuzz-corpus/$target" "tests/fuzz/corpus/$target" \
    >"$TREE/fuzz-$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$TREE/fuzz-$target.log" | grep -o '[0-9]*$')
    echo "fuzz: $target: no finding in ${runs:-?} runs"
  else
    failed=1
    echo "fuzz: $target: FINDING (log $TREE/fuzz-$target.log, input in $findings/)" >&2
    grep -v '^#\|^INFO' "$TREE/fuzz-$target.log" | head -40 >&2
  fi
done
exit $failed
