#!/usr/bin/env bash
# Runs a test program under a private Xvfb display with trayer as the tray host
# (none when OSTREL_EXPECT_TRAY=0).
set -euo pipefail
program=$1
display=":$((100 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
tray=
trap 'kill $tray $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
if [ "${OSTREL_EXPECT_TRAY:-1}" != 0 ]; then
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    tray=$!
    sleep 0.5
fi
"$program"
