#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace razad {

// The text encodings delimited text may be read or written in: UTF-8, UTF-16
// with or without a stated byte order, UTF-32 in either order, and a fixed list of legacy encodings
// that the C library's iconv converts (the CSV codec decodes the Unicode forms
// itself, exactly). Plain value.
enum class TextEncoding {
    utf8,
    utf16,  // byte order from a mark (reading) or big-endian (writing)
    utf16LittleEndian,
    utf16BigEndian,
    ascii,
    isoLatin1,
    isoLatin2,
    windowsLatin1,
    windowsLatin2,
    windowsCyrillic,
    windowsGreek,
    windowsLatin5,
    macOSRoman,
    shiftJIS,
    japaneseEUC,
    iso2022JP,
    gb18030,
    big5,
    koreanEUC,
    koi8R,
    utf32LittleEndian,
    utf32BigEndian,
    isoGreek,
};

inline constexpr std::array<TextEncoding, 23> allTextEncodings{
    TextEncoding::utf8,          TextEncoding::utf16,          TextEncoding::utf16LittleEndian,
    TextEncoding::utf16BigEndian, TextEncoding::ascii,         TextEncoding::isoLatin1,
    TextEncoding::isoLatin2,     TextEncoding::windowsLatin1,  TextEncoding::windowsLatin2,
    TextEncoding::windowsCyrillic, TextEncoding::windowsGreek, TextEncoding::windowsLatin5,
    TextEncoding::macOSRoman,    TextEncoding::shiftJIS,       TextEncoding::japaneseEUC,
    TextEncoding::iso2022JP,     TextEncoding::gb18030,        TextEncoding::big5,
    TextEncoding::koreanEUC,     TextEncoding::koi8R,          TextEncoding::utf32LittleEndian,
    TextEncoding::utf32BigEndian, TextEncoding::isoGreek,
};

// The name a person reads in messages: "Unicode (UTF-8)", "Western (Windows Latin 1)".
std::string_view encodingName(TextEncoding encoding) noexcept;
// The iconv name of the encoding: "UTF-8", "WINDOWS-1252", "CP932".
std::string_view converterName(TextEncoding encoding) noexcept;
// The encoding with that iconv name, ignoring letter case; none for others.
std::optional<TextEncoding> textEncodingNamed(std::string_view converterName) noexcept;

}  // namespace razad
