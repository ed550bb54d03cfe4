#!/bin/sh
# Runs a test program inside a private D-Bus session, so that a test can serve a desktop
# service (the settings portal) without touching the user's own session.
set -eu
tmp=$(mktemp -d /tmp/corvane-bus.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run"
exec dbus-run-session -- env CORVANE_DBUS_SESSION=1 "$@"
