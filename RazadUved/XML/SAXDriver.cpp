/*
 * Decides whether a part's bytes are UTF-8 and turns its parse into calls on one handler. A whole
 * part is first checked for its encoding, then either scanned in place or cut into slices for a
 * piece feeder. Both ways share the capture depth and the recorded failure, which is thrown once
 * the run ends. Captures differ: with a scanner buffer set, a capture is a range of that buffer;
 * without one, it is rebuilt as text from the start, character and end events.
 */
#include "RazadUved/XML/SAXDriver.h"

#include "RazadUved/IO/TextEncodingSniffer.h"
#include "RazadUved/XML/PieceFeeder.h"
#include "RazadUved/XML/XMLEscape.h"
#include "RazadUved/XML/XMLScanner.h"
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace razad {

namespace {

constexpr std::size_t declarationWindow = 200;

// Names are compared in lower case, as declaredEncoding() returns them. A match means the bytes
// are not to be checked as UTF-8; that includes ASCII and the multi-byte East Asian encodings.
const std::array<const char*, 38> eightBitEncodings = {
    "us-ascii",     "ascii",        "latin1",       "iso-8859-1",   "iso-8859-2",   "iso-8859-3",   "iso-8859-4",
    "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",   "iso-8859-9",   "iso-8859-10",  "iso-8859-11",
    "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",  "windows-1250", "windows-1251", "windows-1252",
    "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258", "shift_jis",
    "shift-jis",    "sjis",         "euc-jp",       "iso-2022-jp",  "euc-kr",       "gb2312",       "gbk",
    "gb18030",      "big5",         "koi8-r"};
const std::array<const char*, 8> wideEncodings = {"utf-16", "utf-16le", "utf-16be", "ucs-2",
                                                  "utf-32", "utf-32le", "utf-32be", "ucs-4"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const char* entry) { return name == entry; });
}

constexpr std::int64_t foundationSlice = 1 << 20;

// A whole part handed to a piece feeder in slices, so that transcoding it
// never holds more than one slice's text beside the original.
class ViewPieces final : public XMLPieceSource {
public:
    explicit ViewPieces(ByteView bytes) : bytes_(bytes) {}
    std::optional<Bytes> nextPiece() override {
        if (at_ >= bytes_.size()) return std::nullopt;
        const std::size_t n = std::min<std::size_t>(foundationSlice, bytes_.size() - at_);
        // Reuses the memory of the last recycled piece; clear() gives the moved-from buffer a
        // known empty state, whether or not a piece came back.
        Bytes piece = std::move(spare_);
        piece.clear();
        appendBytes(piece, bytes_.subspan(at_, n));
        at_ += n;
        return piece;
    }
    void recycle(Bytes spent) noexcept override { spare_ = std::move(spent); }

private:
    ByteView bytes_;
    std::size_t at_ = 0;
    Bytes spare_;
};

}  // namespace

SheetError SAXDriver::undecodableEncoding(const std::string& partPath, const std::string& name) {
    // The sentence has no closing quote after the name; callers match it as it is.
    return SheetError::malformedPart(partPath, "encoding \"" + name + " is not one this library can decode");
}

void SAXHandler::captureElement(bool deliverEvents) {
    if (driver) driver->beginCapture(deliverEvents);
}

void SAXHandler::fail(const SheetError& error) {
    if (driver) driver->recordFailure(error);
}

bool SAXHandler::readContentItself() { return driver && driver->requestRawContent(); }

// The default takes no bytes and is done at once, so events resume exactly where the raw content
// would have begun.
SAXHandler::RawStep SAXHandler::rawContent(ByteView, bool) {
    RawStep step;
    step.done = true;
    return step;
}

bool SAXDriver::requestRawContent() noexcept {
    // Refused inside a capture, which has to see the element's whole content, and after a failure.
    // Once granted, the flag makes halted() true until endRawContent().
    if (!rawAllowed_ || captureDepth_ != 0 || stopped_) return false;
    rawContent_ = true;
    return true;
}

