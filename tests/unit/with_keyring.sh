#!/usr/bin/env bash
# Runs a test inside a private D-Bus session with an unlocked gnome-keyring,
# so the Secret Service is real; the daemon ends with the session's bus.
# Exits 77 (skipped) when either is missing.
set -u
test_binary=$1
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "dbus-run-session or gnome-keyring-daemon missing: skipped"
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  eval "$(printf "test-keyring" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  exec "$0"
' "$test_binary"
