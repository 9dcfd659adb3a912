/*
 * Reads XML from byte buffers and reports elements and text to a driver or handler. scan walks
 * from one '<' to the next and hands each construct to its reader; a tag may take a quick path
 * first, and when that returns -1 a resumable path reads it again and reports any error. When a
 * buffer ends inside a construct, scan returns where it began and may keep progress in cut_, so
 * the next call must present the same bytes again from start. Names of open elements wait in
 * nameArena_ and stack_ until their end tags match.
 */
#include "RazadUved/XML/XMLScanner.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace razad {

namespace {

// scan looks for cancellation at a '<' only when it lies at least this many bytes after the last
// check.
constexpr std::int64_t checkInterval = 65'536;
// Spare room behind each name in nameArena_, so that 16-byte loads and stores that begin at a
// short name stay inside the arena.
constexpr std::size_t arenaSlack = 16;

// Per-tag steps inlined into the scanning loop: as calls, saving and
// restoring registers cost more than the steps themselves.
#if defined(__GNUC__)
#define HOT_PATH [[gnu::always_inline]] inline
#define COLD_PATH [[gnu::noinline, gnu::cold]]
#else
#define HOT_PATH inline
#define COLD_PATH
#endif

// Byte classes, one table lookup each.
enum : std::uint8_t { space = 1, nameEnd = 2, attrNameEnd = 4, attrDecode = 8, textDecode = 16 };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c : {'\t', '\n', '\r', ' '}) t[c] |= space | nameEnd | attrNameEnd | attrDecode;
    for (int c : {'/', '>'}) t[c] |= nameEnd | attrNameEnd;
    t['='] |= attrNameEnd;
    t['&'] |= attrDecode | textDecode;
    t['\r'] |= textDecode;
    return t;
}
constexpr auto classes = makeClasses();

inline bool is(std::uint8_t c, std::uint8_t cls) { return (classes[c] & cls) != 0; }

inline std::string_view view(const std::uint8_t* b, std::int64_t from, std::int64_t to) {
    return std::string_view(reinterpret_cast<const char*>(b + from), static_cast<std::size_t>(to - from));
}

// text.substr(from) without the range check (from is never past the end).
inline std::string_view tail(std::string_view text, std::size_t from) {
    return std::string_view(text.data() + from, text.size() - from);
}

inline std::int64_t findPattern(const std::uint8_t* b, std::int64_t from, std::int64_t count, const char* pattern,
                                std::size_t length) {
    if (from >= count) return -1;
    const void* hit = ::memmem(b + from, static_cast<std::size_t>(count - from), pattern, length);
    return hit ? static_cast<const std::uint8_t*>(hit) - b : -1;
}

