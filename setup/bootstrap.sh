#!/usr/bin/env bash
# Shared set-up of ./run and ./test: installs what is missing, then configures
# a build tree. Runs unattended (CI runs it as root with no terminal).
#
#   setup/bootstrap.sh install
#   setup/bootstrap.sh configure <build-dir> <build-type> [cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

say() { printf '%s\n' "$*" >&2; }

install_packages() {
    local wanted=() missing=()
    while read -r pkg; do
        [ -n "$pkg" ] && wanted+=("$pkg")
    done < <(cat "$root"/setup/apt/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sort -u)
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "Installing ${#missing[@]} Debian packages: ${missing[*]}"
        local sudo=()
        if [ "$(id -u)" -ne 0 ]; then
            if command -v sudo >/dev/null; then sudo=(sudo -n); else
                say "Missing packages and no sudo: install as root: apt-get install ${missing[*]}"; exit 1
            fi
        fi
        export DEBIAN_FRONTEND=noninteractive
        "${sudo[@]}" apt-get update -qq
        "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
    fi
    generate_locales
    # Front-end and tool packages from npm, pinned by their lock files.
    local script
    for script in "$root"/setup/npm/*.sh; do
        [ -f "$script" ] && bash "$script"
    done
    return 0
}

# Generates the locales of setup/locales.txt that the system does not have yet.
generate_locales() {
    local line name missing=()
    while read -r line; do
        line="${line%%#*}"
        name="${line%% *}"
        [ -n "$name" ] || continue
        if ! locale -a 2>/dev/null | grep -qix "$(printf '%s' "$name" | sed 's/UTF-8/utf8/I')"; then
            missing+=("$line")
        fi
    done < "$root/setup/locales.txt"
    [ ${#missing[@]} -gt 0 ] || return 0
    say "Generating locales: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then sudo=(sudo -n); else
            say "Missing locales and no sudo: as root add them to /etc/locale.gen and run locale-gen"; exit 1
        fi
    fi
    for line in "${missing[@]}"; do
        if ! grep -qxF "$line" /etc/locale.gen 2>/dev/null; then
            printf '%s\n' "$line" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    done
    "${sudo[@]}" locale-gen >&2
}

configure() {
    local dir="$1" type="$2"; shift 2
    local gen=(-G Ninja)
    if [ -f "$dir/CMakeCache.txt" ]; then gen=(); fi
    cmake -S "$root" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

case "${1:-}" in
    install) install_packages ;;
    configure) shift; configure "$@" ;;
    *) say "usage: $0 install | configure <dir> <type> [args]"; exit 2 ;;
esac
