/*
 * Turns refused arguments into a thrown SheetError. The other functions word the sentence and pass
 * it to fail, the one place that throws, while the parsing helpers return the plain value once the
 * text has been read.
 */
#include "RazadUved/Sheet/Precondition.h"

#include "RazadUved/IO/SheetError.h"

#include <climits>

namespace razad::precondition {

void fail(std::string sentence) { throw SheetError::invalidWorkbook(std::move(sentence)); }

void belowOne(std::int64_t value, std::string_view what) {
    fail(std::string(what) + " " + std::to_string(value) + " is below 1");
}

void unparsed(std::string_view what, std::string_view text) {
    fail(std::string(what) + " \"" + std::string(text) + "\" does not parse");
}

CellRef parsedCell(std::string_view text) {
    const auto cell = CellRef::fromA1(text);
    // unparsed does not return, so the dereference below is reached only with a value. The range
    // and column versions work the same way.
    if (!cell) unparsed("the cell", text);
    return *cell;
}

CellRange parsedRange(std::string_view text) {
    const auto range = CellRange::fromReference(text);
    if (!range) unparsed("the range", text);
    return *range;
}

std::int64_t parsedColumn(std::string_view letters) {
    const auto column = CellRef::columnIndex(letters);
    if (!column) unparsed("the column", letters);
    return *column;
}

std::int64_t negated(std::int64_t count) {
    // INT64_MIN is -2^63, and 2^63 is one more than an int64_t can hold, so negating it would be
    // undefined behaviour.
    if (count == INT64_MIN) fail("the count of a deletion cannot be negated");
    return -count;
}

void beyondLargest(std::string_view what) { fail(std::string(what) + " lies beyond the largest position"); }

}  // namespace razad::precondition