#if defined(__SSE2__)
inline __m128i load16(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline unsigned equalMask(__m128i bytes, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}
#endif

// The position of the first `stop` byte at or after i (count when none).
// Sets `special` when a byte needing decoding comes before it: '&', and in
// attribute values tab, LF and CR, in text CR. Sixteen bytes at a time
// where the buffer allows, since nearly all runs are short.
template <char stop, bool attribute>
inline std::int64_t findRunEnd(const std::uint8_t* b, std::int64_t i, std::int64_t count, bool& special) {
#if defined(__SSE2__)
    while (i + 16 <= count) {
        const __m128i bytes = load16(b + i);
        const unsigned stops = equalMask(bytes, stop);
        unsigned decode = equalMask(bytes, '&') | equalMask(bytes, '\r');
        if (attribute) decode |= equalMask(bytes, '\t') | equalMask(bytes, '\n');
        if (stops != 0) {
            // stops & (0u - stops) keeps the lowest stop bit, and subtracting 1 sets the bits
            // below it. With stops 01001000 the lowest bit is 1000 and the mask 0111, so bytes
            // after the first stop cannot set special.
            if (decode != 0 && (decode & ((stops & (0u - stops)) - 1)) != 0) special = true;
            return i + __builtin_ctz(stops);
        }
        if (decode != 0) special = true;
        i += 16;
    }
#endif
    const std::uint8_t cls = attribute ? attrDecode : textDecode;
    // The class bits of the bytes passed are gathered and tested once after the loop. special is
    // set here but not cleared, so a value continued in a later buffer keeps what an earlier one
    // found.
    std::uint8_t seen = 0;
    while (i < count && b[i] != static_cast<std::uint8_t>(stop)) seen |= classes[b[i++]];
    if (seen & cls) special = true;
    return i;
}

// An attribute value's end, the quote being a double quote or an apostrophe.
inline std::int64_t findValueEnd(const std::uint8_t* b, std::int64_t i, std::int64_t count, std::uint8_t quote,
                                 bool& special) {
    return quote == '"' ? findRunEnd<'"', true>(b, i, count, special) : findRunEnd<'\'', true>(b, i, count, special);
}

inline bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

constexpr std::int64_t noEntity = -1;
constexpr std::int64_t entityOutOfRange = -2;

// Resolves the text between the ampersand and the semicolon: #x41 gives 4, then 4 * 16 + 1 = 65,
// as does #65. An unknown name, a missing number or a wrong digit yields noEntity, and decodeText
// keeps the reference as written; a surrogate or a value above U+10FFFF yields entityOutOfRange,
// which it turns into a failure.
std::int64_t entityValue(std::string_view name) {
    if (name.empty()) return noEntity;
    if (name[0] != '#') {
        if (name == "lt") return '<';
        if (name == "gt") return '>';
        if (name == "amp") return '&';
        if (name == "apos") return '\'';
        if (name == "quot") return '"';
        return noEntity;
    }
    if (name.size() == 1) return noEntity;
    const bool hex = name[1] == 'x';
    std::size_t at = hex ? 2 : 1;
    if (at >= name.size()) return noEntity;
    std::int64_t value = 0;
    for (; at < name.size(); ++at) {
        const char c = name[at];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return noEntity;
        value = value * (hex ? 16 : 10) + digit;
        // Tested after each digit, so value cannot overflow however many digits follow.
        if (value > 0x10FFFF) return entityOutOfRange;
    }
    if (value >= 0xD800 && value <= 0xDFFF) return entityOutOfRange;
    return value;
}

}  // namespace

// Leaves by exception, so callers go on below the call as if their check had passed. The position
// is relative to the current buffer, and consumedBefore_ turns it into an offset in the whole
// input.
void XMLScanner::fail(const char* message, std::int64_t position) const {
    throw SheetError::malformedPart(part_, std::string(message) + " at byte " + std::to_string(position + consumedBefore_));
}

void XMLScanner::fail(const std::string& message, std::int64_t position) const { fail(message.c_str(), position); }

std::string_view XMLScanner::repairedText(std::string_view raw, std::string& storage) const {
    storage.clear();
    appendRepairedUTF8(storage, raw);
    return storage;
}

// Resolves references and normalises line breaks into out, and returns a view of out that lasts
// until that storage is used again. run marks the first byte not yet copied. Unless validated_ is
// set, the result is also repaired as UTF-8 at the end.
std::string_view XMLScanner::decodeText(const std::uint8_t* b, std::int64_t from, std::int64_t to, bool attribute,
                                        std::string& out) const {
    out.clear();
    const std::uint8_t special = attribute ? attrDecode : textDecode;
    std::int64_t run = from;
    for (std::int64_t i = from; i < to; ++i) {
        const std::uint8_t c = b[i];
        if (!is(c, special)) continue;
        out.append(reinterpret_cast<const char*>(b + run), static_cast<std::size_t>(i - run));
        run = i + 1;
        if (c == '&') {
            std::int64_t j = -1;
            // The semicolon is sought in at most 12 bytes after the ampersand and never at or past
            // to, which is enough for #x10FFFF; with room to spare. Without one the ampersand is
            // kept and the bytes after it are read as ordinary text.
            const std::int64_t last = std::min(i + 12, to - 1);
            for (std::int64_t k = i + 1; k <= last; ++k) {
                if (b[k] == ';') {
                    j = k;
                    break;
                }
            }
            if (j < 0) {
                out.push_back('&');
                continue;
            }
            const std::int64_t value = entityValue(view(b, i + 1, j));
            if (value == entityOutOfRange) fail("character reference out of range", i);
            if (value == noEntity) {
                out.append(view(b, i, j + 1));
            } else {
                appendUTF8(out, static_cast<char32_t>(value));
            }
            i = j;
            run = j + 1;
        } else if (c == '\r') {
            // CR LF counts as one break: the line feed is skipped, so the pair gives one line feed
            // in text or one space in an attribute value.
            if (i + 1 < to && b[i + 1] == '\n') {
                ++i;
                run = i + 1;
            }
            out.push_back(attribute ? ' ' : '\n');
        } else {  // tab or line feed in an attribute value
            out.push_back(' ');
        }
    }
    out.append(reinterpret_cast<const char*>(b + run), static_cast<std::size_t>(to - run));
    if (validated_) return out;
    std::string repaired = repairingUTF8Text(out);
    out.swap(repaired);
    return out;
}

