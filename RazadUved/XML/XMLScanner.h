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

    // Send events through the driver's transcoded-input ("foundation") path.
    void useFoundationEvents() noexcept { foundationEvents_ = true; }
    // Whether the bytes are known to be valid UTF-8 (else names and text are repaired).
    void setInputValidated(bool validated) noexcept { validated_ = validated; }

private:
    [[noreturn]] void fail(const char* message, std::int64_t position) const;
    [[noreturn]] void fail(const std::string& message, std::int64_t position) const;
    std::string_view text(std::string_view raw, std::string& storage) const;
    std::string_view decodeText(const std::uint8_t* b, std::int64_t from, std::int64_t to, bool attribute,
                                std::string& out) const;
    void deliverText(const std::uint8_t* b, std::int64_t from, std::int64_t to, bool needsDecode);
    void deliverCDATA(std::string_view raw);
    // Returns the new position, or -1 for "incomplete" (the caller returns tagStart).
    std::int64_t startTag(const std::uint8_t* b, std::int64_t count, std::int64_t p);
    std::int64_t endTag(const std::uint8_t* b, std::int64_t count, std::int64_t p);

    SAXHandler& handler_;
    std::string part_;
    SAXDriver& driver_;
    std::string nameArena_;
    std::vector<std::pair<std::size_t, std::size_t>> stack_;
    bool sawRoot_ = false;
    bool foundationEvents_ = false;
    bool validated_ = true;
    std::int64_t consumedBefore_ = 0;
    XMLAttributes attrs_;
    // A text run cut by the end of the previous buffer: how much of it was
    // already scanned, so that a long run fed in pieces is read once.
    std::int64_t pendingTextScanned_ = 0;
    bool pendingNeedsDecode_ = false;
    std::string textStorage_;
    std::string nameStorage_;
    std::string valueStorage_;
    std::string attrNameStorage_;
};

}  // namespace razad
