#include "RazadUved/XML/XMLScanner.h"

#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/UTF8Text.h"

#include <array>
#include <cstring>

namespace razad {

namespace {

constexpr std::int64_t checkInterval = 65'536;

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

inline std::int64_t findPattern(const std::uint8_t* b, std::int64_t from, std::int64_t count, const char* pattern,
                                std::size_t length) {
    if (from >= count) return -1;
    const void* hit = ::memmem(b + from, static_cast<std::size_t>(count - from), pattern, length);
    return hit ? static_cast<const std::uint8_t*>(hit) - b : -1;
}

constexpr std::int64_t noEntity = -1;
constexpr std::int64_t entityOutOfRange = -2;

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
        if (value > 0x10FFFF) return entityOutOfRange;
    }
    if (value >= 0xD800 && value <= 0xDFFF) return entityOutOfRange;
    return value;
}

}  // namespace

void XMLScanner::fail(const char* message, std::int64_t position) const {
    throw SheetError::malformedPart(part_, std::string(message) + " at byte " + std::to_string(position + consumedBefore_));
}

void XMLScanner::fail(const std::string& message, std::int64_t position) const { fail(message.c_str(), position); }

std::string_view XMLScanner::text(std::string_view raw, std::string& storage) const {
    if (validated_) return raw;
    storage.clear();
    appendRepairedUTF8(storage, raw);
    return storage;
}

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

