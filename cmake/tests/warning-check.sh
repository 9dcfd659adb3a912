#!/usr/bin/env bash
# The configure refuses a target of ours without the project's warnings,
# whichever of CMake's ways takes them back, and keeps what is allowed.
# Each case is a small project of one library on cmake/OBBuild.cmake.
set -uo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# case <name> <expected text, or "" for a configure that passes>
#      <in the library's folder before the target> <after it> <top folder after ob_finish()>
check() {
    local name="$1" expected="$2" before="$3" after="$4" late="$5"
    local dir="$work/$name"
    mkdir -p "$dir/lib"
    echo 'int checked() { return 0; }' > "$dir/lib/a.cpp"
    cat > "$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(check CXX)
set(OB_PCH OFF CACHE BOOL "" FORCE)
include("$repo/cmake/OBBuild.cmake")
add_subdirectory(lib)
ob_finish()
$late
CMAKE
    cat > "$dir/lib/CMakeLists.txt" <<CMAKE
$before
add_library(checked STATIC a.cpp)
$after
CMAKE
    local output status
    output="$(cmake -S "$dir" -B "$dir/build" -G Ninja 2>&1)"
    status=$?
    if [[ -z "$expected" ]]; then
        if (( status != 0 )); then
            echo "FAIL $name: the configure was refused"; echo "$output"; failures=$((failures + 1))
        fi
    elif (( status == 0 )) || ! grep -qF -- "$expected" <<<"$output"; then
        echo "FAIL $name: expected the configure to stop with \"$expected\""; echo "$output"
        failures=$((failures + 1))
    fi
}

check plain "" "" "" ""
check one-warning-turned-off "" "" \
    'target_compile_options(checked PRIVATE -Wno-deprecated-declarations)' ""
check one-warning-kept-as-warning "checked takes the warnings back with -Wno-error=deprecated-declarations" "" \
    'target_compile_options(checked PRIVATE -Wno-error=deprecated-declarations)' ""
check one-warning-kept-in-a-file "checked takes the warnings back with -Wno-error=unused-variable" "" \
    'set_source_files_properties(a.cpp PROPERTIES COMPILE_FLAGS "-g -Wno-error=unused-variable")' ""
check long-form "checked takes the warnings back with --no-warnings" "" \
    'target_compile_options(checked PRIVATE --no-warnings)' ""
check clang-everything "checked takes the warnings back with -Wno-everything" "" \
    'target_compile_options(checked PRIVATE -Wno-everything)' ""
check clang-everything-in-flags "checked takes the warnings back with -Wno-everything" \
    'string(APPEND CMAKE_CXX_FLAGS " -Wno-everything")' "" ""
check imported-interface "outside passes -w to what links it" "" \
    'add_library(outside INTERFACE IMPORTED GLOBAL)
set_target_properties(outside PROPERTIES INTERFACE_COMPILE_OPTIONS -w)
target_link_libraries(checked PRIVATE outside)' ""
check imported-in-a-folder-only "checked link outside, imported in lib/ without GLOBAL" "" \
    'add_library(outside INTERFACE IMPORTED)
target_link_libraries(checked PRIVATE outside)' ""
check imported-through-ours "outside passes -Wno-error=all to what links it" "" \
    'add_library(outside INTERFACE IMPORTED GLOBAL)
set_target_properties(outside PROPERTIES INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:-Wno-error=all>")
add_library(between INTERFACE)
target_link_libraries(between INTERFACE outside)
target_link_libraries(checked PRIVATE between)' ""
check target-option "checked takes the warnings back with -w" "" \
    'target_compile_options(checked PRIVATE -w)' ""
check target-flags "checked takes the warnings back with -Wno-error" "" \
    'set_target_properties(checked PROPERTIES COMPILE_FLAGS "-O2 -Wno-error")' ""
check file-option "checked takes the warnings back with -Wno-error" "" \
    'set_source_files_properties(a.cpp PROPERTIES COMPILE_OPTIONS -Wno-error)' ""
check file-flags "checked takes the warnings back with -w" "" \
    'set_source_files_properties(a.cpp PROPERTIES COMPILE_FLAGS "-g -w")' ""
check folder-option "checked takes the warnings back with -Wno-extra" \
    'add_compile_options(-Wno-extra)' "" ""
check folder-flags "checked takes the warnings back with -w" \
    'string(APPEND CMAKE_CXX_FLAGS " -w")' "" ""
check generator-expression "checked takes the warnings back with -w" "" \
    'target_compile_options(checked PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-w>)' ""
check passed-on "quiet passes -Wno-all to what links it" "" \
    'add_library(quiet INTERFACE)
target_compile_options(quiet INTERFACE -Wno-all)
target_link_libraries(checked PRIVATE quiet)' ""
check defined-late "late lacks -Wall" "" "" 'add_library(late STATIC lib/a.cpp)'

if (( failures > 0 )); then
    echo "$failures case(s) failed"
    exit 1
fi
echo "every case as expected"
