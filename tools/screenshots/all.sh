#!/usr/bin/env bash
# Every screen of the application, light and dark, as PNG files in one folder,
# under Xvfb: the main window (signed out and in, the workspace shown and
# hidden, the tab strip, editor and browser tabs), the chat (transcript with
# an inline spec card, composer states, streaming frames, tool cards, the
# approval banner, a question, a failed turn), a conversation against the
# stand-in service, the account screens, the workspace tab views and the
# Markdown tab at two window sizes with find open.
#   tools/screenshots/all.sh [OUTPUT_DIR]      (default: build/screenshots/all)
# Files are named <program>-<screen>.png. Builds what it needs in build/test
# (or $OB_BUILD_DIR); nothing touches the real home folder or the network.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$root/build/screenshots/all}"
build="${OB_BUILD_DIR:-$root/build/test}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    "$root/setup/bootstrap.sh" configure "$build" RelWithDebInfo -DOB_TESTS=ON
fi
cmake --build "$build" -j "${OB_JOBS:-3}" --target \
    AppShellScreenshots MarkdownTabScreenshots ChatScreens Chat2Screens EndToEndScreens orvel-standin \
    account-screenshots WorkspaceTabsGallery

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.png

# Runs one program under its own X server and private home, then files its
# pictures under the program's name.
shoot() {
    local name="$1"
    shift
    local home="$work/$name-home" pictures="$work/$name"
    mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime" "$pictures"
    chmod 700 "$home/runtime"
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
        QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
        xvfb-run -a -s "-screen 0 1600x1200x24" "$@" "$pictures"
    local count=0
    for picture in "$pictures"/*.png; do
        [ -e "$picture" ] || continue
        mv "$picture" "$out/$name-$(basename "$picture")"
        count=$((count + 1))
    done
    echo "$name: $count pictures"
}

shoot appshell "$build/bin/AppShellScreenshots"
shoot markdown-tab "$build/bin/MarkdownTabScreenshots"
shoot chat "$build/bin/ChatScreens"
shoot chat2 "$build/bin/Chat2Screens"
shoot e2e "$build/bin/EndToEndScreens"
shoot account "$build/bin/account-screenshots"
shoot workspace-tabs "$build/bin/WorkspaceTabsGallery"

# Copying a reply with an inline spec puts only its prose on the clipboard.
if command -v xclip >/dev/null; then
    ready="$work/copy-ready"
    xvfb-run -a -s "-screen 0 800x600x24" bash -c '
        "$1" --copy-demo "$2" & app=$!
        for _ in $(seq 100); do [ -e "$2" ] && break; sleep 0.1; done
        xclip -o -selection clipboard > "$3/clipboard.txt"
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true' _ "$build/bin/ChatScreens" "$ready" "$work"
    if grep -q '"op"' "$work/clipboard.txt"; then
        echo "clipboard holds spec lines:" >&2
        cat "$work/clipboard.txt" >&2
        exit 1
    fi
    echo "clipboard (prose only): $(head -c 80 "$work/clipboard.txt")…"
else
    echo "xclip is not installed (setup/apt/test/chatui.txt); clipboard check skipped" >&2
fi
echo "$(ls "$out"/*.png | wc -l) screenshots in $out"
