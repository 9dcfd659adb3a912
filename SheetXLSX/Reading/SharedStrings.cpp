#include "SheetXLSX/Reading/SharedStrings.h"

#include "SheetXLSX/Reading/AttributeReading.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/XML/UTF8Text.h"
#include "RazadUved/IO/Processors.h"
#include "RazadUved/XML/XMLEscape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

namespace sheetxlsx {

using razad::CellValue;
using razad::Font;
using razad::PhoneticText;
using razad::TextRun;
using razad::XMLAttributes;

void FontAttributes::apply(std::string_view name, const XMLAttributes& attributes) {
    touched = true;
    const auto val = attributes.get("val");
    if (name == "b") {
        font.bold = isNotFalseAttribute(val);
    } else if (name == "i") {
        font.italic = isNotFalseAttribute(val);
    } else if (name == "strike") {
        font.strikethrough = isNotFalseAttribute(val);
    } else if (name == "u") {
        if (val && *val == "none") {
            font.underline.reset();
        } else {
            font.underline = token<Font::Underline>(val.value_or("single")).value_or(Font::Underline::single);
        }
    } else if (name == "sz") {
        font.size = parseDouble(val);
    } else if (name == "name" || name == "rFont") {
        font.name = val ? std::optional<std::string>(*val) : std::nullopt;
    } else if (name == "family") {
        font.family = parseInteger(val);
    } else if (name == "scheme") {
        font.scheme = token<Font::Scheme>(val);
    } else if (name == "vertAlign") {
        font.verticalAlignment = token<Font::VerticalAlignment>(val);
    } else if (name == "charset") {
        font.charset = parseInteger(val);
    } else if (name == "color") {
        font.color = colorFromAttributes(attributes);
    }
}

bool PhoneticCollector::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (name == "rPh") {
        inRPh = true;
        runText.clear();
        runStart = parseInteger(attributes.get("sb")).value_or(0);
        runEnd = parseInteger(attributes.get("eb")).value_or(runStart);
        return true;
    }
    if (name == "phoneticPr") {
        hasProperties = true;
        fontID = parseInteger(attributes.get("fontId"));
        // The schema spells the kana kind "Hiragana"; the lower-case form
        // other writers use is read too.
        const auto type = attributes.get("type");
        if (type && *type == "Hiragana") {
            kind = PhoneticText::Kind::hiragana;
        } else if (const auto k = token<PhoneticText::Kind>(type)) {
            kind = *k;
        }
        if (const auto a = token<PhoneticText::Alignment>(attributes.get("alignment"))) alignment = *a;
        return true;
    }
    return false;
}

razad::SheetError tooManyRuns(std::string part) {
    return razad::SheetError::malformedPart(std::move(part), "a string holds more than " +
                                                                 std::to_string(maxRunsPerString) + " runs");
}

razad::SheetError runInsideRun(std::string part) {
    return razad::SheetError::malformedPart(std::move(part), "a run holds another run");
}

void InlineStringReader::begin() {
    clear();
    inString_ = true;
}

bool InlineStringReader::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    if (inRunFont_) {
        if (runFont_) runFont_->apply(name, attributes);
        return true;
    }
    if (!inString_) return false;
    if (name == "r") {
        if (inRun_) {
            refusal_ = runInsideRun("worksheet");
            return true;
        }
        hasRuns_ = true;
        inRun_ = true;
        runText_.clear();
        runFont_.reset();
    } else if (name == "rPr") {
        inRunFont_ = true;
        runFont_ = FontAttributes();
    } else if (name == "t") {
        inText_ = true;
    } else {
        return false;
    }
    return true;
}

void InlineStringReader::characters(std::string_view text) {
    if (inText_) (inRun_ ? runText_ : text_).append(text);
}

bool InlineStringReader::endElement(std::string_view name) {
    if (name == "t") {
        inText_ = false;
    } else if (!inString_) {
        return false;
    } else if (name == "rPr") {
        inRunFont_ = false;
    } else if (name == "r") {
        if (runs_.size() >= maxRunsPerString) {
            refusal_ = tooManyRuns("worksheet");
            return true;
        }
        runs_.push_back(textRun(std::move(runText_), runFont_ ? std::optional(runFont_->font) : std::nullopt));
        runText_.clear();
        inRun_ = false;
    } else if (name == "is") {
        inString_ = false;
    } else {
        return false;
    }
    return true;
}

