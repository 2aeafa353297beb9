#!/usr/bin/env bash
# Runs a command inside a throw-away desktop session: Xvfb display, private D-Bus session bus,
# an unlocked gnome-keyring (Secret Service) and a notification server, all with a temporary HOME.
# Usage: tests/support/session.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${TESSALINE_IN_SESSION:-}" != "1" ]; then
  export TESSALINE_SESSION_HOME
  TESSALINE_SESSION_HOME="$(mktemp -d /tmp/tessaline-session.XXXXXX)"
  trap 'rm -rf "$TESSALINE_SESSION_HOME"' EXIT
  export TESSALINE_IN_SESSION=1
  # xvfb-run -a picks a free display; dbus-run-session gives a private bus that ends with the command.
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
  exit $?
fi

export HOME="$TESSALINE_SESSION_HOME"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$HOME/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
export WEBKIT_DISABLE_DMABUF_RENDERER=1

# The keyring wants a newline as its password on stdin; an empty stdin makes it look for a prompt.
eval "$(echo | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export GNOME_KEYRING_CONTROL

if [ "${TESSALINE_NO_NOTIFICATION_SERVER:-}" != "1" ]; then
  mkdir -p "$XDG_CONFIG_HOME/dunst"
  dunst >/dev/null 2>&1 &
  for _ in $(seq 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.Notifications 2>/dev/null | grep -q "boolean true"; then break; fi
    sleep 0.1
  done
fi

"$@"