HOT_PATH void XMLScanner::deliverText(const std::uint8_t* b, std::int64_t from, std::int64_t to, bool needsDecode) {
    // Tested before decoding, so unwanted text costs no work; Foundation events receive text
    // whatever textDelivered() says.
    if (!foundationEvents_ && !driver_.textDelivered()) return;
    const std::string_view content =
        needsDecode ? decodeText(b, from, to, false, textStorage_) : text(view(b, from, to), textStorage_);
    if (foundationEvents_) {
        driver_.foundCharacters(content);
    } else {
        handler_.characters(content);
    }
}

void XMLScanner::deliverCDATA(std::string_view raw) {
    if (!foundationEvents_ && !driver_.textDelivered()) return;
    const std::string_view content = text(raw, textStorage_);
    if (foundationEvents_) {
        driver_.foundCharacters(content);
    } else {
        handler_.characters(content);
    }
}

// Reads a start tag as a state machine that can stop at the end of any buffer. Returns the
// position after the tag, or -1 with the state in cut_, from which a call with resume goes on.
// Nothing is delivered until the closing '>' is seen, so a cut tag has had no effect on the
// driver.
std::int64_t XMLScanner::startTag(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume) {
    // The state lives in locals while scanning (kept in cut_ only when the
    // buffer ends): stores and reloads per attribute cost a third of the time.
    TagPhase phase = TagPhase::name;
    std::int64_t i = p + 1;
    std::int64_t nameTo = 0, attributeFrom = 0, attributeNameTo = 0, valueFrom = 0;
    std::uint8_t quote = 0;
    bool special = false;
    // Saved offsets count from the tag's '<', because p may differ when the bytes come back in
    // another buffer. spans_ is not cleared here: it still holds the attributes finished before
    // the cut.
    if (resume) {
        phase = cut_.phase;
        i = p + cut_.scanned;
        nameTo = cut_.nameTo;
        attributeFrom = cut_.attributeFrom;
        attributeNameTo = cut_.attributeNameTo;
        valueFrom = cut_.valueFrom;
        quote = cut_.quote;
        special = cut_.special;
    } else {
        spans_.clear();
    }
    const auto cut = [&] {
        cut_.phase = phase;
        cut_.scanned = i - p;
        cut_.nameTo = nameTo;
        cut_.attributeFrom = attributeFrom;
        cut_.attributeNameTo = attributeNameTo;
        cut_.valueFrom = valueFrom;
        cut_.quote = quote;
        cut_.special = special;
        return std::int64_t{-1};
    };
    for (;;) {
        switch (phase) {
        case TagPhase::name:
            while (i < count && !is(b[i], nameEnd)) ++i;
            if (i >= count) return cut();
            if (i == p + 1) fail("tag without a name", p);
            nameTo = i - p;
            phase = TagPhase::betweenAttributes;
            [[fallthrough]];
        case TagPhase::betweenAttributes: {
            while (i < count && is(b[i], space)) ++i;
            if (i >= count) return cut();
            const std::uint8_t c = b[i];
            if (c == '>') {
                deliverStartTag(b, count, p, nameTo, i + 1, false);
                return i + 1;
            }
            if (c == '/') {
                // i stays on a slash that is the buffer's last byte, so the resumed call reads the
                // pair together.
                if (i + 1 >= count) return cut();
                if (b[i + 1] != '>') fail("malformed start tag", p);
                deliverStartTag(b, count, p, nameTo, i + 2, true);
                return i + 2;
            }
            attributeFrom = i - p;
            phase = TagPhase::attributeName;
            [[fallthrough]];
        }
        case TagPhase::attributeName:
            while (i < count && !is(b[i], attrNameEnd)) ++i;
            if (i >= count) return cut();
            attributeNameTo = i - p;
            phase = TagPhase::beforeEquals;
            [[fallthrough]];
        case TagPhase::beforeEquals:
            while (i < count && is(b[i], space)) ++i;
            if (i >= count) return cut();
            // An attribute that begins with an equals sign has an empty name and is refused here
            // too, so no name in spans_ is empty.
            if (b[i] != '=' || attributeNameTo == attributeFrom) fail("attribute without a value", p + attributeFrom);
            ++i;
            phase = TagPhase::afterEquals;
            [[fallthrough]];
        case TagPhase::afterEquals:
            while (i < count && is(b[i], space)) ++i;
            if (i >= count) return cut();
            quote = b[i];
            if (quote != '"' && quote != '\'') fail("attribute value without quotes", p + attributeFrom);
            ++i;
            valueFrom = i - p;
            special = false;
            phase = TagPhase::value;
            [[fallthrough]];
        case TagPhase::value:
            i = findValueEnd(b, i, count, quote, special);
            if (i >= count) return cut();
            spans_.push_back({attributeFrom, attributeNameTo, valueFrom, i - p, special});
            ++i;
            phase = TagPhase::betweenAttributes;
            break;
        }
    }
}

