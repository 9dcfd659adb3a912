#!/usr/bin/env bash
# Makes the LibreOffice-written packages the container tests read, and the
# listings they are checked against: entry name, size and CRC-32 as Python's
# zipfile reports them, in central-directory order (listing.tsv), and the
# names as `zipinfo -1` prints them (sample.*.zipinfo). Run once from this folder
# with LibreOffice installed (Debian: libreoffice-calc-nogui); the outputs are
# committed, so the tests do not need LibreOffice.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'Name,Amount,Date\nGrüße,12.5,2026-03-01\nżółw,7,2026-03-02\n"quoted, text",-3,2026-03-03\n' > "$work/sample.csv"
for fmt in xlsx ods; do
    soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
        --convert-to "$fmt" --outdir "$work" "$work/sample.csv" >/dev/null
    cp "$work/sample.$fmt" "$here/libreoffice/sample.$fmt"
    zipinfo -1 "$here/libreoffice/sample.$fmt" > "$here/libreoffice/sample.$fmt.zipinfo"
done
python3 - "$here/libreoffice" <<'PY'
import sys, zipfile, os
folder = sys.argv[1]
with open(os.path.join(folder, "listing.tsv"), "w") as out:
    for name in sorted(os.listdir(folder)):
        if not name.startswith("sample.") or name.endswith(".zipinfo"):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            for info in z.infolist():
                out.write(f"{name}\t{info.filename}\t{info.file_size}\t{info.CRC:08x}\t{info.compress_type}\n")
PY
# Their XML parts also join the XML tests' corpus, with expat's events.
/usr/bin/python3 "$here/../../XML/data/make_fixtures.py" libreoffice
