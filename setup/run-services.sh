#!/usr/bin/env bash
# Sourced by ./run before it exec()s the application (it uses $root and $build).
#
# Starts the stand-in account service (tools/standin) on a free loopback port
# and hands its address to the application through ORVEL_AUTH_API_BASE_URL,
# which the application reads only while the setting "orvel.auth.apiBaseURL"
# is blank. Nothing is started when the person has configured a base URL (in
# the setting or in that variable).
#
# Clean-up: the stand-in is started with --parent-pid $$. This shell becomes
# the application through exec (same process), so the stand-in receives
# SIGTERM from the kernel when the application ends, however it ends.

orvel_run_services() {
    local config="${XDG_CONFIG_HOME:-$HOME/.config}/Orvel/Orvel Bramil.conf"
    local preset="${ORVEL_AUTH_API_BASE_URL:-}"
    if [ -n "${preset// /}" ]; then
        return 0
    fi
    if [ -f "$config" ] && grep -Eq '^orvel\.auth\.apiBaseURL=.*[^[:space:]"]' "$config"; then
        return 0
    fi

    # Its first build takes a minute or two: the build's progress shows.
    printf 'Building the stand-in account service:\n' >&2
    cmake --build "$build" --target orvel-standin >&2

    # Accounts survive restarts of the stand-in, so a session stays valid
    # from one run to the next (passwords and tokens are kept only as digests).
    local state="${XDG_STATE_HOME:-$HOME/.local/state}/orvel-standin/state.json"
    mkdir -p -m 700 "$(dirname "$state")"

    local dir port=""
    dir="$(mktemp -d)"
    "$build/bin/orvel-standin" --port-file "$dir/port" --state-file "$state" --parent-pid "$$" \
        </dev/null >/dev/null &
    local pid=$!
    local tries=0
    while [ -z "$port" ] && [ "$tries" -lt 100 ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        [ -s "$dir/port" ] && port="$(tr -dc '0-9' < "$dir/port")"
        [ -z "$port" ] && sleep 0.1
        tries=$((tries + 1))
    done
    rm -rf "$dir"
    if [ -z "$port" ]; then
        kill "$pid" 2>/dev/null || true
        printf 'The stand-in account service did not start; sign-in will use the built-in service address.\n' >&2
        return 0
    fi
    export ORVEL_AUTH_API_BASE_URL="http://127.0.0.1:$port"
    printf 'Stand-in account service on %s (stops with the application).\n' "$ORVEL_AUTH_API_BASE_URL" >&2
}

orvel_run_services
unset -f orvel_run_services

# The deck tool (validate, convert, export): Node.js 22, npx and the stand-in
# package installed by setup/npm/deck-tool.sh, with the renderer the build
# copies beside them. Its bin/ folder goes first on the application's PATH.
orvel_deck_tool() {
    local tool="$root/build/tools/deck-tool/bin"
    printf 'Building the deck tool renderer:\n' >&2
    cmake --build "$build" --target qdf-render >&2 || {
        printf 'The deck tool renderer did not build; exporting decks will fail.\n' >&2
        return 0
    }
    if [ -x "$tool/npx" ]; then
        export PATH="$tool:$PATH"
    fi
}

orvel_deck_tool
unset -f orvel_deck_tool
