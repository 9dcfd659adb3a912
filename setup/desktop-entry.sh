#!/usr/bin/env bash
# Registers the built application with the desktop for this user, so that
# "orvel-computer:" links (the account service's sign-in callbacks) open it.
# Never fails the caller: without xdg tools the app still runs, only such
# links do not reach it.
# usage: setup/desktop-entry.sh <path of the OrvelBramil executable>
set -u
exe="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps" || exit 0
entry="$apps/orvel-bramil.desktop"
# Exec takes the absolute path of this checkout's build; quoted for spaces.
sed "s|^Exec=.*|Exec=\"${exe//|/\\|}\" %u|" "$root/OrvelBramil/AppShell/resources/orvel-bramil.desktop" > "$entry.tmp" \
    && mv "$entry.tmp" "$entry" || exit 0
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default orvel-bramil.desktop x-scheme-handler/orvel-computer >/dev/null 2>&1 || true
fi
exit 0
