#!/usr/bin/env python3
"""Prints the expected search-query values of AddressResolutionTests.cpp.

The value keeps the RFC 3986 query characters except "&", "+", "=" and ";",
which would split or change the value on the search engine's side.
Run: python3 search_oracle.py
"""
from urllib.parse import quote

TEXTS = ["how to bake bread", "a+b c", "C++ tips", "a&b c", "x=1; y", "100% sure", "naïve café ✓", "what? /path @me"]
SAFE = "!$'()*,:@/?"
for text in TEXTS:
    print('{"%s", "%s"},' % (text, quote(text, safe=SAFE)))
