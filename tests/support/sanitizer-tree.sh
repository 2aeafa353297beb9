#!/usr/bin/env bash
# The sanitizer tree: the native tests and the fuzz targets, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer beside the ordinary build (whose web build it embeds), only the targets
# that are run.
# Usage: tests/support/sanitizer-tree.sh build-tests | build-fuzz | ctest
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

# Any finding ends the program with a failure; leaks count, except those the suppressions name.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Reports name functions and lines (Debian keeps the symbolizer out of the PATH).
[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ] && export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan-suppressions.txt:print_suppressions=0"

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
  *)
    echo "usage: $0 build-tests | build-fuzz | ctest" >&2
    exit 2
    ;;
esac
