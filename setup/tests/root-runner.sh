#!/usr/bin/env bash
# Set-up asks for root the way a person's machine allows: as root it installs;
# where sudo needs no password it uses it; where sudo asks for one, it first
# says what will be installed and why, then lets sudo ask at the terminal;
# with no terminal to ask on, it says the exact command and stops, having
# installed nothing. Once the Debian packages are in, it installs the npm sets
# the application runs, and only those; where there is no npm, Debian's
# Node.js and npm come with the packages.
#
# The test stays on the machine and writes only in a folder of its own: the
# set-up runs from a copy of its script and lists in that folder, beside
# stand-ins of the npm sets, and its PATH holds only stand-ins of every outside
# command it reaches (sudo, apt-get, dpkg-query, npm, node, ...), which record
# how they were called, and the shell's own tools. A command the set-up
# reaches that has no stand-in is not found, and fails the case.
set -euo pipefail
checkout="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/set-up-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT
calls="$work/calls"

# The set-up's own tree: its script and lists as they are; each npm set a
# stand-in that says it ran.
tree="$work/checkout"
mkdir -p "$tree/setup/npm"
cp "$checkout/setup/bootstrap.sh" "$checkout/setup/locales.txt" "$tree/setup/"
cp -R "$checkout/setup/apt" "$tree/setup/apt"
for set in "$checkout"/setup/npm/*.sh; do
    printf '#!/bin/sh\necho "npm set %s" >> "$STUB_CALLS"\n' "${set##*/}" > "$tree/setup/npm/${set##*/}"
done

# The shell's own tools, the only real programs on the set-up's PATH.
tools="$work/tools"
mkdir -p "$tools"
for tool in bash sh env cat sed tr grep printf mkdir rm cp ln chmod dirname basename; do
    ln -s "$(command -v "$tool")" "$tools/$tool"
done

stubs="$work/stubs"
mkdir -p "$stubs"
cat > "$stubs/id" <<'STUB'
#!/bin/sh
[ "$1" = -u ] && { echo "${STUB_UID:-1000}"; exit 0; }
echo "unexpected id $*" >> "$STUB_CALLS"; exit 1
STUB
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for pkg; do :; done
case " $STUB_MISSING " in *" $pkg "*) exit 1;; esac
printf 'install ok installed'
STUB
cat > "$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$STUB_CALLS"
STUB
cat > "$stubs/sudo" <<'STUB'
#!/bin/sh
if [ "$1" = -n ]; then
    [ "$STUB_SUDO" = nopasswd ] && exit 0
    echo "sudo: a password is required" >&2
    exit 1
fi
echo "sudo $*" >> "$STUB_CALLS"
exec "$@"
STUB
# What the set-up must not run here: the npm sets stand in for npm's work.
for program in dpkg apt node npx locale locale-gen cmake curl wget; do
    printf '#!/bin/sh\necho "unexpected %s $*" >> "$STUB_CALLS"\nexit 1\n' "$program" > "$stubs/$program"
done
# npm on its own, so that a case can leave it out.
npm_bin="$work/npm"
mkdir -p "$npm_bin"
printf '#!/bin/sh\necho "unexpected npm $*" >> "$STUB_CALLS"\nexit 1\n' > "$npm_bin/npm"
chmod 755 "$stubs"/* "$tree/setup/npm"/*.sh "$npm_bin/npm"

setsid="$(command -v setsid)"
script="$(command -v script)"
export STUB_CALLS="$calls" STUB_MISSING="zsh xdg-utils"
unset CI

failures=0
fail() { echo "FAIL ($1): $2"; echo "--- output:"; cat "$work/out"; echo "--- calls:"; cat "$calls" 2>/dev/null; failures=$((failures + 1)); }
expect_in() { grep -qF -- "$3" "$2" || fail "$1" "expected in $(basename "$2"): $3"; }
expect_not_in() { ! grep -qF -- "$3" "$2" 2>/dev/null || fail "$1" "not expected in $(basename "$2"): $3"; }
# The calls of a case that went through: the packages, then the application's
# npm sets and no other, and nothing unexpected.
expect_installed() {
    expect_in "$1" "$calls" "apt-get install -y -q --no-install-recommends $2"
    [ "$(grep -v '^npm set' "$calls" | tail -n 1)" = "apt-get install -y -q --no-install-recommends $2" ] &&
        [ "$(grep '^npm set' "$calls")" = "$(tail -n 2 "$calls")" ] &&
        [ "$(tail -n 2 "$calls" | tr '\n' ' ')" = "npm set deck-tool.sh npm set editor-bridges.sh " ] ||
        fail "$1" "expected the run npm sets, deck-tool.sh and editor-bridges.sh, once each after the packages"
    expect_not_in "$1" "$calls" "unexpected"
}
# The set-up's PATH, given to each run of it alone.
setup_path="$stubs:$npm_bin:$tools"

# No terminal (a new session has no controlling one): the exact command, nothing run.
: > "$calls"
if PATH="$setup_path" STUB_SUDO=password "$setsid" -w "$tree/setup/bootstrap.sh" install run </dev/null >"$work/out" 2>&1; then
    fail "no terminal" "set-up went on without root"
fi
expect_in "no terminal" "$work/out" "zsh xdg-utils: What the application links or runs at run time."
expect_in "no terminal" "$work/out" "  sudo apt-get update"
expect_in "no terminal" "$work/out" "  sudo apt-get install -y -q --no-install-recommends zsh xdg-utils"
expect_not_in "no terminal" "$calls" "apt-get"
expect_not_in "no terminal" "$calls" "npm set"

# A terminal (a pseudo-terminal of script's): said first, then sudo itself asks.
: > "$calls"
PATH="$setup_path" STUB_SUDO=password "$script" -qec "'$tree/setup/bootstrap.sh' install run" /dev/null </dev/null >"$work/out" 2>&1 \
    || fail "terminal" "set-up failed"
expect_in "terminal" "$work/out" "zsh xdg-utils: What the application links or runs at run time."
expect_in "terminal" "$work/out" "sudo asks for your password"
expect_in "terminal" "$calls" "sudo apt-get install -y -q --no-install-recommends zsh xdg-utils"
expect_installed "terminal" "zsh xdg-utils"

# sudo without a password, and root: installed without a question.
for who in nopasswd root; do
    : > "$calls"
    PATH="$setup_path" STUB_SUDO=$who STUB_UID=$([ $who = root ] && echo 0 || echo 1000) "$setsid" -w \
        "$tree/setup/bootstrap.sh" install run </dev/null >"$work/out" 2>&1 || fail "$who" "set-up failed"
    expect_not_in "$who" "$work/out" "password"
    expect_installed "$who" "zsh xdg-utils"
done

# No npm on the machine: Debian's Node.js and npm come with the packages.
: > "$calls"
PATH="$stubs:$tools" STUB_MISSING="zsh xdg-utils nodejs npm" STUB_SUDO=nopasswd "$setsid" -w "$tree/setup/bootstrap.sh" install run </dev/null \
    >"$work/out" 2>&1 || fail "no npm" "set-up failed"
expect_in "no npm" "$work/out" "nodejs npm: Node.js and npm, which install the pinned npm sets."
expect_installed "no npm" "zsh xdg-utils nodejs npm"

[ "$failures" -eq 0 ] && echo "set-up asks for root as the machine allows"
exit $(( failures > 0 ))
