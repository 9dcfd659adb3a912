#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

class ZipEntryStream;

// Walks one XML part and calls one handler. UTF-8 parts (the rule) go through
// the library's own scanner (XMLScanner) straight from the bytes; parts in
// other encodings are transcoded piece by piece on the way to it, and their
// rebuilt captures follow the "foundation" rules (sorted attributes, no
// comments). One parse per driver, one thread at a time. Errors are
// SheetError::malformedPart with the part path.
class SAXDriver {
public:
    enum class Engine { automatic, scanner, foundation };

    explicit SAXDriver(SAXHandler& handler) : handler_(handler) {}
    SAXDriver(const SAXDriver&) = delete;
    SAXDriver& operator=(const SAXDriver&) = delete;

    // Whole-part parse. Fails with SheetError or CancellationError; the
    // handler's driver is none again afterwards.
    static void parse(ByteView bytes, const std::string& partPath, SAXHandler& handler);
    // Piece-fed parse of an entry stream; returns the largest carry held.
    static std::int64_t parsePieces(ZipEntryStream& stream, const std::string& partPath, SAXHandler& handler);

    // Encoding check, engine choice and run over a whole part.
    void parseWhole(ByteView bytes, const std::string& partPath, Engine engine);

    // The qualified name of the element started last; valid during the event.
    std::string_view currentQualifiedName() const noexcept { return currentQualifiedName_; }
    const std::optional<SheetError>& failure() const noexcept { return failure_; }
    bool stopped() const noexcept { return stopped_; }
    // The scanner ends its call after the current construct: stopped, or
    // the handler reads the content that follows itself.
    bool halted() const noexcept { return stopped_ || rawContent_; }
    // Raw content (SAXHandler::readContentItself): offered by the piece feeder.
    void allowRawContent() noexcept { rawAllowed_ = true; }
    bool requestRawContent() noexcept;
    bool rawContentRequested() const noexcept { return rawContent_; }
    void endRawContent() noexcept { rawContent_ = false; }
    bool isCapturing() const noexcept { return captureDepth_ > 0; }
    std::int64_t largestCarry() const noexcept { return largestCarry_; }

    // The encoding named by an XML declaration in the first 200 bytes, lower-cased.
    static std::optional<std::string> declaredEncoding(ByteView bytes);
    // Fails with malformedPart when the part's first bytes declare an encoding
    // outside those this library reads (neither UTF-8 nor a listed legacy or
    // wide one). Returns false when the declaration (or a wide mark) tells
    // that the bytes are not UTF-8, true when they must be.
    static bool checkDeclaredEncoding(ByteView head, const std::string& partPath);
    // The failure of a part whose encoding cannot be decoded.
    static SheetError undecodableEncoding(const std::string& partPath, const std::string& name);

    // ---- Called by the scanner, the piece feeder and SAXHandler ----
    void beginCapture(bool deliverEvents);
    void recordFailure(const SheetError& error);

    // Own-scanner events: positions are within scannerBuffer(); `local` is the
    // local name of the element (the scanner already knows where it starts).
    void scannerStartElement(std::string_view qualifiedName, std::string_view local, const XMLAttributes& attributes,
                             std::int64_t tagStart) {
        currentQualifiedName_ = qualifiedName;
        if (captureDepth_ != 0) return capturedStartElement(local, attributes);
        currentTagStart_ = tagStart;
        handler_.startElement(local, attributes);
    }
    void scannerEndElement(std::string_view local, std::int64_t endPosition) {
        if (captureDepth_ != 0) return capturedEndElement(local, endPosition);
        handler_.endElement(local);
    }
    bool textDelivered() const noexcept { return captureDepth_ == 0 || deliverWhileCapturing_; }

    // Transcoded ("foundation") events: captures are rebuilt from the events.
    void didStartElement(std::string_view qualifiedName, const XMLAttributes& attributes);
    void foundCharacters(std::string_view text);
    void didEndElement(std::string_view qualifiedName);

    void setScannerBuffer(const std::uint8_t* bytes) noexcept { scannerBuffer_ = bytes; }
    void noteLargestCarry(std::int64_t size) noexcept {
        if (size > largestCarry_) largestCarry_ = size;
    }
    // The piece feeder drops consumed bytes: positions move back by `count`.
    void shiftPositions(std::int64_t count) noexcept {
        captureStart_ -= count;
        currentTagStart_ -= count;
    }
    std::int64_t captureStart() const noexcept { return captureStart_; }
    SAXHandler& handler() noexcept { return handler_; }

private:
    // Whether the bytes were found to be valid UTF-8 (false when the check did not apply).
    bool checkEncoding(ByteView bytes, const std::string& partPath);
    void scanWhole(ByteView bytes, const std::string& partPath, bool validated);
    void runFoundation(ByteView bytes, const std::string& partPath);
    void capturedStartElement(std::string_view local, const XMLAttributes& attributes);
    void capturedEndElement(std::string_view local, std::int64_t endPosition);
    void captureStartTag(std::string_view qualifiedName, const XMLAttributes& attributes);
    void captureText(std::string_view text);
    void captureEndTag(std::string_view qualifiedName);

    SAXHandler& handler_;
    std::optional<SheetError> failure_;
    std::string_view currentQualifiedName_;
    XMLAttributes currentAttributes_;
    std::int64_t captureDepth_ = 0;
    std::string captureBuffer_;
    std::string captureElement_;
    bool openTagPending_ = false;
    bool deliverWhileCapturing_ = false;
    bool sawRoot_ = false;
    bool stopped_ = false;
    bool rawAllowed_ = false;
    bool rawContent_ = false;
    std::int64_t largestCarry_ = 0;
    const std::uint8_t* scannerBuffer_ = nullptr;
    std::int64_t currentTagStart_ = 0;
    std::int64_t captureStart_ = 0;
};

// Sets handler.driver for a scope and clears it on every way out.
class HandlerAttachment {
public:
    HandlerAttachment(SAXHandler& handler, SAXDriver& driver) noexcept : handler_(handler) { handler.driver = &driver; }
    ~HandlerAttachment() { handler_.driver = nullptr; }
    HandlerAttachment(const HandlerAttachment&) = delete;
    HandlerAttachment& operator=(const HandlerAttachment&) = delete;

private:
    SAXHandler& handler_;
};

}  // namespace razad
