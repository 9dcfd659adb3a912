#!/usr/bin/env bash
# Renders the chat column and navigator (tool cards, approval banner, question,
# status label, error banner) under Xvfb into build/screenshots/chat2 (or $1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/test}"
out="${1:-$root/build/screenshots/chat2}"
cmake --build "$build" -j3 --target Chat2Screens
mkdir -p "$out"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/Chat2Screens" "$out"
echo "screenshots in $out"
