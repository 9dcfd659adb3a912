#!/usr/bin/env bash
# Precompiled headers served by the compiler cache are those of the headers a
# checkout has. Two checkouts of one small project on cmake/OBBuild.cmake share
# a cache, as the worktrees do; from the same state each changes a header of
# the precompiled set in its own way and builds again. Each must build a
# program of its own header: with a precompiled header of the other's, GCC
# reads the header a second time ("redefinition of ..."), or the cache gives
# back the other's program.
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if ! command -v ccache >/dev/null || ! command -v g++ >/dev/null; then
    echo "ccache and g++ are needed (set-up installs them)"
    case "${CI:-}" in ''|0|false) exit 77;; *) exit 1;; esac
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A cache of its own, so that nothing another build stored answers for it.
export CCACHE_DIR="$work/cache" CCACHE_NOHASHDIR=1
unset CCACHE_DISABLE CCACHE_RECACHE CCACHE_BASEDIR
failures=0

# kind <checkout> <members of struct Kind>
kind() {
    printf '#pragma once\nstruct Kind {\n    %s\n};\n' "$2" > "$work/$1/shapes/Kind.h"
}

make_checkout() {
    local dir="$work/$1"
    mkdir -p "$dir/shapes"
    cat > "$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(check CXX)
set(CMAKE_CXX_STANDARD 20)
include("$repo/cmake/OBBuild.cmake")
include_directories(\${PROJECT_SOURCE_DIR})
add_executable(kind-size shapes/main.cpp)
# The programs' precompiled set, here the project's own header.
set(OB_PCH_PLAIN <shapes/Kind.h>)
ob_finish()
CMAKE
    printf '#include "shapes/Kind.h"\n#include <cstdio>\nint main() { std::printf("%%zu\\n", sizeof(Kind)); }\n' \
        > "$dir/shapes/main.cpp"
    kind "$1" "int sides = 0;"
    cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DOB_UNITY=OFF > "$dir/configure.log" 2>&1 \
        || { echo "FAIL: the configure of $1 stopped"; cat "$dir/configure.log"; exit 1; }
}

# build <checkout> <case> <the size of Kind its header gives>
build() {
    local dir="$work/$1" output size
    if ! output="$(cd "$dir" && CCACHE_BASEDIR="$dir" cmake --build build 2>&1)"; then
        echo "FAIL $2: $1 did not build"; echo "$output"
        failures=$((failures + 1))
    elif ! size="$("$dir/build/kind-size")" || [[ "$size" != "$3" ]]; then
        echo "FAIL $2: the program of $1 gives $size, not its header's $3"
        failures=$((failures + 1))
    fi
}

make_checkout one
make_checkout two
if ! grep -q ccache "$work/one/build/CMakeFiles/rules.ninja"; then
    echo "FAIL: the project's compiles do not go through the compiler cache"; exit 1
fi
build one "first build" 4
build two "first build, from the cache" 4
# The cache decides by file times as well as contents: let the clock move on.
sleep 1.1
kind one "int sides = 0; int corners = 0; int edges = 0;"
build one "members added" 12
sleep 1.1
kind two "long sides = 0; long corners = 0;"
build two "another change from the same state" 16
sleep 1.1
kind two "long sides = 0; long corners = 0; long edges = 0;"
kind one "long sides = 0; long corners = 0; long edges = 0; int faces = 0;"
build one "more members" 32
# The program's own file changes too, so that it is compiled again.
echo "// and a line of its own" >> "$work/two/shapes/main.cpp"
build two "the same change and one of its own" 24
sleep 1.1
kind one "long sides = 0; long corners = 0;"
build one "the other checkout's change" 16

if (( failures > 0 )); then
    echo "$failures case(s) failed"
    exit 1
fi
echo "every checkout built with its own headers"
