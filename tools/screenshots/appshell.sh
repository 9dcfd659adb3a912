#!/usr/bin/env bash
# Pictures of the application window under Xvfb: the signed-out gate (and its
# File menu), the signed-in three columns at 1100 by 720, the workspace hidden,
# a tab strip with selected, dirty, hovered and agent-controlled chips, in
# light and dark appearance. Usage: tools/screenshots/appshell.sh [out folder]
# (default build/screenshots/appshell). Builds the program in build/test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/build/screenshots/appshell}"
build="${OB_BUILD_DIR:-$root/build/test}"
cmake --build "$build" -j "${OB_JOBS:-3}" --target AppShellScreenshots
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export QTWEBENGINE_DISABLE_SANDBOX=1
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/AppShellScreenshots" "$out"
