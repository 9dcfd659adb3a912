#!/bin/sh
# Rebuilds the value round-trip fixtures beside this script's folder: the
# same doubles, texts, hyperlinks and split panes as each producer writes them
# (needs python3-openpyxl, libxlsxwriter-dev and LibreOffice):
#   values-openpyxl.xlsx       values_openpyxl.py
#   values-libxlsxwriter.xlsx  values-libxlsxwriter.c (every control character too)
#   values-libreoffice.xlsx    LibreOffice's re-save of the libxlsxwriter file
#   values-dates-openpyxl.xlsx    values_dates_openpyxl.py (numbers no calendar holds under date formats)
#   values-dates-libreoffice.xlsx LibreOffice's re-save of that file
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 values_openpyxl.py ../values-openpyxl.xlsx
/usr/bin/python3 values_dates_openpyxl.py ../values-dates-openpyxl.xlsx
cc -std=c11 -o "$work/values" values-libxlsxwriter.c -lxlsxwriter
"$work/values" ../values-libxlsxwriter.xlsx
cp ../values-libxlsxwriter.xlsx "$work/values-libreoffice.xlsx"
cp ../values-dates-openpyxl.xlsx "$work/values-dates-libreoffice.xlsx"
(cd "$work" && soffice -env:UserInstallation=file://"$work/profile" --headless \
    --convert-to xlsx:"Calc MS Excel 2007 XML" --outdir out values-libreoffice.xlsx values-dates-libreoffice.xlsx \
    >/dev/null 2>&1)
cp "$work/out/values-libreoffice.xlsx" "$work/out/values-dates-libreoffice.xlsx" ..
