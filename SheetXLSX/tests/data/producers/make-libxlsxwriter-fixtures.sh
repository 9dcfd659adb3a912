#!/bin/sh
# Rebuilds the libxlsxwriter fixtures beside this script (needs libxlsxwriter-dev).
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -std=c11 -o "$work/fixtures" libxlsxwriter-fixtures.c -lxlsxwriter
(cd .. && "$work/fixtures")
