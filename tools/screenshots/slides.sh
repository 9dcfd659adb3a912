#!/usr/bin/env bash
# Pictures of the slides panel under Xvfb: the showcase deck slide by slide at
# full size beside its thumbnails, the header with the "Edited" badge and the
# orange parse message (source and canvas modes) and a dark deck.
# Usage: tools/screenshots/slides.sh [out folder] (default build/screenshots/slides).
# Builds the program in build/test (or OB_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/build/screenshots/slides}"
build="${OB_BUILD_DIR:-$root/build/test}"
cmake --build "$build" -j "${OB_JOBS:-3}" --target SlidesScreenshots
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/SlidesScreenshots" \
    "$root/OrvelBramil/Slides/tests/data/showcase.qdf.json" "$out"
