#!/usr/bin/env bash
# The sanitizer tree: the native tests, the shell itself and the fuzz targets, built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer beside the ordinary build (whose web build it
# embeds), only the targets that are run.
# Usage: tests/support/sanitizer-tree.sh build-tests | build-fuzz | ctest | smoke | check
#   ctest  the native tests; smoke  the desktop smoke walk (tests/desktop/smoke.e2e.ts) with the
#   shell of this tree, failing on any report it writes; check  both.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${BUILD_DIR:-build}"
TREE="${SANITIZE_DIR:-$BUILD_DIR-sanitize}"

# Every binary ctest runs (the probes are started by the tests).
TEST_TARGETS=(
  tessaline_config_tests tessaline_framework_base_tests tessaline_framework_tests tessaline_startup_script_tests
  tessaline_app_commands_tests tessaline_token_probe tessaline_services_tests tessaline_write_probe
  tessaline_command_order_tests tessaline_quit_probe
)
# The program and its page extension (built without the sanitizers: it runs in WebKit's process).
SHELL_TARGETS=(tessaline-control tessaline_page_extension)

# shellcheck source=tests/support/sanitizer-options.sh
source tests/support/sanitizer-options.sh

configure() {
  [ -f "$BUILD_DIR/web-dist/index.html" ] || scripts/build.sh
  CC=clang CXX=clang++ cmake -S . -B "$TREE" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DTESSALINE_SANITIZE=address,undefined -DTESSALINE_FUZZ=ON \
    -DTESSALINE_WEB_PREBUILT="$PWD/$BUILD_DIR/web-dist" >/dev/null
}

case "${1:-}" in
  build-tests)
    configure
    cmake --build "$TREE" -j "$(nproc)" --target "${TEST_TARGETS[@]}"
    ;;
  build-fuzz)
    configure
    cmake --build "$TREE" -j "$(nproc)" --target fuzz_targets
    ;;
  ctest)
    "$0" build-tests
    tests/support/session.sh ctest --test-dir "$TREE" --output-on-failure -j "$(nproc)"
    ;;
  smoke)
    configure
    cmake --build "$TREE" -j "$(nproc)" --target "${SHELL_TARGETS[@]}"
    # The shell is started by WebKitWebDriver, whose output goes nowhere: reports go to files. The
    # full stacks (slow unwinding) let the suppressions name the libraries that own an allocation.
    reports="$(mktemp -d /tmp/tessaline-sanitizer-reports.XXXXXX)"
    export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0:log_path=$reports/asan"
    export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan"
    status=0
    TESSALINE_SHELL="$PWD/$TREE/shell/tessaline-control" TESSALINE_E2E_SUITE=tests/desktop/smoke.e2e.ts \
      tests/support/session.sh npx vitest run -c vitest.e2e.config.ts || status=1
    if compgen -G "$reports/*" >/dev/null; then
      echo "the sanitizers reported:" >&2
      cat "$reports"/* >&2
      status=1
    fi
    rm -rf "$reports"
    exit "$status"
    ;;
  check)
    "$0" ctest
    "$0" smoke
    ;;
  *)
    echo "usage: $0 build-tests | build-fuzz | ctest | smoke | check" >&2
    exit 2
    ;;
esac
