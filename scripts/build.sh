#!/usr/bin/env bash
# Sets up (scripts/setup.sh), then configures and builds everything (web client, asset table, native
# shell, benchmarks) into BUILD_DIR (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
# The start and test commands have run the set-up already.
[ -n "${TESSALINE_SET_UP:-}" ] || scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
