/*
 * Translates between text encodings and their names. One switch holds both names of each encoding,
 * and both lookups by encoding read from it. The search by name runs through allTextEncodings and
 * compares converter names, so a new encoding needs an entry in that array as well as a case in
 * the switch.
 */
#include "RazadUved/IO/TextEncoding.h"

namespace razad {

namespace {

// Both views point at string literals, so they stay valid after the struct is gone and callers may
// keep them.
struct Names {
    std::string_view person;
    std::string_view converter;
};

Names namesOf(TextEncoding encoding) noexcept {
    switch (encoding) {
    case TextEncoding::utf8: return {"Unicode (UTF-8)", "UTF-8"};
    case TextEncoding::utf16: return {"Unicode (UTF-16)", "UTF-16"};
    case TextEncoding::utf16LittleEndian: return {"Unicode (UTF-16LE)", "UTF-16LE"};
    case TextEncoding::utf16BigEndian: return {"Unicode (UTF-16BE)", "UTF-16BE"};
    case TextEncoding::ascii: return {"Western (ASCII)", "ASCII"};
    case TextEncoding::isoLatin1: return {"Western (ISO Latin 1)", "ISO-8859-1"};
    case TextEncoding::isoLatin2: return {"Central European (ISO Latin 2)", "ISO-8859-2"};
    case TextEncoding::windowsLatin1: return {"Western (Windows Latin 1)", "WINDOWS-1252"};
    case TextEncoding::windowsLatin2: return {"Central European (Windows Latin 2)", "WINDOWS-1250"};
    case TextEncoding::windowsCyrillic: return {"Cyrillic (Windows)", "WINDOWS-1251"};
    case TextEncoding::windowsGreek: return {"Greek (Windows)", "WINDOWS-1253"};
    case TextEncoding::windowsLatin5: return {"Turkish (Windows Latin 5)", "WINDOWS-1254"};
    case TextEncoding::macOSRoman: return {"Western (Mac OS Roman)", "MACINTOSH"};
    // Shift JIS as Windows writes it (code page 932), as spreadsheet
    // programs read it: 5C and 7E are ASCII's backslash and tilde (iconv's
    // plain SHIFT_JIS makes them a yen sign and an overline), and the NEC
    // and IBM rows that Japanese files carry ("①", "㈱", "№") decode.
    case TextEncoding::shiftJIS: return {"Japanese (Shift JIS)", "CP932"};
    case TextEncoding::japaneseEUC: return {"Japanese (EUC)", "EUC-JP"};
    case TextEncoding::iso2022JP: return {"Japanese (ISO 2022-JP)", "ISO-2022-JP"};
    case TextEncoding::gb18030: return {"Chinese (GB 18030)", "GB18030"};
    case TextEncoding::big5: return {"Traditional Chinese (Big 5)", "BIG5"};
    case TextEncoding::koreanEUC: return {"Korean (EUC)", "EUC-KR"};
    case TextEncoding::koi8R: return {"Cyrillic (KOI8-R)", "KOI8-R"};
    case TextEncoding::utf32LittleEndian: return {"Unicode (UTF-32LE)", "UTF-32LE"};
    case TextEncoding::utf32BigEndian: return {"Unicode (UTF-32BE)", "UTF-32BE"};
    case TextEncoding::isoGreek: return {"Greek (ISO 8859-7)", "ISO-8859-7"};
    }
    // Reached only by a value that is none of the enumerators, since each of those has its own
    // case.
    return {"Unicode (UTF-8)", "UTF-8"};
}

// Folds only A to Z and compares other bytes as they are, so the result does not depend on the
// locale.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view encodingName(TextEncoding encoding) noexcept { return namesOf(encoding).person; }

std::string_view converterName(TextEncoding encoding) noexcept { return namesOf(encoding).converter; }

// Apart from letter case the name must match in full: "utf-8" finds UTF-8, but "UTF8" gives none.
// Only the table's own spelling counts, so Shift JIS is found as "cp932" and not as "SHIFT_JIS".
// The converter names are all different, so the order of the array does not affect the answer.
std::optional<TextEncoding> textEncodingNamed(std::string_view name) noexcept {
    for (const TextEncoding encoding : allTextEncodings)
        if (equalIgnoringASCIICase(converterName(encoding), name)) return encoding;
    return std::nullopt;
}

}  // namespace razad
