#!/usr/bin/env bash
# Renders the chat views under Xvfb into build/screenshots/chat (or $1) and checks
# that copying a reply with an inline spec puts only its prose on the clipboard.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/test}"
out="${1:-$root/build/screenshots/chat}"
cmake --build "$build" -j3 --target ChatScreens
mkdir -p "$out"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/ChatScreens" "$out"

if command -v xclip >/dev/null; then
    ready="$(mktemp -u)"
    xvfb-run -a -s "-screen 0 800x600x24" bash -c '
        "$1" --copy-demo "$2" & app=$!
        for _ in $(seq 100); do [ -e "$2" ] && break; sleep 0.1; done
        xclip -o -selection clipboard > "$3/clipboard.txt"
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true' _ "$build/bin/ChatScreens" "$ready" "$out"
    rm -f "$ready"
    if grep -q '"op"' "$out/clipboard.txt"; then
        echo "clipboard holds spec lines:" >&2; cat "$out/clipboard.txt" >&2; exit 1
    fi
    echo "clipboard (prose only): $(head -c 80 "$out/clipboard.txt")…"
else
    echo "xclip is not installed (setup/apt/chatui.txt); clipboard check skipped" >&2
fi
echo "screenshots in $out"
