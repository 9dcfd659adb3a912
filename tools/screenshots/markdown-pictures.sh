#!/usr/bin/env bash
# Renders tables (one wide, at two scroll offsets), a task list, frontmatter chips
# and link preview cards into build/screenshots/markdown-pictures (or $1), light and
# dark, offscreen: the pictures are drawn by the styling itself, so no display is needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/test}"
out="${1:-$root/build/screenshots/markdown-pictures}"
cmake --build "$build" -j3 --target MarkdownPicturesScreens
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/bin/MarkdownPicturesScreens" "$out"
echo "screenshots in $out"
