#include "OrvelBramil/SpreadsheetTab/TextEncodingGuess.h"

#include "SheetCSV/TextConversion.h"

#include <QString>

#include <uchardet.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orvel {

namespace {

using razad::TextEncoding;

// The detector's statistics settle long before this: a larger file costs
// time and tells nothing more.
constexpr qsizetype kDetectorSampleBytes = qsizetype(1) << 20;

// The locale's name as the C library takes it: LC_ALL, else LC_CTYPE, else LANG.
QString localeName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// Letters and digits only, lower case: "ISO-8859-1", "iso88591" and "ISO_8859-1" alike.
QString plainName(QString name) {
    name = name.toLower();
    name.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
    return name;
}

bool isUnicode(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::utf8:
    case TextEncoding::utf16:
    case TextEncoding::utf16LittleEndian:
    case TextEncoding::utf16BigEndian:
    case TextEncoding::utf32LittleEndian:
    case TextEncoding::utf32BigEndian: return true;
    default: return false;
    }
}

// The locale's own character set (LC_ALL, else LC_CTYPE, else LANG) when it
// is not Unicode, then the one its language's programs write by habit.
std::vector<TextEncoding> localeEncodings() {
    std::vector<TextEncoding> out;
    const auto add = [&](TextEncoding encoding) {
        if (std::find(out.begin(), out.end(), encoding) == out.end())
            out.push_back(encoding);
    };
    const QString locale = localeName();
    const qsizetype dot = locale.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString codeset = plainName(locale.mid(dot + 1).section(QLatin1Char('@'), 0, 0));
        for (const TextEncoding encoding : razad::allTextEncodings)
            if (!isUnicode(encoding) && encoding != TextEncoding::ascii &&
                plainName(QString::fromLatin1(razad::converterName(encoding))) == codeset)
                add(encoding);
    }
    const QString language = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QString code = language.section(QLatin1Char('_'), 0, 0).toLower();
    const QString region = language.section(QLatin1Char('_'), 1, 1).toUpper();
    const std::pair<const char*, TextEncoding> habits[] = {
        {"ru", TextEncoding::windowsCyrillic}, {"uk", TextEncoding::windowsCyrillic},
        {"be", TextEncoding::windowsCyrillic}, {"bg", TextEncoding::windowsCyrillic},
        {"sr", TextEncoding::windowsCyrillic}, {"mk", TextEncoding::windowsCyrillic},
        {"pl", TextEncoding::windowsLatin2},   {"cs", TextEncoding::windowsLatin2},
        {"sk", TextEncoding::windowsLatin2},   {"hu", TextEncoding::windowsLatin2},
        {"hr", TextEncoding::windowsLatin2},   {"sl", TextEncoding::windowsLatin2},
        {"ro", TextEncoding::windowsLatin2},   {"el", TextEncoding::windowsGreek},
        {"tr", TextEncoding::windowsLatin5},   {"ja", TextEncoding::shiftJIS},
        {"ko", TextEncoding::koreanEUC},
    };
    for (const auto& [prefix, encoding] : habits)
        if (code == QLatin1String(prefix))
            add(encoding);
    if (code == QLatin1String("zh"))
        add(region == QLatin1String("TW") || region == QLatin1String("HK") ? TextEncoding::big5 : TextEncoding::gb18030);
    return out;
}

// The locale's encodings, then the common Western, Central European,
// Cyrillic and Greek ones, ISO Latin 1 (which decodes any byte) last.
std::vector<TextEncoding> candidates() {
    std::vector<TextEncoding> out = localeEncodings();
    for (const TextEncoding encoding :
         {TextEncoding::windowsLatin1, TextEncoding::windowsLatin2, TextEncoding::windowsCyrillic, TextEncoding::koi8R,
          TextEncoding::windowsGreek, TextEncoding::isoGreek, TextEncoding::isoLatin2, TextEncoding::isoLatin1})
        if (std::find(out.begin(), out.end(), encoding) == out.end())
            out.push_back(encoding);
    return out;
}

