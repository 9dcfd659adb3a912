/*
 * Writes canvas points, rectangles and sheet states as JSON text and reads them back. Decoding has
 * two stages: a Reader checks the whole text and builds a tree of Value, then small helpers pick
 * the needed keys out of that tree and throw when one is missing or of the wrong type. The Reader
 * moves a single position forward through the text, so one Reader serves one document() call.
 * Encoding needs no tree: it joins the text directly and passes each number through numberText.
 */
#include "RazadUved/Sheet/SheetJSON.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/XML/UTF8Text.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace razad {
namespace {

// The parsed form of one JSON value. Only what the decoders read is kept:
// numbers, strings and objects; other values are checked and dropped.
struct Value;
using Object = std::map<std::string, Value, std::less<>>;
// Arrays, true, false and null all leave the monostate, so a key holding null is reported as
// having the wrong type, not as missing. Objects sit behind a pointer because Value is still
// incomplete inside its own definition.
struct Value {
    std::variant<std::monostate, double, std::string, std::shared_ptr<Object>> content;
};

// Bounds the recursion, and with it the stack that hostile or broken text can use. The outermost
// value has depth 0, so 64 nested empty arrays pass and a value inside the 64th is refused.
constexpr int maxDepth = 64;

// A recursive-descent reader of RFC 8259 text. Each read* step starts at the
// first byte of its token (after white space) and returns past its last byte;
// any fault throws with the byte offset.
class Reader {
public:
    // Both views are kept without copying, so the text and the record name must outlive the
    // Reader.
    Reader(std::string_view text, std::string_view record) : text_(text), record_(record) {}

    Value document() {
        Value value = read(0);
        skipSpace();
        if (at_ != text_.size()) fault("text follows the value");
        return value;
    }

    // The offset is the current position counted from 0. It can lie just past the offending byte,
    // since readString steps over a byte before judging it.
    [[noreturn]] void fault(std::string_view what) const {
        throw SheetError::malformedPart(std::string(record_), std::string(what) + " at byte " + std::to_string(at_));
    }

private:
    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // White space is skipped even when the answer is false, so after a failed take the position is
    // at the next token.
    bool take(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) fault(std::string("expected \"") + c + "\"");
    }

    Value read(int depth) {
        if (depth >= maxDepth) fault("nesting is too deep");
        skipSpace();
        if (at_ >= text_.size()) fault("the text ends before a value");
        switch (text_[at_]) {
        case '{': return Value{readObject(depth)};
        case '[': readArray(depth); return Value{};
        case '"': return Value{readString()};
        case 't': readWord("true"); return Value{};
        case 'f': readWord("false"); return Value{};
        case 'n': readWord("null"); return Value{};
        // Any other first byte lands here too, and readNumber rejects it with "expected a value".
        default: return Value{readNumber()};
        }
    }

    std::shared_ptr<Object> readObject(int depth) {
        auto object = std::make_shared<Object>();
        expect('{');
        if (take('}')) return object;
        // After a comma the loop demands another key, so a trailing comma as in {"x":1,} is a
        // fault.
        do {
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != '"') fault("expected a key");
            // A repeated key overwrites the earlier value: {"x":1,"x":2} yields 2.
            std::string key = readString();
            expect(':');
            (*object)[std::move(key)] = read(depth + 1);
        } while (take(','));
        expect('}');
        return object;
    }

    void readArray(int depth) {
        expect('[');
        if (take(']')) return;
        // The elements are parsed only to check them and move past them; their values are
        // discarded.
        do read(depth + 1);
        while (take(','));
        expect(']');
    }

    // Only the word itself is matched. In truex the leftover x is refused by the caller, which
    // finds neither a comma, a closing bracket nor the end of the text.
    void readWord(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) fault("unknown word");
        at_ += word.size();
    }

    // The JSON grammar is walked by hand first because from_chars accepts forms that JSON forbids,
    // such as 01 or a bare "1.". Conversion then covers exactly the bytes walked over.
    double readNumber() {
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - from;
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        // A leading zero ends the integer part, so in 01 the 1 is left over and the caller faults
        // on it.
        if (at_ < text_.size() && text_[at_] == '0') ++at_;
        else if (digits() == 0) fault("expected a value");
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) fault("a fraction needs digits");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) fault("an exponent needs digits");
        }
        double value = 0;
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, value);
        // A literal too large for a double, such as 1e400, is a fault here and does not turn into
        // infinity.
        if (error != std::errc() || end != text_.data() + at_) fault("the number is out of range");
        return value;
    }

    unsigned hex4() {
        // The position never passes the end of the text, so this subtraction cannot wrap around.
        if (text_.size() - at_ < 4) fault("a \\u escape needs four hex digits");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
            else fault("a \\u escape needs four hex digits");
        }
        return value;
    }

    // Escapes are decoded; a lone surrogate becomes U+FFFD. Raw bytes are
    // kept as they stand (the decoders compare them with ASCII keys only).
    std::string readString() {
        ++at_;  // the opening quote
        std::string out;
        while (true) {
            if (at_ >= text_.size()) fault("a string is not closed");
            const char c = text_[at_++];
            if (c == '"') return out;
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) fault("a control character stands in a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= text_.size()) fault("a string is not closed");
            switch (const char e = text_[at_++]) {
            case '"': case '\\': case '/': out.push_back(e); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                char32_t unit = hex4();
                if (unit >= 0xD800 && unit < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                    const std::size_t back = at_;
                    at_ += 2;
                    const char32_t low = hex4();
                    if (low >= 0xDC00 && low < 0xE000) unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    else at_ = back;
                }
                appendUTF8(out, unit >= 0xD800 && unit < 0xE000 ? U'\uFFFD' : unit);
                break;
            }
            default: fault("unknown escape");
            }
        }
    }

    std::string_view text_;
    std::string_view record_;
    std::size_t at_ = 0;
};

