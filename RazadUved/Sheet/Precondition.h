#pragma once

#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <string>
#include <string_view>

// The sheet model's refused calls. A position below 1, text that must parse
// and does not, a reversed range or an overflowing position can come from a
// file or from the agent, so they are reported as the library's own error
// (SheetError, case invalidWorkbook, with a sentence naming the argument),
// never by stopping the process. The call changes nothing before it throws.
namespace razad::precondition {

[[noreturn]] void fail(std::string sentence);

inline void require(bool holds, std::string_view sentence) {
    if (!holds) fail(std::string(sentence));
}

// "row 0 is below 1". Inline, as readers check every cell they store; only a
// refusal leaves for the sentence.
[[noreturn]] void belowOne(std::int64_t value, std::string_view what);
inline void requirePositive(std::int64_t value, std::string_view what) {
    if (value < 1) belowOne(value, what);
}
// "the range A1 does not parse" style refusals of text.
[[noreturn]] void unparsed(std::string_view what, std::string_view text);
// Text that must parse: the cell, the range or the column it names, else a refusal.
CellRef parsedCell(std::string_view text);
CellRange parsedRange(std::string_view text);
std::int64_t parsedColumn(std::string_view letters);
// The count a deletion of `count` lines passes on, refusing the one count
// whose negation does not fit.
std::int64_t negated(std::int64_t count);
// a + b, refusing a sum beyond the 64-bit range.
[[noreturn]] void beyondLargest(std::string_view what);
inline std::int64_t add(std::int64_t a, std::int64_t b, std::string_view what) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out)) beyondLargest(what);
    return out;
}

}  // namespace razad::precondition
