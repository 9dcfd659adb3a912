#!/usr/bin/env python3
# Writes title_oracle.json, the threadTitle table of ThreadTitleTests.cpp. The
# expected titles come from the `regex` module (Debian python3-regex),
# independently of Qt: \p{White_Space} splits words, \X counts user-perceived
# characters. Run from this folder:
#   python3 make_title_oracle.py > title_oracle.json
import regex

def title(text):
    words = [w for w in regex.split(r"\p{White_Space}+", text) if w]
    joined = " ".join(words)
    clusters = regex.findall(r"\X", joined)
    if len(clusters) > 48:
        prefix = regex.sub(r"^[\p{Zs}\t]+|[\p{Zs}\t]+$", "", "".join(clusters[:48]))
        return prefix + "\u2026"
    return joined or "New chat"

family = "\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"
cases = [
    ("exactly 48 characters", "abcdefghij" * 4 + "abcdefgh"),
    ("49 letters without a space", "x" * 49),
    ("60 characters, a space as 48th", "a" * 47 + " " + "b" * 12),
    ("white space only", "  \t\n\u00a0\u2028\u3000 "),
    ("NBSP and U+2028 split words", "alpha\u00a0beta\u2028gamma"),
    ("spaces, tab and line break", "  hello\tworld\r\nagain  "),
    ("U+001C..U+001F are not white space", "a\u001cb\u001dc\u001ed\u001ff g"),
    ("zero-width and Mongolian vowel separators are not white space", "a\u200bb\u180ec d"),
    ("other White_Space characters", "a\u2003b\u205fc\u3000d\u0085e\u1680f"),
    ("ZWJ family emoji count as one each", family * 49),
    ("combining marks count with their base", "e\u0301" * 50),
    ("flags count as one each", "\U0001F1E9\U0001F1EA" * 49),
    ("cut inside spaces trims them", "w" * 46 + "   \u3000 " + "z" * 10),
    ("short text", "Plan the week"),
    ("empty", ""),
]

import json
rows = [{"name": name, "text": text, "title": title(text)} for name, text in cases]
print(json.dumps(rows, indent=1, ensure_ascii=True))