std::optional<razad::SheetError> InlineStringReader::refusal() {
    std::optional<razad::SheetError> taken = std::move(refusal_);
    refusal_.reset();
    return taken;
}

razad::CellValue InlineStringReader::take() {
    razad::CellValue value = hasRuns_ ? valueOfRuns(std::move(runs_)) : textValue(std::move(text_));
    clear();
    return value;
}

void InlineStringReader::clear() {
    text_.clear();
    runs_.clear();
    hasRuns_ = false;
}

bool PhoneticCollector::endRun() {
    inRPh = false;
    if (runs.size() >= maxRunsPerString) return false;
    razad::OOXMLEscape::decodeInPlace(runText);
    const std::int64_t start = std::max<std::int64_t>(runStart, 0);
    runs.push_back(PhoneticText::Run{runText, start, std::max(runEnd, start)});
    return true;
}

std::optional<PhoneticText> PhoneticCollector::phoneticText(const std::vector<Font>& fonts) const {
    if (runs.empty() && !hasProperties) return std::nullopt;
    PhoneticText text;
    text.runs = runs;
    text.kind = kind;
    text.alignment = alignment;
    if (fontID && *fontID != 0 && *fontID > 0 && *fontID < static_cast<std::int64_t>(fonts.size())) {
        text.font = fonts[static_cast<std::size_t>(*fontID)];
    }
    return text;
}

CellValue textValue(std::string text) {
    razad::OOXMLEscape::decodeInPlace(text);
    return CellValue::text(std::move(text));
}

TextRun textRun(std::string text, std::optional<Font> font) {
    razad::OOXMLEscape::decodeInPlace(text);
    return TextRun{std::move(text), std::move(font), std::nullopt};
}

CellValue valueOfRuns(std::vector<TextRun> runs) {
    for (const TextRun& run : runs) {
        if (run.font) return CellValue::richText(std::move(runs));
    }
    std::string joined;
    for (const TextRun& run : runs) joined += run.text;
    return CellValue::text(std::move(joined));
}

// Stops a read of the shared strings that has what it needs.
const char* const stringsEnough = "the shared strings needed are read";

void SharedStringsParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (inSI_ && phonetic_.startElement(name, attributes)) return;
    if (name == "si") {
        if (!wanted && strings.size() >= keepAtMost) {
            passedBound = true;
            return fail(razad::SheetError::invalidWorkbook(stringsEnough));
        }
        if (wanted) {
            while (nextWanted_ < wanted->size() && (*wanted)[nextWanted_] < index_) ++nextWanted_;
            skipping_ = nextWanted_ >= wanted->size() || (*wanted)[nextWanted_] != index_;
        }
        inSI_ = true;
        runs_.clear();
        plain_.clear();
        hasRuns_ = false;
        phonetic_ = PhoneticCollector();
    } else if (name == "r") {
        if (inR_) return fail(runInsideRun("shared strings"));
        inR_ = true;
        current_.clear();
        runFont_.reset();
        hasRuns_ = true;
    } else if (name == "rPr") {
        inRPr_ = true;
        fontParser_ = FontAttributes();
    } else if (name == "t" && inSI_) {
        inT_ = true;
    } else if (inRPr_) {
        fontParser_.apply(name, attributes);
    }
}

void SharedStringsParser::characters(std::string_view text) {
    if (!inT_ || skipping_) return;
    if (phonetic_.inRPh) {
        phonetic_.runText.append(text);
    } else if (inR_) {
        current_.append(text);
    } else {
        plain_.append(text);
    }
}

