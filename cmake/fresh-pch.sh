#!/usr/bin/env bash
# The compiler launcher of a target that precompiles headers with GCC: runs
# the command it is given (the compiler cache and the compiler with its
# arguments) once the precompiled header that the command writes (-o *.gch) is
# removed. Left in place, that file of the last build is what GCC's
# preprocessor reads for the header it stands for, so the compiler cache would
# key the new one by the old file instead of by the headers
# (cmake/OBBuild.cmake, _ob_precompile_afresh).
#
# Even so the cache has handed a checkout a precompiled header of another
# checkout's headers, so the cache's key is also given the headers' own text:
# the compiler's preprocessed output of the header, without line markers and
# with the checkout's folder left out, names the cache's namespace. When that
# output cannot be made, the header is compiled without the cache.
# The build runs it with sh.
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"
set -uo pipefail
out=
take=
skip=
after_cache=
compiler=()
for arg in "$@"; do
    if [[ -n $skip ]]; then
        [[ -n $take ]] && out=$arg
        skip= take=
        continue
    fi
    case $arg in
        -o) skip=1 take=1; continue ;;
        -MT|-MF|-MQ) skip=1; continue ;;
        -MD|-MMD) continue ;;
    esac
    [[ -n $after_cache ]] && compiler+=("$arg")
    [[ ${arg##*/} == ccache ]] && after_cache=1
done
case $out in
    *.gch) ;;
    *) exec "$@" ;;
esac
rm -f -- "$out"
if [[ -n $after_cache ]]; then
    if text="$("${compiler[@]}" -E -P 2>/dev/null | sed "s#${CCACHE_BASEDIR:-/nonexistent-base}##g" | sha256sum)"; then
        export CCACHE_NAMESPACE="pch-${text%% *}"
    else
        export CCACHE_DISABLE=1
    fi
fi
exec "$@"
