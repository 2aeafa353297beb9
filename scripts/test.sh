#!/usr/bin/env bash
# Sets up, builds and runs every test suite: formatting, lint, type check, web unit and component tests,
# native tests (inside a headless desktop session with Secret Service), browser and desktop end-to-end.
set -uo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR="${BUILD_DIR:-build}"
export TESSALINE_WEB_OUT="$PWD/$BUILD_DIR/web-dist"

scripts/setup.sh || exit 1
export TESSALINE_SET_UP=1

declare -a results=()
failed=0
stage() {
  local name="$1"
  shift
  echo
  echo "=== $name ==="
  if "$@"; then
    results+=("ok      $name")
  else
    results+=("FAILED  $name")
    failed=$((failed + 1))
  fi
}

stage "format (prettier)" npx prettier --check --log-level warn .
stage "format (clang-format)" bash -c 'files=$(git ls-files -- "config/*.cpp" "config/*.hpp" "shell/*.cpp" "shell/*.hpp" "bench/*.cpp" "bench/*.hpp" "tests/*.cpp" "tests/*.hpp"); [ -z "$files" ] || clang-format --dry-run --Werror $files'
stage "lint (eslint)" npm run --silent lint
stage "type check (tsc)" npx tsc --noEmit -p tsconfig.json
stage "build (cmake)" scripts/build.sh
stage "web unit and component tests (vitest)" npx vitest run
stage "native tests (ctest)" tests/support/session.sh ctest --test-dir "$BUILD_DIR" --output-on-failure
# The native tests once more, the desktop smoke walk with the shell itself, and the fuzz targets for
# the code that reads page and network input, built with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (only the binaries they need).
stage "native tests and the desktop smoke walk under AddressSanitizer and UndefinedBehaviorSanitizer" \
  tests/support/sanitizer-tree.sh check
stage "fuzz targets (libFuzzer with the sanitizers, 10 s each)" scripts/fuzz.sh 10
# The browser and the desktop suites side by side, each in a session of its own.
stage "end-to-end tests (Chromium, desktop shell)" tests/support/e2e.sh

echo
echo "=== summary ==="
printf '%s\n' "${results[@]}"
passed=$((${#results[@]} - failed))
echo "stages: $passed passed, $failed failed"
exit $((failed > 0))
