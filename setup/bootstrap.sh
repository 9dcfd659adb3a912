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

# locale-gen lives in /usr/sbin, which a user's PATH (and CI's
# PATH=/usr/bin:/bin) leaves out; root's tools are looked for after the rest.
case ":$PATH:" in *:/usr/sbin:*) ;; *) PATH="$PATH:/usr/sbin" ;; esac
case ":$PATH:" in *:/sbin:*) ;; *) PATH="$PATH:/sbin" ;; esac

# The npm sets the application itself runs (the deck tool, the editor
# bridges' scripts); the others are peers of tests and benchmarks.
run_npm_sets=(deck-tool.sh editor-bridges.sh)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# What a list of packages is for: the first sentence of its opening comment.
list_purpose() {
    sed -n '/^[^#]/q; s/^# *//p' "$1" | tr '\n' ' ' | sed 's/\([.]\) .*/\1/; s/ *$//'
}

# Sets the array `as_root` to how this process runs a command as root: as it
# is when it is root; through sudo, which may ask for the password when a
# person is at a terminal. With no terminal to ask on, or no sudo, it says the
# exact commands to run (its arguments, each one shell command line) and stops.
root_runner() {
    as_root=()
    [ "$(id -u)" -eq 0 ] && return 0
    if command -v sudo >/dev/null; then
        if sudo -n true 2>/dev/null; then
            as_root=(sudo)
            return 0
        fi
        if { : </dev/tty; } 2>/dev/null; then
            say "sudo asks for your password to do it (Ctrl+C stops here, nothing installed)."
            as_root=(sudo)
            return 0
        fi
        say "sudo needs a password, and there is no terminal to ask for it on. Run"
        local line; for line in "$@"; do say "  sudo $line"; done
    else
        say "There is no sudo here. As root, run"
        local line; for line in "$@"; do say "  $line"; done
    fi
    say "and then this command again."
    exit 1
}

install_packages() {
    local purpose="$1" lists=("$root"/setup/apt/run/*.txt)
    [ "$purpose" = test ] && lists+=("$root"/setup/apt/test/*.txt)
    say "Checking what ./$purpose needs is installed…"
    local missing=() list pkg why=""
    for list in "${lists[@]}"; do
        local here=()
        while read -r pkg; do
            if [ -n "$pkg" ] && ! installed "$pkg" && [[ " ${missing[*]} ${here[*]} " != *" $pkg "* ]]; then
                here+=("$pkg")
            fi
        done < <(sed 's/#.*//' "$list" | tr -s ' \t' '\n')
        if [ ${#here[@]} -gt 0 ]; then
            missing+=("${here[@]}")
            why+="  ${here[*]}: $(list_purpose "$list")"$'\n'
        fi
    done
    # npm runs the pinned sets below; a machine whose Node.js came from
    # elsewhere already has it, so Debian's is installed only where none is.
    if ! command -v npm >/dev/null; then
        local here=()
        for pkg in nodejs npm; do installed "$pkg" || here+=("$pkg"); done
        if [ ${#here[@]} -gt 0 ]; then
            missing+=("${here[@]}")
            why+="  ${here[*]}: Node.js and npm, which install the pinned npm sets."$'\n'
        fi
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        local install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
        local count="${#missing[@]} Debian packages"
        [ ${#missing[@]} -eq 1 ] && count="1 Debian package"
        say "./$purpose needs $count not yet installed, from apt-get as root:"
        say "${why%$'\n'}"
        root_runner "apt-get update" "${install[*]}"
        export DEBIAN_FRONTEND=noninteractive
        "${as_root[@]}" apt-get update -qq
        "${as_root[@]}" "${install[@]}" >&2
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
    local names=() quoted=""
    for line in "${missing[@]}"; do names+=("${line%% *}"); quoted+=" '$line'"; done
    say "./test needs the locales ${names[*]} (its tests prove that numbers ignore a decimal comma), generated as root."
    root_runner "sh -c \"printf '%s\\n'$quoted >> /etc/locale.gen\"" "locale-gen"
    for line in "${missing[@]}"; do
        if ! grep -qxF "$line" /etc/locale.gen 2>/dev/null; then
            printf '%s\n' "$line" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    done
    "${as_root[@]}" locale-gen >&2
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
