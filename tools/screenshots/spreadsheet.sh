#!/usr/bin/env bash
# Pictures of the spreadsheet panel under Xvfb: an empty tab, a selection
# made from (5, 4) to (2, 2) with the formula bar and three sheet tabs (light
# and dark), an open in-cell edit, the live-formula note and a load error.
# Then a real wheel turn down (X button 5, through xdotool) must reveal
# later rows.
# Usage: tools/screenshots/spreadsheet.sh [out folder] (default build/screenshots/spreadsheet).
# Builds the program in build/test (or OB_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/build/screenshots/spreadsheet}"
build="${OB_BUILD_DIR:-$root/build/test}"
cmake --build "$build" -j "${OB_JOBS:-3}" --target SpreadsheetScreenshots
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
program="$build/bin/SpreadsheetScreenshots"
xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$out"
# The wheel: wait for the window, point at the grid, turn one notch down.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    log="$(mktemp)"
    "$1" --wheel > "$log" &
    pid=$!
    for _ in $(seq 100); do grep -q ready "$log" && break; sleep 0.1; done
    sleep 0.5
    xdotool mousemove 400 400 click 5
    wait "$pid"; status=$?
    cat "$log"; rm -f "$log"
    exit "$status"' wheel "$program"
