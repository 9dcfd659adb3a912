#!/bin/sh
# The compiler launcher of a target that precompiles headers with GCC: runs
# the command it is given (the compiler cache and the compiler with its
# arguments) once the precompiled header that the command writes (-o *.gch) is
# removed. Left in place, that file of the last build is what GCC's
# preprocessor reads for the header it stands for, so the compiler cache would
# key the new one by the old file instead of by the headers
# (cmake/OBBuild.cmake, _ob_precompile_afresh).
out=
take=
for arg in "$@"; do
    if [ -n "$take" ]; then
        out=$arg
        take=
    fi
    [ "$arg" = -o ] && take=1
done
case $out in
    *.gch) rm -f -- "$out" ;;
esac
exec "$@"
