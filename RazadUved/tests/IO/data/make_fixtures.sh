#!/usr/bin/env bash
# Makes the inputs of the format detection tests that only other programs can
# make: a legacy binary workbook written by LibreOffice (sample.xls) and the
# LibreOffice package of the container tests encrypted with the password
# "Gridwell" (encrypted.xlsx, checked by msoffcrypto-tool's decryption).
# Run once from this folder with LibreOffice (Debian: libreoffice-calc-nogui)
# and python3-msoffcrypto-tool installed; the outputs are committed, so the
# tests need neither.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'Name,Amount\nGr\xc3\xbc\xc3\x9fe,12.5\n' > "$work/sample.csv"
soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to xls --outdir "$work" "$work/sample.csv" >/dev/null
cp "$work/sample.xls" "$here/sample.xls"
/usr/bin/python3 "$here/make_encrypted_ooxml.py" "$here/../../Container/data/libreoffice/sample.xlsx" \
    "$here/encrypted.xlsx" Gridwell
