#!/usr/bin/python3
"""Makes the XML fixtures of the SAX tests; run once from this folder with the
system Python (/usr/bin/python3, which has python3-openpyxl).

corpus/: the XML parts of a small workbook written by openpyxl, each with a
.events file of canonical events from Python's expat (no namespace
processing, local element names, attributes sorted, text runs merged).
   The XML parts of the LibreOffice-written packages of the container tests
   (../../Container/data/libreoffice, made by make_libreoffice_fixtures.sh)
   are added under the prefix "libreoffice-xlsx__" / "libreoffice-ods__".
encodings/: one part in UTF-8 re-encoded with iconv into other encodings.

With arguments, only the named steps run (corpus, libreoffice, encodings).
"""
import os
import subprocess
import sys
import xml.parsers.expat
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def local(name):
    return name.rsplit(":", 1)[-1]


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def canonical_events(data):
    lines, text = [], []

    def flush():
        if text:
            lines.append("T " + escape("".join(text)))
            text.clear()

    def start(name, attrs):
        flush()
        parts = ["S " + local(name)] + [f"{k}={escape(v)}" for k, v in sorted(attrs.items())]
        lines.append(" ".join(parts))

    def end(name):
        flush()
        lines.append("E " + local(name))

    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text.append
    parser.Parse(data, True)
    flush()
    return "\n".join(lines) + "\n"


def make_corpus():
    import openpyxl
    from openpyxl.comments import Comment

    folder = os.path.join(HERE, "corpus")
    os.makedirs(folder, exist_ok=True)
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Données"
    for row in range(1, 40):
        sheet.cell(row=row, column=1, value=f"Zeile {row} — äöü & <tag> \"quoted\"")
        sheet.cell(row=row, column=2, value=row * 1.5)
        sheet.cell(row=row, column=3, value=f"=B{row}*2")
    sheet["D1"] = "line one\nline two\ttabbed"
    sheet["D1"].comment = Comment("A note", "Ana")
    second = book.create_sheet("日本語")
    second["A1"] = "こんにちは"
    path = os.path.join(folder, "openpyxl.xlsx")
    book.save(path)
    write_parts(path, folder, "")
    os.remove(path)


def write_parts(package, folder, prefix):
    """Writes each XML part of `package` with its canonical events."""
    with zipfile.ZipFile(package) as z:
        for name in z.namelist():
            if not (name.endswith(".xml") or name.endswith(".rels") or name.endswith(".vml")
                    or name.endswith(".rdf")):
                continue
            data = z.read(name)
            flat = prefix + name.replace("/", "__")
            with open(os.path.join(folder, flat), "wb") as f:
                f.write(data)
            with open(os.path.join(folder, flat + ".events"), "w", encoding="utf-8") as f:
                f.write(canonical_events(data))


def make_libreoffice_corpus():
    source = os.path.join(HERE, "..", "..", "Container", "data", "libreoffice")
    folder = os.path.join(HERE, "corpus")
    for extension in ("xlsx", "ods"):
        write_parts(os.path.join(source, "sample." + extension), folder, f"libreoffice-{extension}__")


SAMPLES = {
    "latin": ('<?xml version="1.0" encoding="{enc}"?>\n<sst count="2"><si><t>Café crème à 3€</t></si>'
              '<si><t xml:space="preserve"> Größe ß </t></si><x a="é">ü</x></sst>\n'),
    "japanese": ('<?xml version="1.0" encoding="{enc}"?>\n<sst count="1"><si><t>日本語のテキスト</t></si>'
                 '<x a="値">表</x></sst>\n'),
}
TARGETS = [("latin", "WINDOWS-1252", "windows-1252"), ("japanese", "SHIFT_JIS", "Shift_JIS"),
           ("japanese", "ISO-2022-JP", "ISO-2022-JP"), ("japanese", "UTF-16", "UTF-16"),
           ("latin", "UTF-16", "UTF-16")]


def make_encodings():
    folder = os.path.join(HERE, "encodings")
    os.makedirs(folder, exist_ok=True)
    for sample, iconv_name, declared in TARGETS:
        utf8 = SAMPLES[sample].replace("{enc}", "UTF-8").encode()
        with open(os.path.join(folder, f"{sample}.utf-8.xml"), "wb") as f:
            f.write(utf8)
        text = SAMPLES[sample].replace("{enc}", declared).encode()
        encoded = subprocess.run(["iconv", "-f", "UTF-8", "-t", iconv_name], input=text, capture_output=True,
                                 check=True).stdout
        with open(os.path.join(folder, f"{sample}.{iconv_name.lower()}.xml"), "wb") as f:
            f.write(encoded)


if __name__ == "__main__":
    steps = {"corpus": make_corpus, "libreoffice": make_libreoffice_corpus, "encodings": make_encodings}
    for step in sys.argv[1:] or list(steps):
        steps[step]()
