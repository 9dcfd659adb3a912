#!/usr/bin/env bash
# Every screen of the application, light and dark, as PNG files in one folder,
# under Xvfb: one program a folder here, each named after its folder
# (<folder>-screenshots). The main window (signed out and in, the workspace
# shown and hidden, the tab strip, editor and browser tabs), the chat
# (transcript with an inline spec card, composer states, streaming frames,
# tool cards, the approval banner, a question, a failed turn), a conversation
# against the stand-in service, the account screens, the workspace tab views,
# the Markdown tab at two window sizes with find open, the editor's styling,
# pictures and marker bar, the slide and spreadsheet panels.
#   tools/screenshots/all.sh [OUTPUT_DIR [FOLDER...]]
#       (default: build/screenshots/all, every folder)
# Files are named <folder>-<screen>.png. Builds what it needs in build/test
# (or $OB_BUILD_DIR); nothing touches the real home folder or the network.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-$root/build/screenshots/all}"
[ $# -gt 0 ] && shift
build="${OB_BUILD_DIR:-$root/build/test}"
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then
    for dir in "$here"/*/; do
        [ -f "$dir/CMakeLists.txt" ] && folders+=("$(basename "$dir")")
    done
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    "$root/setup/bootstrap.sh" configure "$build" RelWithDebInfo -DOB_TESTS=ON
fi
targets=()
for folder in "${folders[@]}"; do targets+=("$folder-screenshots"); done
cmake --build "$build" -j "${OB_JOBS:-3}" --target "${targets[@]}" orvel-standin

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for folder in "${folders[@]}"; do rm -f "$out/$folder"-*.png; done

# The arguments a program takes before its output folder.
arguments() {
    case "$1" in
        slides) printf '%s\n' "$root/OrvelBramil/Slides/tests/data/showcase.qdf.json" ;;
    esac
}

# Runs one folder's program under its own X server and private home, then
# files its pictures under the folder's name.
shoot() {
    local name="$1" home="$work/$1-home" pictures="$work/$1"
    mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime" "$pictures"
    chmod 700 "$home/runtime"
    local before=()
    mapfile -t before < <(arguments "$name")
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
        QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
        xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bin/$name-screenshots" "${before[@]}" "$pictures"
    local count=0
    for picture in "$pictures"/*.png; do
        [ -e "$picture" ] || continue
        mv "$picture" "$out/$name-$(basename "$picture")"
        count=$((count + 1))
    done
    echo "$name: $count pictures"
}

for folder in "${folders[@]}"; do
    shoot "$folder"
done

# Copying a reply with an inline spec puts only its prose on the clipboard.
if [[ " ${folders[*]} " == *" chat "* ]]; then
    ready="$work/copy-ready"
    xvfb-run -a -s "-screen 0 800x600x24" bash -c '
        "$1" --copy-demo "$2" & app=$!
        for _ in $(seq 100); do [ -e "$2" ] && break; sleep 0.1; done
        xclip -o -selection clipboard > "$3/clipboard.txt"
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true' _ "$build/bin/chat-screenshots" "$ready" "$work"
    if [ ! -s "$work/clipboard.txt" ]; then
        echo "the copy button put nothing on the clipboard" >&2
        exit 1
    fi
    if grep -q '"op"' "$work/clipboard.txt"; then
        echo "clipboard holds spec lines:" >&2
        cat "$work/clipboard.txt" >&2
        exit 1
    fi
    echo "clipboard (prose only): $(head -c 80 "$work/clipboard.txt")…"
fi

# A real wheel event over the sheet scrolls it.
if [[ " ${folders[*]} " == *" spreadsheet "* ]]; then
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        log="$(mktemp)"
        "$1" --wheel > "$log" &
        pid=$!
        for _ in $(seq 100); do grep -q ready "$log" && break; sleep 0.1; done
        sleep 0.5
        xdotool mousemove 400 400 click 5
        wait "$pid"; status=$?
        cat "$log"; rm -f "$log"
        exit "$status"' wheel "$build/bin/spreadsheet-screenshots"
fi
echo "$(ls "$out"/*.png | wc -l) screenshots in $out"