void SharedStringsParser::endElement(std::string_view name) {
    if (name == "t") {
        inT_ = false;
    } else if (name == "rPh") {
        if (!phonetic_.endRun()) fail(tooManyRuns("shared strings"));
    } else if (name == "rPr") {
        inRPr_ = false;
        runFont_ = fontParser_.font;
    } else if (name == "r") {
        if (runs_.size() >= maxRunsPerString) return fail(tooManyRuns("shared strings"));
        runs_.push_back(textRun(std::move(current_), std::move(runFont_)));
        current_.clear();
        runFont_.reset();
        inR_ = false;
    } else if (name == "si") {
        const auto index = static_cast<std::int64_t>(strings.size());
        if (!skipping_) {
            strings.push_back(hasRuns_ ? valueOfRuns(std::move(runs_)) : textValue(std::move(plain_)));
            if (!phonetic_.runs.empty() || phonetic_.hasProperties) collectors[index] = phonetic_;
        }
        runs_.clear();
        plain_.clear();
        inSI_ = false;
        skipping_ = false;
        ++index_;
        if (wanted && (wanted->empty() || index_ > wanted->back())) {
            readAllWanted = true;
            fail(razad::SheetError::invalidWorkbook(stringsEnough));
        }
    }
}

std::vector<std::optional<PhoneticText>> SharedStringsParser::phonetics(const std::vector<Font>& fonts) const {
    // Empty when no string has phonetic data (readers look up past the end as
    // none): most tables have none, and 200,000 plain strings would otherwise
    // build as many large empty entries.
    if (collectors.empty()) return {};
    std::vector<std::optional<PhoneticText>> result(strings.size());
    for (const auto& [index, collector] : collectors) {
        if (index >= 0 && index < static_cast<std::int64_t>(result.size())) {
            result[static_cast<std::size_t>(index)] = collector.phoneticText(fonts);
        }
    }
    return result;
}

namespace {

// The one pass of plainSharedStrings. Every step returns false for a form
// it leaves to the SAX road; it never reports a fault itself.
class PlainStringsReader {
public:
    explicit PlainStringsReader(std::string_view part) : p_(part.data()), end_(part.data() + part.size()) {}

    // The prolog and the root's start tag, which reserves `out`.
    bool start(std::vector<CellValue>& out) { return prolog() && root(out); }

    // Strings up to `stop`; without one, through the root's end tag to the
    // part's end.
    bool strings(std::vector<CellValue>& out, const char* stop = nullptr) {
        for (std::size_t read = 0;; ++read) {
            if ((read & 0xFFFF) == 0xFFFF) razad::OperationCancellation::check();
            skipSpace();
            if (stop && p_ >= stop) return p_ == stop;
            if (!stop && take("</sst>")) {
                skipSpace();
                return p_ == end_;
            }
            if (!take("<si") || !sharedString(out)) return false;
        }
    }

private:
    static bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpace() noexcept {
        while (p_ < end_ && isSpace(*p_)) ++p_;
    }

    // Takes `literal` when the part goes on with it.
    bool take(std::string_view literal) noexcept {
        if (static_cast<std::size_t>(end_ - p_) < literal.size() ||
            std::memcmp(p_, literal.data(), literal.size()) != 0) {
            return false;
        }
        p_ += literal.size();
        return true;
    }

    // No mark, and either no declaration or one of the usual UTF-8 ones.
    bool prolog() noexcept {
        static constexpr std::array<std::string_view, 4> declarations{
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)", R"(<?xml version="1.0" encoding="UTF-8"?>)",
            R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)", R"(<?xml version="1.0" encoding="utf-8"?>)"};
        for (const std::string_view declaration : declarations) {
            if (take(declaration)) break;
        }
        skipSpace();
        return true;
    }

