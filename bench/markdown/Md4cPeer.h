#pragma once

// md4c, the peer of the Markdown benchmarks: its parser in the GitHub dialect
// with math spans, every callback ignored, so that only the parse is measured.

#include <md4c.h>

namespace mdbench {

inline int ignoreBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
inline int ignoreSpan(MD_SPANTYPE, void*, void*) { return 0; }
inline int ignoreText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

inline MD_PARSER md4cParser() {
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = ignoreBlock;
    parser.leave_block = ignoreBlock;
    parser.enter_span = ignoreSpan;
    parser.leave_span = ignoreSpan;
    parser.text = ignoreText;
    return parser;
}

}  // namespace mdbench