std::optional<std::string> SAXDriver::declaredEncoding(ByteView bytes) {
    // The window may cut a multi-byte sequence, hence the repair before searching. A byte order
    // mark in front makes the next test fail, so a caller that wants the declaration of a marked
    // part must skip the mark first.
    const std::string head = repairingUTF8Text(asText(bytes.first(std::min(bytes.size(), declarationWindow))));
    if (head.rfind("<?xml", 0) != 0) return std::nullopt;
    const std::size_t close = head.find("?>");
    if (close == std::string::npos) return std::nullopt;
    const std::size_t key = head.find("encoding=");
    // The key must lie inside the declaration, not in a later tag. In <?xml version="1.0"
    // encoding="Windows-1252"?> the key is at 20, the quote at 29 and the close at 43, which gives
    // "windows-1252".
    if (key == std::string::npos || key + 9 > close) return std::nullopt;
    const std::size_t quoteAt = key + 9;
    if (quoteAt >= head.size() || (head[quoteAt] != '"' && head[quoteAt] != '\'')) return std::nullopt;
    const std::size_t end = head.find(head[quoteAt], quoteAt + 1);
    std::string name = head.substr(quoteAt + 1, end == std::string::npos ? std::string::npos : end - quoteAt - 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool SAXDriver::checkDeclaredEncoding(ByteView head, const std::string& partPath) {
    std::size_t skip = 0;
    if (const auto mark = TextEncodingSniffer::sniffBOM(head.data(), head.size())) {
        if (mark->encoding != TextEncodingSniffer::Encoding::utf8) return false;
        skip = mark->length;
    }
    if (const auto declared = declaredEncoding(head.subspan(skip))) {
        if (*declared != "utf-8" && *declared != "utf8") {
            if (listed(eightBitEncodings, *declared)) return false;
            // A wide name without a wide mark falls through to true: the declaration was readable
            // byte by byte, so the text cannot be wide and is held to UTF-8.
            if (!listed(wideEncodings, *declared)) throw undecodableEncoding(partPath, *declared);
        }
    }
    return true;
}

bool SAXDriver::checkEncoding(ByteView bytes, const std::string& partPath) {
    // The declaration comes first, so that a legacy part is not reported as broken UTF-8. False
    // here means unchecked, not failed.
    if (!checkDeclaredEncoding(bytes, partPath)) return false;
    if (const auto bad = firstInvalidUTF8(bytes.data(), bytes.size())) {
        throw SheetError::malformedPart(partPath, "byte " + std::to_string(*bad) + " is not valid UTF-8");
    }
    return true;
}

void SAXDriver::parse(ByteView bytes, const std::string& partPath, SAXHandler& handler) {
    SAXDriver driver(handler);
    // Declared after the driver and so destroyed before it: the handler never keeps a pointer to a
    // dead driver, even when the parse throws.
    HandlerAttachment attachment(handler, driver);
    driver.parseWhole(bytes, partPath, Engine::automatic);
}

void SAXDriver::parseWhole(ByteView bytes, const std::string& partPath, Engine engine) {
    const bool validated = checkEncoding(bytes, partPath);
    if (engine == Engine::automatic) {
        const auto mark = TextEncodingSniffer::sniffBOM(bytes.data(), bytes.size());
        const bool wide = mark && mark->encoding != TextEncodingSniffer::Encoding::utf8;
        // The mark is not skipped here, so a part with a UTF-8 mark shows no declaration and goes
        // to the scanner whatever it declares. Without a mark, any declared name but "utf-8"
        // selects foundation, "utf8" included.
        const auto declared = declaredEncoding(bytes);
        engine = (wide || (declared && *declared != "utf-8")) ? Engine::foundation : Engine::scanner;
    }
    if (engine == Engine::scanner) {
        // A UTF-8 mark with another declared encoding skipped the UTF-8 check:
        // the scanner then repairs what it hands out.
        scanWhole(bytes, partPath, validated);
    } else {
        runFoundation(bytes, partPath);
    }
}

void SAXDriver::scanWhole(ByteView bytes, const std::string& partPath, bool validated) {
    XMLScanner scanner(handler_, partPath, *this);
    scanner.setInputValidated(validated);
    // A non-null buffer is what makes captures ranges of these bytes. It is cleared on both ways
    // out because the bytes belong to the caller.
    scannerBuffer_ = bytes.data();
    try {
        scanner.scanAll(bytes);
    } catch (...) {
        scannerBuffer_ = nullptr;
        throw;
    }
    scannerBuffer_ = nullptr;
    // A handler's fail() only stops the scanner, which then returns normally; the error surfaces
    // here.
    if (failure_) throw *failure_;
}

void SAXDriver::runFoundation(ByteView bytes, const std::string& partPath) {
    ViewPieces slices(bytes);
    try {
        PieceFeeder feeder(*this, slices, partPath, Engine::foundation);
        while (feeder.advance()) {
        }
    } catch (const SheetError&) {
        // The handler's own failure takes precedence over a SheetError the feeder raises after it.
        if (failure_) throw *failure_;
        throw;
    }
    if (failure_) throw *failure_;
}

void SAXDriver::recordFailure(const SheetError& error) {
    failure_ = error;
    stopped_ = true;
}

void SAXDriver::beginCapture(bool deliverEvents) {
    if (captureDepth_ > 0) return;  // one capture at a time; a nested request is ignored
    captureDepth_ = 1;
    // Copied, because the current name is a view valid only during the event, while the capture
    // needs it at the element's end.
    captureElement_.assign(currentQualifiedName_);
    deliverWhileCapturing_ = deliverEvents;
    if (scannerBuffer_) {
        captureStart_ = currentTagStart_;
    } else {
        captureBuffer_.clear();
        openTagPending_ = false;
        // The start event has already happened, so its tag is written now from the saved name and
        // attributes.
        captureStartTag(currentQualifiedName_, currentAttributes_);
    }
}

void SAXDriver::capturedStartElement(std::string_view local, const XMLAttributes& attributes) {
    // Depth counts open elements from the captured one, at 1: in <c><v>1</v></c> the inner start
    // makes it 2, its end 1, and the end of c 0, which completes the capture.
    ++captureDepth_;
    if (deliverWhileCapturing_) handler_.startElement(local, attributes);
}

void SAXDriver::capturedEndElement(std::string_view local, std::int64_t endPosition) {
    if (--captureDepth_ > 0) {
        if (deliverWhileCapturing_) handler_.endElement(local);
        return;
    }
    // The range runs from the '<' of the start tag up to, not including, endPosition:
    // <is><t>a</t></is> starting at 40 ends at 57, 17 bytes. The result is a copy, independent of
    // the buffer.
    const std::string xml = repairingUTF8Text(std::string_view(
        reinterpret_cast<const char*>(scannerBuffer_ + captureStart_), static_cast<std::size_t>(endPosition - captureStart_)));
    const bool delivered = deliverWhileCapturing_;
    deliverWhileCapturing_ = false;
    // With events delivered, the element's end reaches the handler before its fragment; otherwise
    // the fragment alone marks the end.
    if (delivered) handler_.endElement(local);
    handler_.capturedFragment(localName(captureElement_), xml);
}

void SAXDriver::didStartElement(std::string_view qualifiedName, const XMLAttributes& attributes) {
    if (!sawRoot_) {
        sawRoot_ = true;
        handler_.rootAttributes = attributes.toMap();
    }
    currentQualifiedName_ = qualifiedName;
    if (captureDepth_ == 0) {
        // Must be saved before the handler is called: it may ask for a capture from inside
        // startElement, and beginCapture() then writes the tag from this.
        currentAttributes_ = attributes;
        handler_.startElement(localName(qualifiedName), attributes);
    } else {
        ++captureDepth_;
        captureStartTag(qualifiedName, attributes);
        if (deliverWhileCapturing_) handler_.startElement(localName(qualifiedName), attributes);
    }
}

void SAXDriver::foundCharacters(std::string_view text) {
    if (captureDepth_ == 0) {
        handler_.characters(text);
        return;
    }
    // An empty run must not reach captureText(), which would close the pending start tag and turn
    // <f/> into <f></f>.
    if (!text.empty()) captureText(text);
    if (deliverWhileCapturing_) handler_.characters(text);
}

void SAXDriver::didEndElement(std::string_view qualifiedName) {
    if (captureDepth_ == 0) {
        handler_.endElement(localName(qualifiedName));
        return;
    }
    // Written before the depth drops, so that the captured element's own end tag is part of the
    // fragment.
    captureEndTag(qualifiedName);
    if (--captureDepth_ > 0) {
        if (deliverWhileCapturing_) handler_.endElement(localName(qualifiedName));
        return;
    }
    std::string xml;
    // Takes the text without copying it and leaves the buffer empty before the handler is called.
    xml.swap(captureBuffer_);
    const bool delivered = deliverWhileCapturing_;
    deliverWhileCapturing_ = false;
    if (delivered) handler_.endElement(localName(qualifiedName));
    handler_.capturedFragment(localName(captureElement_), xml);
}

// Leaves the tag without its '>' until the next event shows whether there is content. Rebuilding
// <c t="s" r="A1"><v>5</v><f></f></c> gives <c r="A1" t="s"><v>5</v><f/></c>: the start of v
// closes c, the text closes v, and f ends while still pending.
void SAXDriver::captureStartTag(std::string_view qualifiedName, const XMLAttributes& attributes) {
    if (openTagPending_) captureBuffer_ += '>';
    captureBuffer_ += '<';
    captureBuffer_.append(qualifiedName);
    std::vector<const XMLAttributes::Item*> sorted;
    for (const auto& item : attributes) sorted.push_back(&item);
    // (names are views; sorting compares their bytes)
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* item : sorted) {
        captureBuffer_ += ' ';
        captureBuffer_ += item->first;
        captureBuffer_ += "=\"";
        captureBuffer_ += XML::escapeAttribute(item->second);
        captureBuffer_ += '"';
    }
    openTagPending_ = true;
}

void SAXDriver::captureText(std::string_view text) {
    if (openTagPending_) {
        captureBuffer_ += '>';
        openTagPending_ = false;
    }
    // Escaped so that a '<' or '&' in the text does not become markup in the rebuilt XML.
    captureBuffer_ += XML::escape(text);
}

void SAXDriver::captureEndTag(std::string_view qualifiedName) {
    // Still pending means that neither text nor a child came, so the short form is used however
    // the source wrote the element; the events do not tell the two forms apart.
    if (openTagPending_) {
        captureBuffer_ += "/>";
        openTagPending_ = false;
    } else {
        captureBuffer_ += "</";
        captureBuffer_.append(qualifiedName);
        captureBuffer_ += '>';
    }
}

}  // namespace razad