    // "<sst" with namespace declarations and the two counts, each once; the
    // strings are reserved from the unique count, bounded by the part's size.
    bool root(std::vector<CellValue>& out) {
        if (!take("<sst")) return false;
        std::vector<std::string_view> names;
        std::size_t declared = 0;
        for (;;) {
            const char* before = p_;
            skipSpace();
            if (take(">")) break;
            if (p_ == before) return false;  // an attribute needs white space before it
            const char* nameFrom = p_;
            while (p_ < end_ && *p_ != '=' && !isSpace(*p_) && *p_ != '>' && *p_ != '/') ++p_;
            const std::string_view name(nameFrom, static_cast<std::size_t>(p_ - nameFrom));
            if (!take("=\"")) return false;
            const char* valueFrom = p_;
            while (p_ < end_ && *p_ != '"') {
                const char c = *p_;
                if (c == '&' || c == '<' || c == '\t' || c == '\n' || c == '\r') return false;
                ++p_;
            }
            if (p_ == end_) return false;
            const std::string_view value(valueFrom, static_cast<std::size_t>(p_ - valueFrom));
            ++p_;
            if (!knownRootAttribute(name, value) || !validUTF8(value)) return false;
            if (std::find(names.begin(), names.end(), name) != names.end()) return false;
            names.push_back(name);
            if (name == "uniqueCount" && !value.empty() && value.size() <= 10 &&
                value.find_first_not_of("0123456789") == std::string_view::npos) {
                declared = static_cast<std::size_t>(std::stoull(std::string(value)));
            }
        }
        // The smallest string, "<si/>", takes five bytes.
        out.reserve(std::min(declared, static_cast<std::size_t>(end_ - p_) / 5));
        return true;
    }

    static bool knownRootAttribute(std::string_view name, std::string_view value) noexcept {
        if (name == "xmlns" || name == "count" || name == "uniqueCount") return true;
        constexpr std::string_view prefix = "xmlns:";
        if (name.substr(0, prefix.size()) != prefix || value.empty()) return false;
        const std::string_view declared = name.substr(prefix.size());
        if (declared.empty() || declared.substr(0, 3) == "xml") return false;
        for (const char c : declared) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
        }
        return true;
    }

    // After "<si": its "t" children's text through "</si>".
    bool sharedString(std::vector<CellValue>& out) {
        if (take("/>")) {
            out.push_back(CellValue::text(""));
            return true;
        }
        if (!take(">")) return false;
        std::string_view only;  // the one run, while it needs no decoding
        bool owned = false;
        std::string text;
        for (;;) {
            skipSpace();
            if (take("</si>")) break;
            if (!take("<t")) return false;
            if (!take(">") && !take(" xml:space=\"preserve\">")) {
                if (take("/>") || take(" xml:space=\"preserve\"/>")) continue;
                return false;
            }
            const void* lt = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
            if (!lt) return false;
            const std::string_view run(p_, static_cast<std::size_t>(static_cast<const char*>(lt) - p_));
            p_ = static_cast<const char*>(lt);
            if (!take("</t>")) return false;
            bool decodes = false;
            if (!checkRun(run, decodes)) return false;
            if (!owned && !decodes && only.empty()) {
                only = run;
                continue;
            }
            if (!owned) {
                text.assign(only);
                owned = true;
            }
            if (!decodes) {
                text.append(run);
            } else if (!appendDecoded(run, text)) {
                return false;
            }
        }
        if (!owned && only.find('_') == std::string_view::npos) {
            out.push_back(CellValue::text(only));  // nothing to decode: no copy on the way
        } else {
            out.push_back(textValue(owned ? std::move(text) : std::string(only)));
        }
        return true;
    }

    // Text the SAX road delivers as it stands, but for the named entities
    // (`decodes`): no other reference, no carriage return (which it
    // normalises), no other control character, valid UTF-8, no "]]>".
    static bool checkRun(std::string_view run, bool& decodes) noexcept {
        unsigned char high = 0;
        bool closes = false;
        for (const char c : run) {
            const auto u = static_cast<unsigned char>(c);
            high |= u;
            if (u < 0x20 && c != '\t' && c != '\n') return false;
            if (c == '&') decodes = true;
            if (c == '>') closes = true;
        }
        if ((high & 0x80) && !validUTF8(run)) return false;
        return !(closes && run.find("]]>") != std::string_view::npos);
    }

    static bool validUTF8(std::string_view text) noexcept {
        return !razad::firstInvalidUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    static bool appendDecoded(std::string_view run, std::string& into) {
        static constexpr std::array<std::pair<std::string_view, char>, 5> entities{
            {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}}};
        std::size_t at = 0;
        for (std::size_t amp; (amp = run.find('&', at)) != std::string_view::npos;) {
            into.append(run.substr(at, amp - at));
            const std::string_view rest = run.substr(amp + 1);
            bool known = false;
            for (const auto& [name, c] : entities) {
                if (rest.substr(0, name.size()) == name) {
                    into.push_back(c);
                    at = amp + 1 + name.size();
                    known = true;
                    break;
                }
            }
            if (!known) return false;
        }
        into.append(run.substr(at));
        return true;
    }

    const char* p_;
    const char* end_;
};

