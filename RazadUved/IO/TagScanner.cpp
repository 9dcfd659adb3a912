/*
 * Picks wanted tags out of raw XML bytes without building a tree. scan feeds chunks to scanBuffer,
 * which hands each wanted tag to the visitor and reports how far the complete constructs reach;
 * the bytes after that point are carried over and put in front of the next chunk. A construct cut
 * by the end of a buffer is therefore scanned again from its "<" and not resumed midway. The
 * attribute and entity functions work afterwards on the bytes copied into a tag and share no state
 * with the scan.
 */
#include "RazadUved/IO/TagScanner.h"

#include "RazadUved/XML/UTF8Text.h"

#include <charconv>
#include <cstring>

namespace razad::TagScanner {

namespace {

// A colon is no delimiter, so a prefix stays in the raw name until localNameOf drops it.
constexpr bool isNameDelimiter(std::uint8_t b) noexcept {
    return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20 || b == '/' || b == '>';
}

// Not found is reported as the buffer's size, which is why callers test for ">= size".
std::size_t find(ByteView bytes, std::size_t from, std::uint8_t wanted) noexcept {
    if (from >= bytes.size()) return bytes.size();
    const void* hit = std::memchr(bytes.data() + from, wanted, bytes.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data()) : bytes.size();
}

// The local name of the raw name bytes, decoded only when they are not plain UTF-8.
std::string localNameOf(ByteView name) {
    std::string_view text = asText(name);
    // The last colon counts: "x:row" has it at 1, so two bytes go and "row" remains.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
    return repairingUTF8Text(text);
}

// Scans one buffer. Returns where the last complete construct ends (so the
// caller keeps what follows) and whether the visitor asked to stop.
struct Outcome {
    // Stays 0 when no construct is complete, which makes scan keep the whole buffer.
    std::size_t consumed = 0;
    bool stopped = false;
};

Outcome scanBuffer(ByteView buffer, const Names& wanted, const Visitor& visitor) {
    const std::size_t size = buffer.size();
    Outcome out;
    std::size_t i = 0;
    for (;;) {
        const std::size_t lt = find(buffer, i, '<');
        // The byte after "<" decides the kind of construct, so nothing can be judged without it.
        // Text in front of an unfinished construct is carried along with it, because consumed
        // still stands at the end of the previous one.
        if (lt >= size || lt + 1 >= size) return out;  // no "<", or "<" last: more input needed
        const std::uint8_t next = buffer[lt + 1];
        std::size_t end;  // one past the construct's last byte
        if (next == '?') {
            const std::size_t gt = find(buffer, lt + 1, '>');
            if (gt >= size) return out;
            end = gt + 1;
        } else if (next == '!') {
            // With fewer than four bytes here, as in "<![", the other branch finds no ">" and
            // waits for more input too.
            if (lt + 3 < size && buffer[lt + 2] == '[' && buffer[lt + 3] == 'C') {
                // A character-data opening is judged once its 9 bytes are all
                // here, so that a ">" among them ("<![C>") cannot end it early
                // for one cut of the input and not for another.
                if (lt + 8 >= size) return out;
                // The opening "<![CDATA[" is 9 bytes long. For "<![CDATA[a>b]]>" the rest is
                // "a>b]]>", close is 3 and end is lt + 15, so the ">" in the data is passed over.
                const std::string_view rest = asText(buffer.subspan(lt + 9));
                const std::size_t close = rest.find("]]>");
                if (close == std::string_view::npos) return out;
                end = lt + 9 + close + 3;
            } else {
                // A comment or declaration ends at its first ">", even inside a comment.
                const std::size_t gt = find(buffer, lt + 1, '>');
                if (gt >= size) return out;
                end = gt + 1;
            }
        } else {
            const bool isEnd = next == '/';
            const std::size_t nameStart = lt + (isEnd ? 2 : 1);
            if (nameStart >= size) return out;
            std::size_t nameEnd = nameStart;
            while (nameEnd < size && !isNameDelimiter(buffer[nameEnd])) ++nameEnd;
            // The name may go on in the next chunk: "<ro" can still become "<row".
            if (nameEnd >= size) return out;
            std::size_t k = nameEnd;
            std::uint8_t quote = 0;
            // Only the byte that opened a quoted value closes it, so in "<c t='a>b'>" the first
            // ">" is skipped. The "/" of a self-closing tag gets no special handling, which leaves
            // isEnd false.
            for (; k < size; ++k) {
                const std::uint8_t b = buffer[k];
                if (quote) {
                    if (b == quote) quote = 0;
                } else if (b == '"' || b == '\'') {
                    quote = b;
                } else if (b == '>') {
                    break;
                }
            }
            if (k >= size) return out;
            end = k + 1;
            std::string local = localNameOf(buffer.subspan(nameStart, nameEnd - nameStart));
            if (wanted.count(local) != 0) {
                // The bytes are copied because the buffer is a view of a chunk or of the carry,
                // both of which change after this call. Tags that are not wanted cost no such
                // copy.
                const ScannedTag tag{std::string(asText(buffer.subspan(lt, end - lt))), isEnd, std::move(local)};
                if (!visitor(tag)) {
                    out.consumed = end;
                    out.stopped = true;
                    return out;
                }
            }
        }
        // Moves past every complete construct, reported or not, so that none is seen again with
        // the next chunk.
        out.consumed = i = end;
    }
}

bool isScalar(std::uint64_t value) noexcept { return value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF); }

// The scalar a numeric reference's name ("#x41", "#66") names, or none.
std::optional<char32_t> numericReference(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    // Only a lower-case "x" marks hexadecimal: "#x41" leaves "41", which is 65 or "A", while
    // "#X41" fails the digit test below.
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        const bool digit = c >= '0' && c <= '9';
        const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(hex && hexLetter)) return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // A number too large for 32 bits comes back as an error, so it gives none just like a
    // surrogate or a value past 0x10FFFF.
    if (error != std::errc() || end != digits.data() + digits.size() || !isScalar(value)) return std::nullopt;
    return static_cast<char32_t>(value);
}

}  // namespace

