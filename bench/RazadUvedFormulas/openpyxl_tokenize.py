#!/usr/bin/python3
"""The peer of FormulaBench: openpyxl's formula tokenizer over the same
formulas. Reads one formula a line from the file named first, tokenizes each
(with a leading "="), and prints the seconds that took."""
import sys
import time

from openpyxl.formula.tokenizer import Tokenizer

with open(sys.argv[1], encoding="utf-8") as f:
    formulas = ["=" + line.rstrip("\n") for line in f]
start = time.perf_counter()
tokens = 0
for formula in formulas:
    tokens += len(Tokenizer(formula).items)
elapsed = time.perf_counter() - start
print(f"{elapsed:.6f} {tokens}")
