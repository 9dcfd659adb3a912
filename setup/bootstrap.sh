#!/usr/bin/env bash
# Shared set-up of ./run and ./test: installs what is missing, then configures
# a build tree. Runs unattended (CI runs it as root with no terminal).
#
#   setup/bootstrap.sh install run     what ./run needs: the lists in setup/apt/run
#                                      and the npm sets the application runs
#   setup/bootstrap.sh install test    ./test: that and setup/apt/test, the test
#                                      and benchmark peers (also `install` alone)
#   setup/bootstrap.sh configure <build-dir> <build-type> [cmake args...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

say() { printf '%s\n' "$*" >&2; }

# The npm sets the application itself runs (the deck tool, the editor
# bridges' scripts); the others are peers of tests and benchmarks.
run_npm_sets=(deck-tool.sh editor-bridges.sh)

install_packages() {
    local purpose="$1" lists=("$root"/setup/apt/run/*.txt)
    [ "$purpose" = test ] && lists+=("$root"/setup/apt/test/*.txt)
    say "Checking what ./$purpose needs is installed…"
    local wanted=() missing=()
    while read -r pkg; do
        [ -n "$pkg" ] && wanted+=("$pkg")
    done < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sort -u)
    # npm runs the pinned sets below; a machine whose Node.js came from
    # elsewhere already has it, so Debian's is installed only where none is.
    if ! command -v npm >/dev/null; then
        wanted+=(nodejs npm)
    fi
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "Installing ${#missing[@]} Debian packages for ./$purpose: ${missing[*]}"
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
    # The comma-decimal locales are for the tests that prove numbers ignore it.
    [ "$purpose" = test ] && generate_locales
    # Front-end and tool packages from npm, pinned by their lock files. npm's
    # notice of its own newer versions is not ours to show.
    export NPM_CONFIG_UPDATE_NOTIFIER=false
    local script
    if [ "$purpose" = test ]; then
        for script in "$root"/setup/npm/*.sh; do
            [ -f "$script" ] && bash "$script"
        done
    else
        for script in "${run_npm_sets[@]}"; do
            bash "$root/setup/npm/$script"
        done
    fi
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
    # cmake's own report (compilers, packages found) is long and the same
    # every time; what it says on a failure still shows.
    say "Configuring the $type build in ${dir#"$root"/}…"
    cmake -S "$root" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

case "${1:-}" in
    install)
        case "${2:-test}" in
            run|test) install_packages "${2:-test}" ;;
            *) say "usage: $0 install [run|test]"; exit 2 ;;
        esac ;;
    configure) shift; configure "$@" ;;
    *) say "usage: $0 install [run|test] | configure <dir> <type> [args]"; exit 2 ;;
esac