void scan(const ChunkSource& nextChunk, const Names& wanted, const Visitor& visitor) {
    Bytes carry;
    while (std::optional<Bytes> chunk = nextChunk()) {
        // A chunk is scanned where it lies when nothing is carried over.
        ByteView buffer;
        if (carry.empty()) {
            buffer = *chunk;
        } else {
            appendBytes(carry, *chunk);
            buffer = carry;
        }
        // The chunks '<row r="1' and '2"/>' show the carry at work: the first consumes nothing and
        // leaves 9 bytes, the second makes a buffer of 13 and the tag is reported once.
        const Outcome outcome = scanBuffer(buffer, wanted, visitor);
        if (outcome.stopped) return;
        const ByteView rest = buffer.subspan(outcome.consumed);
        // A tail of exactly carryLimit bytes is still kept; one byte more drops all of it.
        if (rest.size() > carryLimit) {
            carry.clear();
        } else if (carry.empty()) {
            carry = copyBytes(rest);
        } else {
            // Here rest is a view into carry itself, so the consumed front is removed in place.
            carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(outcome.consumed));
        }
    }
}

void scanBytes(ByteView bytes, const Names& wanted, const Visitor& visitor) { scanBuffer(bytes, wanted, visitor); }

std::optional<std::string> attribute(std::string_view name, const ScannedTag& tag) {
    // The leading space makes the name match from its start: "id" is not found inside " r:id=".
    const std::string needle = " " + std::string(name) + "=";
    const std::string_view bytes = tag.bytes;
    const std::size_t at = bytes.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t open = at + needle.size();
    if (open >= bytes.size() || (bytes[open] != '"' && bytes[open] != '\'')) return std::nullopt;
    // The value ends at the same quote that opened it. In '<c r="A1">' the needle is at 2, open is
    // 5 and close is 8, which leaves the two bytes "A1".
    const std::size_t close = bytes.find(bytes[open], open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string value = repairingUTF8Text(bytes.substr(open + 1, close - open - 1));
    if (value.find('&') != std::string::npos) value = decodeEntities(value);
    return value;
}

bool hasAttribute(std::string_view name, const ScannedTag& tag) {
    return tag.bytes.find(" " + std::string(name) + "=") != std::string::npos;
}

// Replaced text is never looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) break;
        out.append(text, at, amp - at);
        const std::size_t semi = text.find(';', amp + 1);
        if (semi == std::string_view::npos) {
            // Without a later ";" no reference can follow, so everything from this "&" is appended
            // unchanged after the loop.
            at = amp;
            break;
        }
        const std::string_view name = text.substr(amp + 1, semi - amp - 1);
        if (name == "amp") {
            out += '&';
        } else if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "quot") {
            out += '"';
        } else if (name == "apos") {
            out += '\'';
        } else if (const auto scalar = numericReference(name)) {
            appendUTF8(out, *scalar);
        } else {
            out.append(text, amp, semi - amp + 1);
        }
        at = semi + 1;
    }
    out.append(text, at, std::string_view::npos);
    return out;
}

}  // namespace razad::TagScanner
