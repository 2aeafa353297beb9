#!/usr/bin/env bash
# Sets up, builds and runs every test suite: formatting, type check, web unit and component tests,
# native tests (inside a headless desktop session with Secret Service), browser and desktop end-to-end.
set -uo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR="${BUILD_DIR:-build}"
export TESSALINE_WEB_OUT="$PWD/$BUILD_DIR/web-dist"

scripts/setup.sh || exit 1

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

cxx_sources() { git ls-files -- 'config/*.cpp' 'config/*.hpp' 'shell/*.cpp' 'shell/*.hpp' 'bench/*.cpp' 'bench/*.hpp'; }

stage "format (prettier)" npx prettier --check --log-level warn .
stage "format (clang-format)" bash -c 'files=$(git ls-files -- "config/*.cpp" "config/*.hpp" "shell/*.cpp" "shell/*.hpp" "bench/*.cpp" "bench/*.hpp"); [ -z "$files" ] || clang-format --dry-run --Werror $files'
stage "type check (tsc)" npx tsc --noEmit -p tsconfig.json
stage "build (cmake)" scripts/build.sh
stage "web unit and component tests (vitest)" npx vitest run
stage "native tests (ctest)" tests/support/session.sh ctest --test-dir "$BUILD_DIR" --output-on-failure
# Quitting with work in flight, built once more with AddressSanitizer (only what the probe needs).
stage "quit under AddressSanitizer" bash -c 'cmake -S . -B "$BUILD_DIR-asan" -DCMAKE_BUILD_TYPE=Debug \
  -DTESSALINE_SANITIZE=address >/dev/null && cmake --build "$BUILD_DIR-asan" -j "$(nproc)" --target tessaline_quit_probe \
  && tests/support/session.sh ctest --test-dir "$BUILD_DIR-asan" -R "^quit_with_work_in_flight$" --output-on-failure'
if compgen -G "tests/e2e/*.e2e.ts" >/dev/null || compgen -G "tests/desktop/*.e2e.ts" >/dev/null; then
  stage "end-to-end tests (Chromium, desktop shell)" tests/support/session.sh npx vitest run -c vitest.e2e.config.ts
fi

echo
echo "=== summary ==="
printf '%s\n' "${results[@]}"
passed=$((${#results[@]} - failed))
echo "stages: $passed passed, $failed failed"
exit $((failed > 0))