// The names the detector gives for encodings that one of ours reads: UHC
// (Windows code page 949) is EUC-KR with more Hangul syllables, and its
// EUC-KR part reads the same.
std::optional<TextEncoding> encodingNamed(std::string_view name) {
    if (name == "UHC")
        return TextEncoding::koreanEUC;
    return razad::textEncodingNamed(name);
}

// The encoding the detector names for the bytes, if it names one at all.
std::optional<TextEncoding> detected(const QByteArray& bytes) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                            uchardet_delete);
    if (!detector)
        return std::nullopt;
    if (uchardet_handle_data(detector.get(), bytes.constData(), std::size_t(std::min(bytes.size(), kDetectorSampleBytes))) != 0)
        return std::nullopt;
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? encodingNamed(name) : std::nullopt;
}

// The bytes the detector saw, ending with a whole line when it saw only the
// beginning, so that no character of a multi-byte encoding is cut in two (a
// line feed is never part of one in the encodings read here).
razad::ByteView sampleOf(const QByteArray& bytes) {
    qsizetype length = std::min(bytes.size(), kDetectorSampleBytes);
    if (length < bytes.size()) {
        const qsizetype lineEnd = bytes.lastIndexOf('\n', length - 1);
        if (lineEnd >= 0)
            length = lineEnd + 1;
    }
    return razad::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(length));
}

bool isEastAsian(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::shiftJIS:
    case TextEncoding::japaneseEUC:
    case TextEncoding::iso2022JP:
    case TextEncoding::gb18030:
    case TextEncoding::big5:
    case TextEncoding::koreanEUC: return true;
    default: return false;
    }
}

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether an East Asian reading (UTF-8) looks like text of its script. The
// byte pairs of these encodings also make characters of a European text
// whose accented letters happen to pair up ("Zażółć" in ISO 8859-2 reads as
// "Za" and two Chinese characters in Big5), and the detector, short of
// words, sometimes names one. Such characters sit inside Latin words; in
// East Asian text they stand in runs between punctuation, digits and
// spaces, mostly apart from Latin letters. Doubtful when more than three
// in four of its runs of non-ASCII characters touch a Latin letter.
bool readsAsEastAsianText(std::string_view text) {
    std::int64_t runs = 0, glued = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80)
            ++at;
        ++runs;
        if ((start > 0 && isASCIILetter(text[start - 1])) || (at < text.size() && isASCIILetter(text[at])))
            ++glued;
    }
    return runs > 0 && glued * 4 <= runs * 3;
}

bool holdsC1Byte(const QByteArray& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte <= 0x9F;
    });
}

// A letter of ASCII or of the Greek block, where ISO 8859-7 and Windows-1253
// agree (C1 to FE but the unassigned D2).
bool isGreekOrLatinLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= 0xC1 && byte <= 0xFE && byte != 0xD2);
}

// ISO 8859-7 and Windows-1253 share the Greek letters and differ mostly in
// two bytes: A2 is a closing quote in the first and capital alpha with
// tonos in the second, B6 the other way round a pilcrow and that capital.
// An accented capital begins a word; a quote or a pilcrow does not sit
// where it would. Which reading the bytes support more, or none when they
// say nothing.
std::optional<TextEncoding> greekByItsAccents(const QByteArray& bytes) {
    int iso = 0, windows = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (data[at] != 0xA2 && data[at] != 0xB6)
            continue;
        const bool afterLetter = at > 0 && isGreekOrLatinLetter(data[at - 1]);
        const bool beforeLetter = at + 1 < bytes.size() && isGreekOrLatinLetter(data[at + 1]);
        const bool beginsWord = !afterLetter && beforeLetter;
        if (data[at] == 0xA2)
            (beginsWord ? windows : iso) += 1;
        else
            (beginsWord ? iso : windows) += 1;
    }
    if (iso == windows)
        return std::nullopt;
    return iso > windows ? TextEncoding::isoGreek : TextEncoding::windowsGreek;
}

// A letter in ISO 8859-2 and Windows-1250 alike: ASCII ones, C0 to FF but
// the signs D7 and F7, and those both put at the same bytes of A0 to BF.
bool isLatin2Letter(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
        return true;
    if (byte >= 0xC0)
        return byte != 0xD7 && byte != 0xF7;
    switch (byte) {
    case 0xA3:
    case 0xA5:
    case 0xAA:
    case 0xAF:
    case 0xB3:
    case 0xB9:
    case 0xBA:
    case 0xBC:
    case 0xBE:
    case 0xBF: return true;
    default: return false;
    }
}

