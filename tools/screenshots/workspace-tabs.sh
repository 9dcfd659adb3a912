#!/usr/bin/env bash
# Builds the tab-view gallery and takes a picture of each tab kind with
# content under Xvfb. Usage: tools/screenshots/workspace-tabs.sh [output folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/build/screenshots/workspace-tabs}"
build="$root/build/test"
cmake --build "$build" -j3 --target WorkspaceTabsGallery
mkdir -p "$out"
QTWEBENGINE_DISABLE_SANDBOX=1 \
QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/WorkspaceTabsGallery" "$out"
