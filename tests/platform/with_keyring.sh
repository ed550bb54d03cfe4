#!/bin/sh
# Runs a test program inside a private D-Bus session with a fresh, unlocked keyring, so the
# real secret service is exercised without touching the user's own keyring.
set -eu
tmp=$(mktemp -d /tmp/corvane-kc.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run" "$tmp/data" "$tmp/home"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data"
exec dbus-run-session -- sh -c '
  printf %s test-pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    i=$((i+1)); [ $i -gt 200 ] && { echo "secret service did not start" >&2; exit 1; }; sleep 0.05
  done
  CORVANE_KEYRING_SESSION=1 exec "$@"' sh "$@"
