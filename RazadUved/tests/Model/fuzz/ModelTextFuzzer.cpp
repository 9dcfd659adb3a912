// Feeds untrusted text to every reader of the value model: A1 addresses,
// ranges and sqref lists, ISO dates, times and durations, decimals, colours and
// number-format codes (compiled, then applied to a few values). What a reader
// takes prints as text that reads back to the same print: an address, a range
// and a list of ranges without sheets (as files write them) print the same
// once read again (the first print may normalise), and a decimal read again
// from its texts is the same decimal.
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/Decimal.h"
#include "RazadUved/Model/NumberFormat.h"
#include "RazadUved/Model/NumberFormatter.h"
#include "RazadUved/Model/TextWidth.h"
#include "RazadUved/Model/Theme.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A broken invariant ends the run as a crash does, so the input is kept.
void require(bool holds, const char* what, const std::string& printed) {
    if (holds)
        return;
    std::fprintf(stderr, "%s: printed as \"%s\"\n", what, printed.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto ref = razad::CellRef::fromA1(text))
        require(razad::CellRef::fromA1(ref->a1Text()) == ref, "an address reads back as another", ref->a1Text());
    if (const auto range = razad::CellRange::fromReference(text)) {
        const std::string printed = range->qualifiedText();
        require(razad::CellRange::fromReference(printed) == range, "a range reads back as another", printed);
    }
    const auto ranges = razad::MultiCellRange::parseRanges(text);
    if (ranges && std::none_of(ranges->ranges().begin(), ranges->ranges().end(),
                               [](const razad::CellRange& range) { return range.sheet.has_value(); })) {
        const std::string printed = ranges->description();
        const auto again = razad::MultiCellRange::parseRanges(printed);
        require(again && again->description() == printed, "a list of ranges prints otherwise once read again",
                printed);
    }
    if (auto value = razad::parseISOCellValue(text)) (void)value->displayText();
    if (auto d = razad::Decimal::parse(text)) {
        (void)razad::CellValue::number(*d).displayText();
        require(razad::Decimal::parse(d->plainText()) == d, "a decimal's plain text reads as another", d->plainText());
        require(razad::Decimal::parse(d->text()) == d, "a decimal's text reads as another", d->text());
    }
    (void)razad::applyTint(text, 0.5);
    (void)razad::TextWidth::textWidth(text);
    (void)razad::NumberFormat::temporalKind(text);
    (void)razad::NumberFormat::isPercentCode(text);
    if (auto formatter = razad::NumberFormatter::tryMake(text)) {
        for (double x : {0.0, -1.5, 45292.25, 1e300, 123456.789}) (void)formatter->format(x);
        (void)formatter->formatText("text");
    }
    if (size >= 8) {
        double serial;
        std::memcpy(&serial, data, sizeof serial);
        (void)razad::dateTimeFromSerial(razad::DateEpoch::system1900(), serial);
        (void)razad::durationFromSerial(serial);
        (void)razad::CellValue::fromDouble(serial).displayText();
        (void)razad::applyTint("FF4472C4", serial);
    }
    return 0;
}
