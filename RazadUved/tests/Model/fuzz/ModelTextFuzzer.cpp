// Feeds untrusted text to every reader of the value model: A1 addresses,
// ranges and sqref lists, ISO dates, times and durations, decimals, colours and
// number-format codes (compiled, then applied to a few values).
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/Decimal.h"
#include "RazadUved/Model/NumberFormat.h"
#include "RazadUved/Model/NumberFormatter.h"
#include "RazadUved/Model/TextWidth.h"
#include "RazadUved/Model/Theme.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)razad::CellRef::fromA1(text);
    (void)razad::CellRange::fromReference(text);
    (void)razad::MultiCellRange::parseRanges(text);
    if (auto value = razad::parseISOCellValue(text)) (void)value->displayText();
    if (auto d = razad::Decimal::parse(text)) (void)razad::CellValue::number(*d).displayText();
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