[[noreturn]] void missing(std::string_view record, std::string_view what) {
    throw SheetError::malformedPart(std::string(record), std::string(what));
}

// The reference points into the tree, so the Value must stay alive while it is used. That is why
// the rectangle decoder keeps its document in a local variable.
const Object& objectOf(const Value& value, std::string_view record) {
    const auto* object = std::get_if<std::shared_ptr<Object>>(&value.content);
    if (!object) missing(record, "expected an object");
    return **object;
}

const Value& member(const Object& object, std::string_view key, std::string_view record) {
    const auto it = object.find(key);
    if (it == object.end()) missing(record, "the key \"" + std::string(key) + "\" is missing");
    return it->second;
}

double numberAt(const Object& object, std::string_view key, std::string_view record) {
    const auto* number = std::get_if<double>(&member(object, key, record).content);
    if (!number) missing(record, "the key \"" + std::string(key) + "\" does not hold a number");
    return *number;
}

// Braced initializers run left to right, so when both coordinates are missing the error names x.
CanvasPoint pointOf(const Value& value, std::string_view record) {
    const Object& object = objectOf(value, record);
    return {numberAt(object, "x", record), numberAt(object, "y", record)};
}

std::string numberText(double value, std::string_view what) {
    if (!std::isfinite(value))
        throw SheetError::invalidWorkbook(std::string(what) + " is not a finite number and has no JSON form");
    return shortestNumberText(value);
}

}  // namespace

std::string jsonText(const CanvasPoint& point) {
    return "{\"x\":" + numberText(point.x, "the point's x") + ",\"y\":" + numberText(point.y, "the point's y") + "}";
}

std::string jsonText(const CanvasRect& rect) {
    return "{\"origin\":" + jsonText(rect.origin) + ",\"width\":" + numberText(rect.width, "the rectangle's width") +
           ",\"height\":" + numberText(rect.height, "the rectangle's height") + "}";
}

// The raw value is written without escaping, which requires that it holds no quote, backslash or
// control character.
std::string jsonText(SheetState state) { return "\"" + std::string(rawValue(state)) + "\""; }

CanvasPoint decodeCanvasPoint(std::string_view json) {
    return pointOf(Reader(json, "CanvasPoint").document(), "CanvasPoint");
}

CanvasRect decodeCanvasRect(std::string_view json) {
    constexpr std::string_view record = "CanvasRect";
    const Value value = Reader(json, record).document();
    const Object& object = objectOf(value, record);
    // A fault in the origin is reported under the rectangle's record name, since that name is
    // passed down to pointOf.
    return {pointOf(member(object, "origin", record), record), numberAt(object, "width", record),
            numberAt(object, "height", record)};
}

SheetState decodeSheetState(std::string_view json) {
    constexpr std::string_view record = "SheetState";
    const Value value = Reader(json, record).document();
    const auto* text = std::get_if<std::string>(&value.content);
    if (!text) missing(record, "expected a string");
    const auto state = fromRawValue<SheetState>(*text);
    if (!state) missing(record, "\"" + *text + "\" is not a sheet state");
    return *state;
}

}  // namespace razad
