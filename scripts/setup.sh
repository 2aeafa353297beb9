#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet: Debian packages (Node.js and npm
# among them), then npm packages. Safe to run again; it only installs what is missing.
# Assumes Debian with apt and access to Debian's packages and the npm registry; root or sudo only
# where something must be installed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  cmake g++ pkg-config make
  libwebkit2gtk-4.1-dev libsecret-1-dev libnotify-dev libcurl4-openssl-dev libbrotli-dev
  nlohmann-json3-dev librsvg2-dev librsvg2-bin libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # the sanitizer tree and the fuzz targets: clang, its sanitizer and libFuzzer runtimes, the symbolizer
  clang libclang-rt-14-dev llvm-14
  # running the desktop client and its tests headless
  xvfb xauth dbus dbus-bin dbus-x11 webkit2gtk-driver libsecret-tools gnome-keyring libnotify-bin dunst xdotool
  at-spi2-core fonts-dejavu-core
  # reading the desktop window's accessible tree over AT-SPI (the desktop accessibility suite)
  python3-gi gir1.2-atspi-2.0
  # browser deployment tests and looking at results
  chromium imagemagick poppler-utils qpdf
)

# The oldest Node.js that the locked web tools (Vite, Vitest, jsdom) run on.
node_suits() {
  command -v node >/dev/null &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number);
      process.exit(a > 22 || (a === 22 && b >= 12) || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null
}

# Where Debian's own Node.js is older than that (Debian 12 has 18), this one comes from the npm
# registry instead: the official Linux build as the package node-linux-<arch>, checked against the
# checksum below before it is installed to /usr/local.
NODE_VERSION=24.24.0
declare -A NODE_SHA512=(
  [x64]="xYN4A7XAcYxmqIBttSk7fqc+bJzsZoID7vOkRt0Q15P21Sjc9NdoOQWk94YYs8LQNaCUhN7P0Kz0quC7Q6+/TA=="
  [arm64]="pxQg6NSyNSbDkc/kp1M+AiVWL5piml+GwA7qVlho/cwdJ/7EHbxWGlyM4rnaDtsSN6opRIRQb3mt0tzoslDotQ=="
)

# Root (or sudo) is asked for only when something must be installed: with everything in place, any
# user can run this (and `npm run dev`, which runs it first).
SUDO=""
need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: installing $1 needs root; run this as root or install sudo" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
}

# apt-get, waiting up to half an hour while another apt or dpkg run (an unattended upgrade, say) holds
# the package manager's locks rather than failing: apt itself waits for dpkg's lock, and not for those
# of the package lists and the download cache, so a run refused for one of them is tried again.
apt_get() {
  local deadline=$((SECONDS + 1800)) err rc told=0
  err="$(mktemp)"
  while :; do
    rc=0
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 -o Acquire::Retries=3 \
      "$@" 2>"$err" || rc=$?
    if ((rc == 0)) || ! grep -q 'Could not get lock\|Unable to lock\|Unable to acquire' "$err" ||
      ((SECONDS >= deadline)); then
      cat "$err" >&2
      rm -f "$err"
      return "$rc"
    fi
    if ((!told)); then
      echo "setup: another apt or dpkg run holds the package manager's lock; waiting for it"
      told=1
    fi
    sleep 5
  done
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  need_root "the Debian packages ${missing[*]}"
  echo "setup: installing Debian packages: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
  hash -r
fi

if ! node_suits; then
  case "$(dpkg --print-architecture)" in
    amd64) arch=x64 ;;
    arm64) arch=arm64 ;;
    *) arch="" ;;
  esac
  if [ -z "$arch" ]; then
    echo "setup: Node.js $(node --version) is too old (20.19, or 22.12 and later, needed)" >&2
    exit 1
  fi
  need_root "Node.js $NODE_VERSION to /usr/local"
  echo "setup: Node.js $(node --version) is too old; installing Node.js $NODE_VERSION to /usr/local"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  if ! (cd "$tmp" && npm pack --loglevel=error "node-linux-$arch@$NODE_VERSION" >/dev/null); then
    echo "setup: node-linux-$arch@$NODE_VERSION could not be fetched from the npm registry" >&2
    exit 1
  fi
  tarball="$tmp/node-linux-$arch-$NODE_VERSION.tgz"
  if [ "$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)" != "${NODE_SHA512[$arch]}" ]; then
    echo "setup: node-linux-$arch@$NODE_VERSION does not match its checksum; not installed" >&2
    exit 1
  fi
  chmod a+rx "$tmp"
  $SUDO npm install --global --prefix /usr/local --no-audit --no-fund --loglevel=error "$tarball"
  hash -r
  if ! node_suits; then
    echo "setup: Node.js $NODE_VERSION is in /usr/local/bin, but the PATH finds $(command -v node) first" >&2
    exit 1
  fi
fi

# npm ci only when the lock file changed since the last install.
lock_hash="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ "$(cat node_modules/.tessaline-lock 2>/dev/null)" != "$lock_hash" ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_hash" >node_modules/.tessaline-lock
fi
