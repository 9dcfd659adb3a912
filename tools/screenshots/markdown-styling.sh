#!/usr/bin/env bash
# Renders the Markdown styling showcase under Xvfb into build/screenshots/markdown-styling
# (or $1): formatted and source modes, light and dark, and the checkbox shapes with a
# selection over a code band.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/test}"
out="${1:-$root/build/screenshots/markdown-styling}"
cmake --build "$build" -j3 --target MarkdownStylingScreens
mkdir -p "$out"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/MarkdownStylingScreens" "$out"
echo "screenshots in $out"
