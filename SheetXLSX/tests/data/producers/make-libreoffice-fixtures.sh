#!/bin/sh
# Rebuilds the LibreOffice fixtures beside this script: each flat ODS document
# here is converted to xlsx by LibreOffice (soffice, headless).
set -eu
cd "$(dirname "$0")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for document in lo-*.fods; do
    soffice -env:UserInstallation=file://"$profile" --headless --convert-to xlsx --outdir .. "$document" >/dev/null
done