void XMLScanner::deliverStartTag(const std::uint8_t* b, std::int64_t count, std::int64_t p, std::int64_t nameLength,
                                 std::int64_t end, bool empty) {
    attrs_.clear();
    for (const AttributeSpan& span : spans_) {
        std::string_view value;
        if (span.needsDecode) {
            // decodeText returns a view of valueStorage_, which the next decoded value overwrites,
            // so attrs_ must take its own copy first.
            value = attrs_.own(decodeText(b, p + span.valueFrom, p + span.valueTo, true, valueStorage_));
        } else {
            value = view(b, p + span.valueFrom, p + span.valueTo);
            if (!validated_) value = attrs_.own(text(value, valueStorage_));
        }
        std::string_view attributeName = view(b, p + span.nameFrom, p + span.nameTo);
        if (!validated_) attributeName = attrs_.own(text(attributeName, attrNameStorage_));
        attrs_.append(attributeName, value);
    }
    emitStartTag(b, count, p, p + nameLength, end, empty);
}

// Reads a tag that lies whole in the buffer in one pass, straight into attrs_. If the buffer ends
// or the markup is malformed it returns -1 before any event, and startTag reads the tag again from
// its '<' to decide between waiting and failing. Names and values are taken without repair, so
// scan calls it only when validated_ is set.
HOT_PATH std::int64_t XMLScanner::quickStartTag(const std::uint8_t* b, std::int64_t count, std::int64_t p) {
    std::int64_t i = p + 1;
    while (i < count && !is(b[i], nameEnd)) ++i;
    if (i >= count || i == p + 1) return -1;
    const std::int64_t nameTo = i;
    attrs_.clear();
    bool decodeAny = false;
    bool empty = false;
    for (;;) {
        if (i >= count) return -1;
        std::uint8_t c = b[i];
        if (is(c, space)) {
            do ++i;
            while (i < count && is(b[i], space));
            if (i >= count) return -1;
            c = b[i];
        }
        if (c == '>') {
            ++i;
            break;
        }
        if (c == '/') {
            if (i + 1 >= count || b[i + 1] != '>') return -1;
            i += 2;
            empty = true;
            break;
        }
        const std::int64_t attributeFrom = i;
        while (i < count && !is(b[i], attrNameEnd)) ++i;
        const std::int64_t attributeNameTo = i;
        if (attributeNameTo == attributeFrom) return -1;
        std::uint8_t quote;
        if (i + 1 < count && b[i] == '=' && (b[i + 1] == '"' || b[i + 1] == '\'')) {
            quote = b[i + 1];  // name="value", by far the most common form
            i += 2;
        } else {
            while (i < count && is(b[i], space)) ++i;
            if (i >= count || b[i] != '=') return -1;
            ++i;
            while (i < count && is(b[i], space)) ++i;
            if (i >= count) return -1;
            quote = b[i];
            if (quote != '"' && quote != '\'') return -1;
            ++i;
        }
        const std::int64_t valueFrom = i;
        bool special = false;
        i = findValueEnd(b, i, count, quote, special);
        if (i >= count) return -1;
        if (special) {
            // The list is cleared at the first value that needs decoding, so other tags do not
            // touch it. It holds indices because append may move the items.
            if (!decodeAny) decodeLater_.clear();
            decodeAny = true;
            decodeLater_.push_back(attrs_.size());
        }
        attrs_.append(view(b, attributeFrom, attributeNameTo), view(b, valueFrom, i));
        ++i;
    }
    // Values are decoded only once the tag is known to be whole, in order, as
    // the resumable reading does: a bad reference never hides a cut tag.
    if (decodeAny) {
        for (const std::size_t at : decodeLater_) {
            const std::string_view raw = attrs_.valueAt(at);
            const std::int64_t from = reinterpret_cast<const std::uint8_t*>(raw.data()) - b;
            attrs_.setValue(at, attrs_.own(decodeText(b, from, from + static_cast<std::int64_t>(raw.size()), true,
                                                      valueStorage_)));
        }
    }
    // Repeated names are folded inside this call, after decoding, because folding renumbers the
    // attributes that decodeLater_ refers to.
    emitStartTag(b, count, p, nameTo, i, empty);
    return i;
}

