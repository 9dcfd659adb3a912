#!/usr/bin/env bash
# Makes the xlsx reading corpus in corpus/ and the expectation file that
# openpyxl reports for it. Needs (once, not for the tests) Debian
# libxlsxwriter-dev, python3-openpyxl and libreoffice-calc-nogui:
#
#   lxw_*.xlsx/xlsm   libxlsxwriter (lxw_corpus.c)
#   opx_*.xlsx        openpyxl (opx_corpus.py)
#   lo_*.xlsx         LibreOffice re-saves of some of those
#   zip_*.xlsx        Python zipfile re-packs: every entry stored, and ZIP64
#   expected.tsv      openpyxl_dump.py over all of them
#   million.digest    openpyxl_digest.py over the 1,000,000-cell sheet of lxw_million.c
#   million-varied.digest  the same over its varied-texts form (200,000 texts)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
mkdir -p "$out"

# A stand-in VBA project: the reader keeps it as bytes and never looks inside.
printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1stand-in VBA project for the reading tests\n' > "$work/vbaProject.bin"
cc -O1 -o "$work/lxw_corpus" "$here/lxw_corpus.c" $(pkg-config --cflags --libs xlsxwriter)
"$work/lxw_corpus" "$out" "$work/vbaProject.bin"
"$py" "$here/opx_corpus.py" "$out"

# LibreOffice re-saves (its own profile, so a running office is not disturbed).
for name in lxw_basic lxw_features lxw_formulas opx_basic opx_features; do
    mkdir -p "$work/lo"
    cp "$out/$name.xlsx" "$work/lo/lo_$name.xlsx"
    (cd "$work/lo" && soffice -env:UserInstallation=file://"$work/profile" --headless \
        --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir "$work/lo/out" "lo_$name.xlsx" >/dev/null 2>&1)
    cp "$work/lo/out/lo_$name.xlsx" "$out/lo_$name.xlsx"
done

# Re-packs of one file: every entry stored, and the same with ZIP64 records.
"$py" - "$out/lxw_basic.xlsx" "$out/zip_stored.xlsx" "$out/zip_zip64.xlsx" <<'PY'
import sys, zipfile
source, stored, zip64 = sys.argv[1:]
with zipfile.ZipFile(source) as z:
    entries = [(i, z.read(i)) for i in z.infolist()]
with zipfile.ZipFile(stored, "w", zipfile.ZIP_STORED) as z:
    for info, data in entries:
        z.writestr(info.filename, data)
with zipfile.ZipFile(zip64, "w", zipfile.ZIP_DEFLATED) as z:
    for info, data in entries:
        with z.open(info.filename, "w", force_zip64=True) as f:
            f.write(data)
PY

# The large sheet is not kept: the tests write it again with libxlsxwriter and
# compare their reading with what openpyxl reports for it here.
cc -O2 -o "$work/lxw_million" "$here/lxw_million_main.c" "$here/lxw_million.c" $(pkg-config --cflags --libs xlsxwriter)
"$work/lxw_million" "$work/million.xlsx"
"$py" "$here/openpyxl_digest.py" "$work/million.xlsx" > "$out/million.digest"
"$work/lxw_million" "$work/million-varied.xlsx" 50000 20 200000
"$py" "$here/openpyxl_digest.py" "$work/million-varied.xlsx" > "$out/million-varied.digest"

cd "$out"
"$py" "$here/openpyxl_dump.py" lxw_basic.xlsx lxw_features.xlsx lxw_formulas.xlsx lxw_macro.xlsm lxw_inline.xlsx lxw_chartsheet.xlsx \
    opx_basic.xlsx opx_features.xlsx opx_1904.xlsx lo_lxw_basic.xlsx lo_lxw_features.xlsx lo_lxw_formulas.xlsx \
    lo_opx_basic.xlsx lo_opx_features.xlsx zip_stored.xlsx zip_zip64.xlsx > expected.tsv
echo "corpus in $out"
