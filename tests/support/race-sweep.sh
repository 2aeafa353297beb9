#!/usr/bin/env bash
# Runs the suites where races show: on two crowded cores, each with a CPU-bound loop beside the tests.
# The native suite 20 times on the first core (ctest -j 4, so that its tests also compete with each
# other) while the web unit and component tests run 5 times on the second; then the end-to-end suites
# twice on both. Run it after scripts/build.sh (or scripts/test.sh) before a large change.
# Usage: tests/support/race-sweep.sh [CORE]   (CORE and the next one; default the last two cores)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
BUILD_DIR="${BUILD_DIR:-build}"

cores=$(nproc)
first="${1:-$((cores >= 2 ? cores - 2 : 0))}"
second=$((first + 1 < cores ? first + 1 : first))
[ -f "$BUILD_DIR/shell/tessaline-control" ] || {
  echo "race-sweep: build first (scripts/build.sh)" >&2
  exit 2
}

loops=()
trap '((${#loops[@]})) && kill "${loops[@]}" 2>/dev/null' EXIT
for core in $(printf '%s\n' "$first" "$second" | sort -u); do
  taskset -c "$core" sh -c 'while :; do :; done' &
  loops+=($!)
done

logs="$(mktemp -d /tmp/tessaline-race-sweep.XXXXXX)"
echo "race-sweep: cores $first and $second, each beside a busy loop; logs in $logs"
failed=0

native() {
  taskset -c "$first" tests/support/session.sh \
    ctest --test-dir "$BUILD_DIR" --repeat until-fail:20 -j 4 --output-on-failure >"$logs/native.log" 2>&1
}
web() {
  local run
  for run in 1 2 3 4 5; do
    taskset -c "$second" npx vitest run >"$logs/web-$run.log" 2>&1 || return 1
  done
}
native &
native_pid=$!
web &
web_pid=$!
if wait "$native_pid"; then echo "race-sweep: native suite 20 times: passed"; else
  echo "race-sweep: native suite: FAILED (see $logs/native.log)"
  failed=1
fi
if wait "$web_pid"; then echo "race-sweep: web tests 5 times: passed"; else
  echo "race-sweep: web tests: FAILED (see $logs/web-*.log)"
  failed=1
fi

for run in 1 2; do
  if taskset -c "$first,$second" tests/support/e2e.sh >"$logs/e2e-$run.log" 2>&1; then
    echo "race-sweep: end-to-end run $run: passed"
  else
    echo "race-sweep: end-to-end run $run: FAILED (see $logs/e2e-$run.log)"
    failed=1
  fi
done
exit "$failed"
