#!/usr/bin/env bash
# Screenshots of the account views under Xvfb: the sign-in gate at 600 and
# 1100 px wide and the settings window. Builds what it needs in build/test.
#   tools/screenshots/account.sh [OUTPUT_DIR]   (default: build/screenshots/account)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/build/screenshots/account}"
build="$root/build/test"
if [ ! -f "$build/CMakeCache.txt" ]; then
    "$root/setup/bootstrap.sh" configure "$build" RelWithDebInfo -DOB_TESTS=ON
fi
cmake --build "$build" -j "${OB_JOBS:-3}" --target account-screenshots
# A private home, so the screenshots never show (or touch) a real session.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s '-screen 0 1280x800x24' "$build/bin/account-screenshots" "$out"
echo "Screenshots in $out"
