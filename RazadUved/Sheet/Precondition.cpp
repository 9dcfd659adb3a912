#include "RazadUved/Sheet/Precondition.h"

#include "RazadUved/IO/SheetError.h"

namespace razad::precondition {

void fail(std::string sentence) { throw SheetError::invalidWorkbook(std::move(sentence)); }

void requirePositive(std::int64_t value, std::string_view what) {
    if (value < 1) fail(std::string(what) + " " + std::to_string(value) + " is below 1");
}

void unparsed(std::string_view what, std::string_view text) {
    fail(std::string(what) + " \"" + std::string(text) + "\" does not parse");
}

std::int64_t add(std::int64_t a, std::int64_t b, std::string_view what) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out)) fail(std::string(what) + " lies beyond the largest position");
    return out;
}

}  // namespace razad::precondition