// At least doubles the arena, and takes the second size when one name needs more: from an empty
// arena a 5-byte name gives 0 + 5 + 16 + 64 = 85. The bytes may move, so pushName takes its
// pointer after this call and stack_ holds offsets.
COLD_PATH void XMLScanner::growArena(std::size_t length) {
    nameArena_.resize(std::max(nameArena_.size() * 2, arenaUsed_ + length + arenaSlack + 64));
}

HOT_PATH void XMLScanner::pushName(const std::uint8_t* name, std::size_t length, std::size_t local,
                                   bool sixteenReadable) {
    if (nameArena_.size() - arenaUsed_ < length + arenaSlack) growArena(length);
    char* to = nameArena_.data() + arenaUsed_;
#if defined(__SSE2__)
    // Copying 16 bytes writes past a shorter name; the slack takes the surplus and the next name
    // overwrites it. sixteenReadable vouches for the source side.
    if (length <= 16 && sixteenReadable) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), load16(name));
    } else
#endif
    {
        std::memcpy(to, name, length);
    }
    stack_.push_back({arenaUsed_, length, local});
    arenaUsed_ += length;
}

// Reports one complete start tag, for both the quick and the resumable path. local is the offset
// after the last colon: 2 for x:row, and 0 without a colon, when the whole name is local. An
// element with content is pushed to await its end tag; an empty one gets its end event at once and
// is not pushed.
HOT_PATH void XMLScanner::emitStartTag(const std::uint8_t* b, std::int64_t count, std::int64_t p,
                                       std::int64_t nameTo, std::int64_t end, bool empty) {
    attrs_.removeRepeats();
    const std::string_view raw = view(b, p + 1, nameTo);
    // A ':' is never part of an ill-formed sequence, so the local name starts
    // after the same byte in the raw and in the repaired name.
    std::size_t local = raw.size();
    while (local > 0 && raw[local - 1] != ':') --local;
    const std::string_view qualified = text(raw, nameStorage_);
    if (!sawRoot_) {
        sawRoot_ = true;
        // toMap copies the strings, since the views in attrs_ last only for this event.
        if (!foundationEvents_) handler_.rootAttributes = attrs_.toMap();
    }
    if (foundationEvents_) {
        driver_.didStartElement(qualified, attrs_);
    } else {
        driver_.scannerStartElement(qualified, validated_ ? tail(qualified, local) : localName(qualified), attrs_, p);
    }
    // If the driver has stopped by now, the element is not pushed and an empty one gets no end
    // event.
    if (driver_.stopped()) return;
    if (!empty) {
        // The name starts at p + 1, so 16 readable bytes need count - p to be at least 17.
        pushName(b + p + 1, raw.size(), local, count - p >= 17);
        return;
    }
    driver_.endRawContent();  // an empty element has no content to read
    if (foundationEvents_) {
        driver_.didEndElement(qualified);
    } else {
        driver_.scannerEndElement(validated_ ? tail(qualified, local) : localName(qualified), end);
    }
}

