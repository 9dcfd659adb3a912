#!/usr/bin/env python3
"""Writes python_records.txt: delimited-text inputs and the records Python's
csv module reads from them (csv.reader over io.StringIO(text, newline=''),
strict off), the oracle the reader's tokenizer is compared with.

Each case is three kinds of lines:
  CASE <delimiter as hex> <input bytes as hex>
  REC <field as hex> ...     one per record; an empty field is "-"
  END
Inputs with a byte-order mark are decoded as Python decodes them
("utf-8-sig", "utf-16"). Run from this folder: python3 make_python_expectations.py
"""
import csv
import io
import random

TRICKY = [
    'a,b', 'a,b\n', 'a,b,\n', '\n\n', 'x\r\ny\rz\n', 'x\r\r\ny', '"a""b"', 'a"b,c', ' "a",b', '"x" y,z',
    '"a\nb",c', '"unclosed\nrest,of\r\ntext', '"', '""', '"""', 'a,"b', ',', ',,\n,', '\r', '\r\n\r\n',
    '"a"\r\n"b"\r\n', 'é,"ü\n",ß', '😀,"😀""😀"', 'a,b\r\nc,d', '"a,b",c\n"d\re",f', 'sep=;',
    '"q"q"q",x', 'a""b,c', '"a"  ,b', '\ta,\tb', 'last,field,without,newline',
]
ALPHABET = ['a', 'b', ',', '"', '\r', '\n', ' ', ';', '\t', 'é', '😀']


def records(text, delimiter):
    return list(csv.reader(io.StringIO(text, newline=''), delimiter=delimiter, strict=False))


def case(out, data, text, delimiter):
    out.write('CASE %s %s\n' % (delimiter.encode().hex(), data.hex()))
    for record in records(text, delimiter):
        out.write(' '.join(['REC'] + [field.encode().hex() or '-' for field in record]) + '\n')
    out.write('END\n')


def main():
    rng = random.Random(20261216)
    with open('python_records.txt', 'w') as out:
        for text in TRICKY:
            case(out, text.encode(), text, ',')
        for delimiter in [';', '\t']:
            for text in ['a;b\tc\n"d;e";f', 'x\ty;"z\t"\n']:
                case(out, text.encode(), text, delimiter)
        # Byte-order marks: UTF-8 and UTF-16 in both orders.
        for text in ['a,b\r\n"c\nd",e', 'é,ü\n']:
            case(out, b'\xef\xbb\xbf' + text.encode(), text, ',')
            case(out, b'\xff\xfe' + text.encode('utf-16-le'), text, ',')
            case(out, b'\xfe\xff' + text.encode('utf-16-be'), text, ',')
        for _ in range(400):
            text = ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 24)))
            case(out, text.encode(), text, ',')


if __name__ == '__main__':
    main()
