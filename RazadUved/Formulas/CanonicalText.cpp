#include "RazadUved/Formulas/CanonicalText.h"

#include "RazadUved/IO/TextEncodingSniffer.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <functional>
#include <string>

namespace razad::formula {
namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Ill-formed UTF-8 is compared byte by byte: the normaliser would read every
// bad sequence as U+FFFD and make different texts equal.
bool comparesAsBytes(std::string_view text) {
    return isAscii(text) || TextEncodingSniffer::invalidUTF8Offset(text).has_value();
}

// NFC as UTF-8. Some non-ASCII code points compose to ASCII (the Kelvin sign
// to "K", the Greek question mark to ";"), so non-ASCII text always goes
// through the normaliser.
std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    const icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    if (TextEncodingSniffer::invalidUTF8Offset(a) || TextEncodingSniffer::invalidUTF8Offset(b)) return false;
    return nfc(a) == nfc(b);
}

std::string canonicalComposition(std::string_view text) {
    if (comparesAsBytes(text)) return std::string(text);
    return nfc(text);
}

std::size_t canonicalHash(std::string_view text) {
    if (comparesAsBytes(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string>{}(nfc(text));
}

}  // namespace razad::formula
