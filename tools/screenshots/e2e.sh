#!/usr/bin/env bash
# The main window against the stand-in service (signed up, a message sent, the
# reply waiting on the person's answer; a second one waiting on a tool approval
# with its banner), light and dark, under Xvfb into
# build/screenshots/e2e (or $1). Builds the program in build/test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/build/screenshots/e2e}"
build="${OB_BUILD_DIR:-$root/build/test}"
cmake --build "$build" -j "${OB_JOBS:-3}" --target EndToEndScreens orvel-standin
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/EndToEndScreens" "$out"
echo "screenshots in $out"
