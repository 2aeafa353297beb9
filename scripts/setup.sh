#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet: Debian packages, then npm packages.
# Safe to run again; it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  cmake g++ pkg-config make
  libwebkit2gtk-4.1-dev libsecret-1-dev libnotify-dev libcurl4-openssl-dev libbrotli-dev
  nlohmann-json3-dev librsvg2-dev librsvg2-bin libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # running the desktop client and its tests headless
  xvfb xauth dbus dbus-bin dbus-x11 webkit2gtk-driver libsecret-tools gnome-keyring libnotify-bin dunst xdotool
  at-spi2-core fonts-dejavu-core
  # browser deployment tests and looking at results
  chromium imagemagick poppler-utils qpdf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: Node.js 20 and npm are required" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
lock_hash="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ "$(cat node_modules/.tessaline-lock 2>/dev/null)" != "$lock_hash" ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_hash" >node_modules/.tessaline-lock
fi
