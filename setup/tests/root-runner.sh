#!/usr/bin/env bash
# Set-up asks for root the way a person's machine allows: as root it installs;
# where sudo needs no password it uses it; where sudo asks for one, it first
# says what will be installed and why, then lets sudo ask at the terminal;
# with no terminal to ask on, it says the exact command and stops, having
# installed nothing. sudo, apt-get, dpkg-query and id are stand-ins on PATH
# that record how they were called, so no package is installed by the test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stubs="$work/bin"
mkdir -p "$stubs"
calls="$work/calls"
cat > "$stubs/id" <<'STUB'
#!/bin/sh
[ "$1" = -u ] && { echo "${STUB_UID:-1000}"; exit 0; }
exec /usr/bin/id "$@"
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
chmod 755 "$stubs"/*
export PATH="$stubs:$PATH" STUB_CALLS="$calls" STUB_MISSING="zsh xdg-utils"
unset CI

failures=0
fail() { echo "FAIL ($1): $2"; echo "--- output:"; cat "$work/out"; echo "--- calls:"; cat "$calls" 2>/dev/null; failures=$((failures + 1)); }
expect_in() { grep -qF -- "$3" "$2" || fail "$1" "expected in $(basename "$2"): $3"; }
expect_not_in() { ! grep -qF -- "$3" "$2" 2>/dev/null || fail "$1" "not expected in $(basename "$2"): $3"; }

# No terminal (a new session has no controlling one): the exact command, nothing run.
: > "$calls"
if STUB_SUDO=password setsid -w "$root/setup/bootstrap.sh" install run </dev/null >"$work/out" 2>&1; then
    fail "no terminal" "set-up went on without root"
fi
expect_in "no terminal" "$work/out" "zsh xdg-utils: What the application links or runs at run time."
expect_in "no terminal" "$work/out" "  sudo apt-get update"
expect_in "no terminal" "$work/out" "  sudo apt-get install -y -q --no-install-recommends zsh xdg-utils"
expect_not_in "no terminal" "$calls" "apt-get"

# A terminal (a pseudo-terminal of script's): said first, then sudo itself asks.
: > "$calls"
STUB_SUDO=password script -qec "'$root/setup/bootstrap.sh' install run" /dev/null </dev/null >"$work/out" 2>&1 \
    || fail "terminal" "set-up failed"
expect_in "terminal" "$work/out" "zsh xdg-utils: What the application links or runs at run time."
expect_in "terminal" "$work/out" "sudo asks for your password"
expect_in "terminal" "$calls" "sudo apt-get install -y -q --no-install-recommends zsh xdg-utils"

# sudo without a password, and root: installed without a question.
for who in nopasswd root; do
    : > "$calls"
    STUB_SUDO=$who STUB_UID=$([ $who = root ] && echo 0 || echo 1000) setsid -w \
        "$root/setup/bootstrap.sh" install run </dev/null >"$work/out" 2>&1 || fail "$who" "set-up failed"
    expect_not_in "$who" "$work/out" "password"
    expect_in "$who" "$calls" "apt-get install -y -q --no-install-recommends zsh xdg-utils"
done

[ "$failures" -eq 0 ] && echo "set-up asks for root as the machine allows"
exit $(( failures > 0 ))