void XMLScanner::deliverText(const std::uint8_t* b, std::int64_t from, std::int64_t to, bool needsDecode) {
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

std::int64_t XMLScanner::startTag(const std::uint8_t* b, std::int64_t count, std::int64_t p) {
    std::int64_t i = p + 1;
    while (i < count && !is(b[i], nameEnd)) ++i;
    if (i >= count) return -1;
    if (i == p + 1) fail("tag without a name", p);
    const std::int64_t nameTo = i;
    attrs_.clear();
    bool empty = false;
    for (;;) {
        if (i >= count) return -1;
        const std::uint8_t c = b[i];
        if (is(c, space)) {
            ++i;
            continue;
        }
        if (c == '/') {
            if (i + 1 >= count) return -1;
            if (b[i + 1] != '>') fail("malformed start tag", p);
            i += 2;
            empty = true;
            break;
        }
        if (c == '>') {
            ++i;
            break;
        }
        const std::int64_t a = i;
        while (i < count && !is(b[i], attrNameEnd)) ++i;
        const std::int64_t attrNameTo = i;
        while (i < count && is(b[i], space)) ++i;
        if (i >= count) return -1;
        if (b[i] != '=' || attrNameTo == a) fail("attribute without a value", a);
        ++i;
        while (i < count && is(b[i], space)) ++i;
        if (i >= count) return -1;
        const std::uint8_t quote = b[i];
        if (quote != '"' && quote != '\'') fail("attribute value without quotes", a);
        const std::int64_t valueFrom = i + 1;
        std::int64_t valueTo = valueFrom;
        std::uint8_t seen = 0;
        while (valueTo < count && b[valueTo] != quote) seen |= classes[b[valueTo++]];
        if (valueTo >= count) return -1;
        const bool needsDecode = (seen & attrDecode) != 0;
        std::string_view value;
        if (needsDecode) {
            value = attrs_.own(decodeText(b, valueFrom, valueTo, true, valueStorage_));
        } else {
            value = view(b, valueFrom, valueTo);
            if (!validated_) value = attrs_.own(text(value, valueStorage_));
        }
        std::string_view attributeName = view(b, a, attrNameTo);
        if (!validated_) attributeName = attrs_.own(text(attributeName, attrNameStorage_));
        attrs_.append(attributeName, value);
        i = valueTo + 1;
    }
    attrs_.removeRepeats();
    const std::string_view qualified = text(view(b, p + 1, nameTo), nameStorage_);
    if (!sawRoot_) {
        sawRoot_ = true;
        if (!foundationEvents_) handler_.rootAttributes = attrs_.toMap();
    }
    if (foundationEvents_) {
        driver_.didStartElement(qualified, attrs_);
    } else {
        driver_.scannerStartElement(qualified, attrs_, p);
    }
    if (driver_.stopped()) return i;
    if (!empty) {
        const std::size_t at = nameArena_.size();
        nameArena_.append(reinterpret_cast<const char*>(b + p + 1), static_cast<std::size_t>(nameTo - p - 1));
        stack_.emplace_back(at, static_cast<std::size_t>(nameTo - p - 1));
    } else if (foundationEvents_) {
        driver_.didEndElement(qualified);
    } else {
        driver_.scannerEndElement(qualified, i);
    }
    return i;
}

std::int64_t XMLScanner::endTag(const std::uint8_t* b, std::int64_t count, std::int64_t p) {
    std::int64_t i = p + 2;
    while (i < count && !is(b[i], nameEnd)) ++i;
    if (i >= count) return -1;
    const std::int64_t nameTo = i;
    while (i < count && is(b[i], space)) ++i;
    if (i >= count) return -1;
    if (b[i] != '>') fail("malformed end tag", p);
    const std::string_view raw = view(b, p + 2, nameTo);
    if (stack_.empty() || std::string_view(nameArena_).substr(stack_.back().first, stack_.back().second) != raw) {
        fail("end tag </" + repairingUTF8Text(raw) + "> does not match the open element", p);
    }
    nameArena_.resize(stack_.back().first);
    stack_.pop_back();
    ++i;
    const std::string_view qualified = text(raw, nameStorage_);
    if (foundationEvents_) {
        driver_.didEndElement(qualified);
    } else {
        driver_.scannerEndElement(qualified, i);
    }
    return i;
}

std::int64_t XMLScanner::scan(const std::uint8_t* b, std::int64_t count, std::int64_t start, bool final) {
    if (!sawRoot_ && consumedBefore_ == 0 && start == 0 && count >= 3 && b[0] == 0xEF && b[1] == 0xBB &&
        b[2] == 0xBF) {
        start = 3;
    }
    std::int64_t textStart = -1;
    bool needsDecode = false;
    std::int64_t nextCheck = start;
    std::int64_t p = start;
    if (pendingTextScanned_ > 0) {
        if (start + pendingTextScanned_ <= count) {
            textStart = start;
            p = start + pendingTextScanned_;
            needsDecode = pendingNeedsDecode_;
        }
        pendingTextScanned_ = 0;
        pendingNeedsDecode_ = false;
    }
    const auto incomplete = [&](const char* message, std::int64_t tagStart) -> std::int64_t {
        if (!final) return tagStart;
        fail(message, tagStart);
    };
    while (p < count) {
        if (b[p] != '<') {
            // One pass finds the end of the run and whether it needs decoding.
            const std::int64_t from = p;
            std::uint8_t seen = 0;
            while (p < count && b[p] != '<') seen |= classes[b[p++]];
            if (!stack_.empty()) {
                if (textStart < 0) textStart = from;
                needsDecode |= (seen & textDecode) != 0;
            }
            continue;
        }
        const std::int64_t tagStart = p;
        if (p >= nextCheck) {
            OperationCancellation::check();
            nextCheck = p + checkInterval;
        }
        if (textStart >= 0) {
            if (textStart < p) deliverText(b, textStart, p, needsDecode);
            textStart = -1;
            needsDecode = false;
        }
        if (p + 1 >= count) return incomplete("unterminated tag", tagStart);
        const std::uint8_t next = b[p + 1];
        if (next == '!') {
            if (p + 3 < count && b[p + 2] == '-' && b[p + 3] == '-') {
                const std::int64_t at = findPattern(b, p + 4, count, "-->", 3);
                if (at < 0) return incomplete("unterminated comment", tagStart);
                p = at + 3;
            } else if (p + 8 < count && std::memcmp(b + p + 2, "[CDATA[", 7) == 0) {
                const std::int64_t at = findPattern(b, p + 9, count, "]]>", 3);
                if (at < 0) return incomplete("unterminated CDATA section", tagStart);
                if (!stack_.empty()) deliverCDATA(view(b, p + 9, at));
                p = at + 3;
            } else {
                if (p + 3 >= count) return incomplete("unterminated declaration", tagStart);
                std::uint8_t quote = 0;
                std::int64_t depth = 0;
                std::int64_t i = p + 2;
                for (; i < count; ++i) {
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
                        break;
                    }
                }
                if (i >= count) return incomplete("unterminated declaration", tagStart);
                p = i + 1;
            }
        } else if (next == '?') {
            const std::int64_t at = findPattern(b, p + 2, count, "?>", 2);
            if (at < 0) return incomplete("unterminated processing instruction", tagStart);
            p = at + 2;
        } else if (next == '/') {
            const std::int64_t after = endTag(b, count, p);
            if (after < 0) return incomplete("malformed end tag", tagStart);
            p = after;
            if (driver_.stopped()) return p;
        } else {
            const std::int64_t after = startTag(b, count, p);
            if (after < 0) return incomplete("unterminated start tag", tagStart);
            p = after;
            if (driver_.stopped()) return p;
        }
    }
    if (!final) {
        if (textStart >= 0) {
            pendingTextScanned_ = count - textStart;
            pendingNeedsDecode_ = needsDecode;
            return textStart;
        }
        return count;
    }
    if (textStart >= 0 && textStart < count) deliverText(b, textStart, count, needsDecode);
    if (!sawRoot_) fail("no root element", 0);
    if (!stack_.empty()) {
        const auto& [at, length] = stack_.back();
        fail("element <" + repairingUTF8Text(std::string_view(nameArena_).substr(at, length)) + "> is never closed",
             count);
    }
    return count;
}

}  // namespace razad
