#!/usr/bin/env bash
# Sets up, builds and starts Tessaline Control.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"

SHELL_BIN="$BUILD_DIR/shell/tessaline-control"
if [ -x "$SHELL_BIN" ]; then
  exec "$SHELL_BIN" "$@"
fi

# Until the desktop shell is built, serve the browser deployment on loopback.
echo "Tessaline Control (browser deployment): http://127.0.0.1:4173/  (demo: http://127.0.0.1:4173/?demo=1)"
exec npx vite preview --outDir "$BUILD_DIR/web-dist" --host 127.0.0.1 --port 4173 --strictPort
