#!/bin/sh
# Runs a test command that is no test program of ours (a script, a tool) with
# a HOME and XDG folders of its own, in a fresh temporary folder removed
# afterwards, as the test programs' own entry points do for them.
#   own-home.sh <command> [arguments...]
base="$(mktemp -d "${TMPDIR:-/tmp}/orvel-test-XXXXXX")" || exit 1
trap 'rm -rf "$base"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$base/home" "$base/data" "$base/config" "$base/cache" "$base/runtime"
chmod 700 "$base/runtime"
HOME="$base/home" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" \
    XDG_CACHE_HOME="$base/cache" XDG_RUNTIME_DIR="$base/runtime"
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
"$@"
