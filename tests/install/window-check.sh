#!/usr/bin/env bash
# window-check.sh PROGRAM RECORD, on an X display (xvfb-run): starts the window, waits
# until it shows, clicks its link label and waits until the link has been opened;
# a stand-in xdg-open first in PATH writes what it was asked to open into RECORD.
# Exit status: 0 shown and link opened, 2 no window, 3 the program ended by itself,
# 4 the link opened nothing.
set -uo pipefail
program="$1"
record="$2"
stand_ins="$(mktemp -d)"
trap 'rm -rf "$stand_ins"' EXIT
printf '#!/bin/sh\nprintf "%%s" "$1" >"%s"\n' "$record" >"$stand_ins/xdg-open"
chmod +x "$stand_ins/xdg-open"

PATH="$stand_ins:$PATH" QT_QPA_PLATFORM=xcb "$program" </dev/null &
pid=$!
stop() {
    kill -0 "$pid" 2>/dev/null || exit 3
    kill "$pid"
    wait "$pid"
    exit "$1"
}

window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Tarvolin $' | head -n 1)"
[[ -n "$window" ]] || stop 2
eval "$(xdotool getwindowgeometry --shell "$window")"
# The link label lbl10 is at 668, 513 of the client area, 121 x 13.
xdotool mousemove --sync $((X + 700)) $((Y + 519)) click 1
for _ in $(seq 300); do
    [[ -s "$record" ]] && stop 0
    sleep 0.1
done
stop 4