// Where another reader may start on a large part: the first string starting
// at `from` or past it. In the plain form every "<" starts a tag, so it is a
// string's start when the whole part is of that form; when it is not, one of
// the readers refuses.
const char* stringFrom(std::string_view part, std::size_t from) noexcept {
    for (std::size_t at = from; (at = part.find("<si", at)) != std::string_view::npos; at += 3) {
        if (at + 3 < part.size() && (part[at + 3] == '>' || part[at + 3] == '/')) return part.data() + at;
    }
    return nullptr;
}

// Readers of one part side by side: one for each `splitFrom` bytes beyond
// the first, at least two, and no more than the machine runs at once (up to
// four), since nothing else is read while the strings are.
std::size_t readersFor(std::size_t partSize, std::size_t splitFrom) noexcept {
    if (partSize < splitFrom) return 1;
    const std::size_t cores = std::max(2u, std::min(razad::availableProcessors(), 4u));
    return std::min(cores, partSize / std::max<std::size_t>(splitFrom, 1) + 1);
}

}  // namespace

std::optional<std::vector<CellValue>> plainSharedStrings(std::string_view part, std::size_t splitFrom) {
    std::vector<CellValue> strings;
    PlainStringsReader first(part);
    if (!first.start(strings)) return std::nullopt;
    // Where the readers after the first start, each past the one before.
    const std::size_t readers = readersFor(part.size(), splitFrom);
    std::vector<const char*> starts;
    for (std::size_t k = 1; k < readers; ++k) {
        const char* at = stringFrom(part, part.size() * k / readers);
        if (at && (starts.empty() || at > starts.back())) starts.push_back(at);
    }
    if (starts.empty()) {
        if (!first.strings(strings)) return std::nullopt;
        return strings;
    }
    // The first run of strings here, each later one on a helper thread, into
    // a list with room for all the strings the root declares (bounded by the
    // run's bytes, as the root's is): grown from nothing, a list was moved
    // again and again, into fresh pages each time in a fresh process. Room
    // never written takes no memory.
    struct Later {
        const char* from;
        const char* stop;  // null: through the root's end
        std::vector<CellValue> strings;
        bool read = false;
        std::exception_ptr failure;
    };
    std::vector<Later> later(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        later[k].from = starts[k];
        later[k].stop = k + 1 < starts.size() ? starts[k + 1] : nullptr;
    }
    const auto readLater = [&, room = strings.capacity()](Later& run) {
        try {
            const std::size_t bytes = static_cast<std::size_t>((run.stop ? run.stop : part.data() + part.size()) - run.from);
            run.strings.reserve(std::min(room, bytes / 5));
            run.read = PlainStringsReader(part.substr(static_cast<std::size_t>(run.from - part.data())))
                           .strings(run.strings, run.stop);
        } catch (...) {
            run.failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(later.size());
    const auto joinAll = [&] {
        for (std::thread& helper : helpers) helper.join();
    };
    for (Later& run : later) {
        try {
            helpers.emplace_back(readLater, std::ref(run));
        } catch (const std::system_error&) {
            readLater(run);  // no thread to be had: here, one after the other
        } catch (...) {
            joinAll();
            throw;
        }
    }
    bool firstRead = false;
    try {
        firstRead = first.strings(strings, starts.front());
    } catch (...) {
        joinAll();
        throw;
    }
    joinAll();
    for (const Later& run : later) {
        if (run.failure) std::rethrow_exception(run.failure);
    }
    if (!firstRead) return std::nullopt;
    for (Later& run : later) {
        if (!run.read) return std::nullopt;
        strings.insert(strings.end(), std::make_move_iterator(run.strings.begin()),
                       std::make_move_iterator(run.strings.end()));
    }
    return strings;
}

}  // namespace sheetxlsx