// Closes the innermost element. Its entry is read before pop_back, and arenaUsed_ falls back to
// where its name began, so the arena is freed in stack order. The name reported is taken from the
// end tag, whose bytes the callers have already matched with the open name.
HOT_PATH void XMLScanner::popName(const std::uint8_t* b, std::int64_t p, std::int64_t nameTo, std::int64_t end) {
    const std::size_t local = stack_.back().local;
    arenaUsed_ = stack_.back().at;
    stack_.pop_back();
    const std::string_view raw = view(b, p + 2, nameTo);
    if (foundationEvents_) {
        driver_.didEndElement(text(raw, nameStorage_));
    } else if (validated_) {
        driver_.scannerEndElement(tail(raw, local), end);
    } else {
        driver_.scannerEndElement(localName(text(raw, nameStorage_)), end);
    }
}

// Compares the expected name in place instead of searching for its end: for row the name fills p +
// 2 to p + 4 and '>' must stand at p + 5. A mismatch, a space before the '>' or a short buffer
// returns -1 with nothing changed, and endTag decides which it was.
HOT_PATH std::int64_t XMLScanner::quickEndTag(const std::uint8_t* b, std::int64_t count, std::int64_t p) {
    if (stack_.empty()) return -1;
    const OpenName& top = stack_.back();
    const std::int64_t length = static_cast<std::int64_t>(top.length);
    const std::int64_t nameTo = p + 2 + length;
    // The open name holds no byte that ends a name, so matching bytes
    // followed by ">" are the whole end tag.
    if (nameTo >= count || b[nameTo] != '>') return -1;
    const char* expected = nameArena_.data() + top.at;
#if defined(__SSE2__)
    if (length <= 16 && p + 18 <= count) {  // 16 bytes readable on both sides
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(load16(b + p + 2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(expected)))));
        // For length 3 the mask is 7, so bytes after the name are ignored; at 16 the shift still
        // fits in 32 bits.
        if ((~same & ((1u << length) - 1)) != 0) return -1;
    } else
#endif
    if (std::memcmp(b + p + 2, expected, static_cast<std::size_t>(length)) != 0) {
        return -1;
    }
    popName(b, p, nameTo, nameTo + 1);
    return nameTo + 1;
}

std::int64_t XMLScanner::endTag(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume) {
    if (!resume) {
        cut_ = Cut{};
        cut_.scanned = 2;
    }
    std::int64_t i = p + cut_.scanned;
    // Zero means that the end of the name is not found yet; once found it is at least 2, as it
    // counts from the '<'. A resumed call with it set goes on in the space after the name.
    if (cut_.nameTo == 0) {
        while (i < count && !is(b[i], nameEnd)) ++i;
        if (i >= count) {
            cut_.scanned = i - p;
            return -1;
        }
        cut_.nameTo = i - p;
    }
    while (i < count && is(b[i], space)) ++i;
    if (i >= count) {
        cut_.scanned = i - p;
        return -1;
    }
    if (b[i] != '>') fail("malformed end tag", p);
    const std::string_view raw = view(b, p + 2, p + cut_.nameTo);
    // Names are compared as raw bytes, just as pushName stored them; only the message is repaired.
    if (stack_.empty() || !sameBytes(openName(stack_.back()), raw)) {
        fail("end tag </" + repairingUTF8Text(raw) + "> does not match the open element", p);
    }
    popName(b, p, p + cut_.nameTo, i + 1);
    return i + 1;
}

