#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/XML/XMLAttributes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace razad {

class SAXDriver;
class SAXHandler;

// The library's own XML tokenizer over UTF-8 bytes, for the subset spreadsheet
// packages use: elements, attributes, text, CDATA, comments, processing
// instructions and declarations (skipped; declared entities are never read).
// References: the five predefined entities and numeric references; any other
// stays as written. Resumable: scan() consumes what is complete and returns
// how far, so that a caller can append bytes and scan again. Nesting costs no
// recursion. Errors are SheetError::malformedPart("... at byte N"), N counted
// from the start of the part. One thread at a time.
class XMLScanner {
public:
    XMLScanner(SAXHandler& handler, std::string partPath, SAXDriver& driver)
        : handler_(handler), part_(std::move(partPath)), driver_(driver) {}

    // Scans bytes[start, count); returns the position up to which everything
    // is consumed (the start of a construct cut by the end when not final).
    std::int64_t scan(const std::uint8_t* bytes, std::int64_t count, std::int64_t start, bool final);
    void scanAll(ByteView bytes) { scan(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0, true); }
    // The caller dropped `count` consumed bytes from the front of its buffer.
    void noteDiscarded(std::int64_t count) noexcept { consumedBefore_ += count; }
    // Bytes handed to scan() from where each call resumed to its end, summed
    // over the calls: an upper bound of the bytes examined. A construct cut
    // by the end of a buffer is resumed where it stopped, so this stays near
    // the input's size however small the pieces are.
    std::int64_t bytesExamined() const noexcept { return bytesExamined_; }

    // Send events through the driver's transcoded-input ("foundation") path.
    void useFoundationEvents() noexcept { foundationEvents_ = true; }
    // Whether the bytes are known to be valid UTF-8 (else names and text are repaired).
    void setInputValidated(bool validated) noexcept { validated_ = validated; }

private:
    [[noreturn]] void fail(const char* message, std::int64_t position) const;
    [[noreturn]] void fail(const std::string& message, std::int64_t position) const;
    // `raw` itself for validated input, else a repaired copy in `storage`.
    std::string_view text(std::string_view raw, std::string& storage) const {
        return validated_ ? raw : repairedText(raw, storage);
    }
    std::string_view repairedText(std::string_view raw, std::string& storage) const;
    std::string_view decodeText(const std::uint8_t* b, std::int64_t from, std::int64_t to, bool attribute,
                                std::string& out) const;
    void deliverText(const std::uint8_t* b, std::int64_t from, std::int64_t to, bool needsDecode);
    void deliverCDATA(std::string_view raw);
    // Each returns the position after the construct starting at p, or -1 when
    // the end of the buffer cuts it: cut_ then records how far it got, and a
    // call with `resume` continues from there (p is the same construct's start).
    std::int64_t startTag(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume);
    std::int64_t endTag(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume);
    std::int64_t declaration(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume);
    // Comments, CDATA sections and processing instructions: `body` is where
    // the search for `terminator` begins, relative to p.
    std::int64_t delimited(const std::uint8_t* b, std::int64_t count, std::int64_t p, bool resume, std::int64_t body,
                           std::string_view terminator);
    void deliverStartTag(const std::uint8_t* b, std::int64_t count, std::int64_t p, std::int64_t nameLength,
                         std::int64_t end, bool empty);
    // A start tag read whole from a validated buffer, without keeping any
    // state between attributes. Returns the position after the tag, or -1
    // (with no event sent) when the buffer cuts it or it is malformed: the
    // resumable reading above then decides, with its exact errors.
    std::int64_t quickStartTag(const std::uint8_t* b, std::int64_t count, std::int64_t p);
    // An end tag naming the innermost open element directly followed by ">":
    // the position after it, or -1 (nothing done) for the general reading.
    std::int64_t quickEndTag(const std::uint8_t* b, std::int64_t count, std::int64_t p);
    // The events of a start tag whose attributes are in attrs_.
    void emitStartTag(const std::uint8_t* b, std::int64_t count, std::int64_t p, std::int64_t nameTo, std::int64_t end,
                      bool empty);
    void popName(const std::uint8_t* b, std::int64_t p, std::int64_t nameTo, std::int64_t end);

    // Where a construct cut by the end of the previous buffer stopped. All
    // offsets are relative to the construct's start, since the caller may
    // move its buffer between calls.
    enum class CutKind : std::uint8_t { none, text, comment, cdata, instruction, declaration, startTag, endTag };
    enum class TagPhase : std::uint8_t { name, betweenAttributes, attributeName, beforeEquals, afterEquals, value };
    struct Cut {
        CutKind kind = CutKind::none;
        std::int64_t scanned = 0;  // bytes of the construct already examined
        bool needsDecode = false;  // text
        std::uint8_t quote = 0;    // declaration or attribute value
        std::int64_t depth = 0;    // declaration
        TagPhase phase = TagPhase::name;
        bool special = false;  // the attribute value so far needs decoding
        std::int64_t nameTo = 0, attributeFrom = 0, attributeNameTo = 0, valueFrom = 0;
    };
    // An attribute of the start tag being read, relative to the tag's start.
    struct AttributeSpan {
        std::int64_t nameFrom, nameTo, valueFrom, valueTo;
        bool needsDecode;
    };

    SAXHandler& handler_;
    std::string part_;
    SAXDriver& driver_;
    // An open element's name within nameArena_, and where its local name
    // starts within it (so that end tags need not look for the ':' again).
    struct OpenName {
        std::size_t at, length, local;
    };

    // Appends an open element's name; `sixteenReadable`: 16 bytes may be read from `name`.
    void pushName(const std::uint8_t* name, std::size_t length, std::size_t local, bool sixteenReadable);
    void growArena(std::size_t length);
    std::string_view openName(const OpenName& open) const noexcept {
        return std::string_view(nameArena_.data() + open.at, open.length);
    }

    // Only grows: arenaUsed_ bytes are in use, and at least 16 more always
    // follow them, so that a short name is copied, and compared with an end
    // tag, 16 bytes at a time.
    std::vector<char> nameArena_;
    std::size_t arenaUsed_ = 0;
    std::vector<OpenName> stack_;
    bool sawRoot_ = false;
    bool foundationEvents_ = false;
    bool validated_ = true;
    std::int64_t consumedBefore_ = 0;
    XMLAttributes attrs_;
    Cut cut_;
    std::vector<AttributeSpan> spans_;
    std::vector<std::size_t> decodeLater_;  // quickStartTag: attributes whose values need decoding
    std::int64_t bytesExamined_ = 0;
    std::string textStorage_;
    std::string nameStorage_;
    std::string valueStorage_;
    std::string attrNameStorage_;
};

}  // namespace razad
