#!/usr/bin/python3
"""Parses HTML fragments with html5lib, strictly: any parse error fails.

Usage: check_html5.py FILE...   (each file one UTF-8 fragment)
Prints, per file, every element name and attribute name met ("elements: a img",
"attributes: class href"), so the caller can check that nothing else appears.
Exits 1 when a fragment does not parse cleanly."""

import sys

import html5lib


def main(paths):
    failed = False
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
        try:
            fragment = parser.parseFragment(text, container="div")
        except html5lib.html5parser.ParseError as error:
            print(f"{path}: parse error: {error}")
            failed = True
            continue
        elements, attributes = set(), set()
        for element in fragment.iter():
            if element is not fragment and isinstance(element.tag, str):
                elements.add(element.tag)
                attributes.update(element.attrib.keys())
        print(f"{path}: elements: {' '.join(sorted(elements))}")
        print(f"{path}: attributes: {' '.join(sorted(attributes))}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
