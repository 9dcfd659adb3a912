#!/usr/bin/env bash
# The Markdown tab in the application's window under Xvfb, light and dark, at
# 1,000 × 700 and 1,400 × 900, each also with the find bar open, as PNG files in
# build/screenshots/markdown-tab (or $1). Nothing touches the real home folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${OB_BUILD_DIR:-$root/build/test}"
out="${1:-$root/build/screenshots/markdown-tab}"
cmake --build "$build" -j "${OB_JOBS:-3}" --target MarkdownTabScreenshots
mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
    xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/MarkdownTabScreenshots" "$out"
echo "screenshots in $out"