// Passes over a declaration without reporting it. A '>' ends it only outside quotes and square
// brackets: in a DOCTYPE with an internal subset, the '>' of an inner declaration is met at depth
// 1 and passed, and the one after the closing bracket ends it at depth 0.
std::int64_t XMLScanner::declaration(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume) {
    if (!resume) {
        cut_ = Cut{};
        cut_.scanned = 2;
    }
    std::uint8_t quote = cut_.quote;
    std::int64_t depth = cut_.depth;
    for (std::int64_t i = p + cut_.scanned; i < count; ++i) {
        const std::uint8_t c = b[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    // A resumed call does not see these bytes again, so the open quote and the depth must be saved
    // with the position.
    cut_.scanned = count - p;
    cut_.quote = quote;
    cut_.depth = depth;
    return -1;
}

// Finds the terminator of a comment, CDATA section or processing instruction and returns where it
// begins; the caller adds its length. The search starts at body, past the opening bytes, so the
// two dashes that open a comment cannot also close it.
std::int64_t XMLScanner::delimited(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume,
                                   std::int64_t body, std::string_view terminator) {
    const std::int64_t from = resume ? std::max(p + cut_.scanned, p + body) : p + body;
    const std::int64_t at = findPattern(b, from, count, terminator.data(), terminator.size());
    if (at >= 0) {
        return at;
    }
    // The last bytes may begin the terminator: they are searched again.
    cut_.scanned = std::max(body, count - p - static_cast<std::int64_t>(terminator.size()) + 1);
    return -1;
}

// Reads from start until the buffer ends or the driver halts, and returns how far the input is
// used up. Without final, an unfinished construct or text run gives the position where it began;
// with final, an unfinished construct or an element left open is an error.
std::int64_t XMLScanner::scan(const std::uint8_t* b, std::int64_t count, std::int64_t start, bool final) {
    if (!sawRoot_ && consumedBefore_ == 0 && start == 0 && count >= 3 && b[0] == 0xEF && b[1] == 0xBB &&
        b[2] == 0xBF) {
        start = 3;
    }
    std::int64_t textStart = -1;
    bool needsDecode = false;
    std::int64_t nextCheck = start;
    std::int64_t p = start;
    // A construct cut by the end of the previous buffer starts at `start`
    // and continues where it stopped, unless the caller's bytes do not even
    // reach that far (then it is read again from its start).
    CutKind resuming = cut_.kind;
    cut_.kind = CutKind::none;
    if (resuming != CutKind::none && start + cut_.scanned > count) resuming = CutKind::none;
    // The search goes on past the bytes already seen, but textStart returns to the beginning of
    // the run so that it is delivered in one piece.
    if (resuming == CutKind::text) {
        textStart = start;
        p = start + cut_.scanned;
        needsDecode = cut_.needsDecode;
        resuming = CutKind::none;
    }
    bytesExamined_ += count - (resuming != CutKind::none ? start + cut_.scanned : p);
    // Decides what a cut means: if more input may follow, the kind is saved and the construct's
    // start returned; in the last buffer the message is raised. With kind none no progress is
    // kept, and the next call reads the construct from its '<'.
    const auto incomplete = [&](CutKind kind, const char* message, std::int64_t tagStart) -> std::int64_t {
        if (!final) {
            cut_.kind = kind;
            return tagStart;
        }
        fail(message, tagStart);
    };
    while (p < count) {
        if (b[p] != '<') {
            // One pass finds the end of the run and whether it needs decoding.
            const std::int64_t from = p;
            bool special = false;
            p = findRunEnd<'<', false>(b, p, count, special);
            // Text outside the root element is passed over: with no open element textStart stays
            // -1.
            if (!stack_.empty()) {
                if (textStart < 0) textStart = from;
                needsDecode |= special;
            }
            if (p == count) break;
        }
        const std::int64_t tagStart = p;
        if (p >= nextCheck) {
            OperationCancellation::check();
            nextCheck = p + checkInterval;
        }
        // Text goes out before the construct that ends it is read, which keeps events in document
        // order. If that construct is cut, scan returns its '<', beyond this text, so the text is
        // not delivered twice.
        if (textStart >= 0) {
            if (textStart < p) deliverText(b, textStart, p, needsDecode);
            textStart = -1;
            needsDecode = false;
        }
        // Saved progress serves only the first construct of a call, and only its own kind. CDATA
        // cut inside its opening bytes may be saved as a declaration; once more bytes show what it
        // is, the kinds differ and it is read from the start.
        const auto resume = [&](CutKind kind) {
            const bool same = resuming == kind;
            resuming = CutKind::none;
            return same;
        };
        if (p + 1 >= count) return incomplete(CutKind::none, "unterminated tag", tagStart);
        const std::uint8_t next = b[p + 1];
        if (next == '/') {
            std::int64_t after = resuming == CutKind::none ? quickEndTag(b, count, p) : -1;
            if (after < 0) {
                after = endTag(b, count, p, resume(CutKind::endTag));
                if (after < 0) return incomplete(CutKind::endTag, "malformed end tag", tagStart);
            }
            p = after;
            if (driver_.halted()) return p;
        } else if (next != '!' && next != '?') {
            std::int64_t after = resuming == CutKind::none && validated_ ? quickStartTag(b, count, p) : -1;
            if (after < 0) {
                after = startTag(b, count, p, resume(CutKind::startTag));
                if (after < 0) return incomplete(CutKind::startTag, "unterminated start tag", tagStart);
            }
            p = after;
            if (driver_.halted()) return p;
        } else if (next == '!') {
            if (p + 3 < count && b[p + 2] == '-' && b[p + 3] == '-') {
                const std::int64_t at = delimited(b, count, p, resume(CutKind::comment), 4, "-->");
                if (at < 0) return incomplete(CutKind::comment, "unterminated comment", tagStart);
                p = at + 3;
            } else if (p + 8 < count && std::memcmp(b + p + 2, "[CDATA[", 7) == 0) {
                const std::int64_t at = delimited(b, count, p, resume(CutKind::cdata), 9, "]]>");
                if (at < 0) return incomplete(CutKind::cdata, "unterminated CDATA section", tagStart);
                if (!stack_.empty()) deliverCDATA(view(b, p + 9, at));
                p = at + 3;
            } else {
                // Three bytes or fewer cannot tell a comment from a declaration, so no progress is
                // saved and the choice is made again with more input.
                if (p + 3 >= count) return incomplete(CutKind::none, "unterminated declaration", tagStart);
                const std::int64_t after = declaration(b, count, p, resume(CutKind::declaration));
                if (after < 0) return incomplete(CutKind::declaration, "unterminated declaration", tagStart);
                p = after;
            }
        } else {
            const std::int64_t at = delimited(b, count, p, resume(CutKind::instruction), 2, "?>");
            if (at < 0) return incomplete(CutKind::instruction, "unterminated processing instruction", tagStart);
            p = at + 2;
        }
    }
    if (!final) {
        // Open text is held back because the next buffer may continue it, or complete a reference
        // or CR LF split at the end.
        if (textStart >= 0) {
            cut_ = Cut{};
            cut_.kind = CutKind::text;
            cut_.scanned = count - textStart;
            cut_.needsDecode = needsDecode;
            return textStart;
        }
        return count;
    }
    // textStart is set only inside an open element, so text left here is delivered first and the
    // unclosed element then fails below.
    if (textStart >= 0 && textStart < count) deliverText(b, textStart, count, needsDecode);
    if (!sawRoot_) fail("no root element", 0);
    if (!stack_.empty()) {
        fail("element <" + repairingUTF8Text(openName(stack_.back())) + "> is never closed", count);
    }
    return count;
}

}  // namespace razad