// ISO 8859-2 and Windows-1250 put most Central European letters at the
// same bytes. Windows-1250 has letters of its own where ISO 8859-2 has
// control characters (holdsC1Byte); ISO 8859-2 has eight letters, Ą Ś Š Ź Ž
// ą ľ ś, where Windows-1250 has the signs ˇ ¦ © ¬ ® ± µ ¶. A letter sits
// beside letters, a sign apart from them. Which reading those bytes
// support more, or none when they say nothing.
std::optional<TextEncoding> latin2ByItsLetters(const QByteArray& bytes) {
    int iso = 0, windows = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        switch (data[at]) {
        case 0xA1:
        case 0xA6:
        case 0xA9:
        case 0xAC:
        case 0xAE:
        case 0xB1:
        case 0xB5:
        case 0xB6: break;
        default: continue;
        }
        const bool besideLetter = (at > 0 && isLatin2Letter(data[at - 1])) ||
                                  (at + 1 < bytes.size() && isLatin2Letter(data[at + 1]));
        (besideLetter ? iso : windows) += 1;
    }
    if (iso == windows)
        return std::nullopt;
    return iso > windows ? TextEncoding::isoLatin2 : TextEncoding::windowsLatin2;
}

// The detector's answer where an ISO form and its Windows sibling read the
// same letters, which it tells apart poorly: the Windows form where the
// text has bytes the ISO one takes for control characters (Windows Latin 1
// always, as it shows every byte ISO Latin 1 shows alike and adds the euro
// sign and typographic quotes), else what the letters (Central European)
// or the accents (Greek) say.
TextEncoding sibling(TextEncoding guess, const QByteArray& bytes) {
    switch (guess) {
    case TextEncoding::isoLatin1: return TextEncoding::windowsLatin1;
    case TextEncoding::isoLatin2:
    case TextEncoding::windowsLatin2:
        if (holdsC1Byte(bytes))
            return TextEncoding::windowsLatin2;
        return latin2ByItsLetters(bytes).value_or(guess);
    case TextEncoding::isoGreek:
    case TextEncoding::windowsGreek:
        if (holdsC1Byte(bytes))
            return TextEncoding::windowsGreek;
        return greekByItsAccents(bytes).value_or(guess);
    default: return guess;
    }
}

}  // namespace

std::vector<TextEncoding> legacyEncodingsToTry(const QByteArray& bytes) {
    std::vector<TextEncoding> order = candidates();
    const std::optional<TextEncoding> guess = detected(bytes);
    if (!guess || isUnicode(*guess) || *guess == TextEncoding::ascii)
        return order;
    const TextEncoding chosen = sibling(*guess, bytes);
    const razad::ByteView sample = sampleOf(bytes);
    const std::optional<std::string> read = razad::csvtext::decode(chosen, sample);
    if (!read || (isEastAsian(chosen) && !readsAsEastAsianText(*read)))
        return order;
    // Where the detector's choice reads the text as the candidate before it
    // does, the bytes cannot tell them apart (a few accented letters that
    // Western and Central European encodings share): the order, the
    // locale's first, decides what else the file may hold.
    const auto found = std::find(order.begin(), order.end(), chosen);
    for (auto before = order.begin(); before != found; ++before) {
        const std::optional<std::string> earlier = razad::csvtext::decode(*before, sample);
        if (!earlier)
            continue;
        if (earlier == read)
            return order;
        break;
    }
    // Otherwise the detector knows better than the locale, whatever the
    // locale's language: a Japanese file reads as Japanese on any desktop.
    if (found == order.end())
        order.insert(order.begin(), chosen);
    else
        std::rotate(order.begin(), found, found + 1);
    return order;
}

bool localeSuggests(TextEncoding encoding) {
    const std::vector<TextEncoding> own = localeEncodings();
    return std::find(own.begin(), own.end(), encoding) != own.end();
}

}  // namespace orvel
