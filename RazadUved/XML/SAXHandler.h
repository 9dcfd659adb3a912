#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/XML/XMLAttributes.h"

#include <map>
#include <string>
#include <string_view>

namespace razad {

class SAXDriver;
class SheetError;

// The receiver of a push parse of one XML part. Element names arrive as local
// names (after the last ':'); attribute names stay qualified. Text arrives as
// UTF-8 in one or more runs per element, which the handler concatenates.
// Views and attribute maps are valid only during the call.
class SAXHandler {
public:
    virtual ~SAXHandler() = default;

    virtual void startElement(std::string_view localName, const XMLAttributes& attributes) = 0;
    virtual void characters(std::string_view text) = 0;
    virtual void endElement(std::string_view localName) = 0;
    // The raw XML of an element whose capture was asked for.
    virtual void capturedFragment(std::string_view localName, std::string_view xml) {}

    // From inside startElement: capture this element's XML. With deliverEvents
    // false nothing inside it (nor its end) reaches the handler. No-op without a driver.
    void captureElement(bool deliverEvents);
    // Stops the parse at the next element boundary; the parse fails with `error`.
    void fail(const SheetError& error);

    // From inside startElement: read this element's content from the bytes
    // instead of through events. Granted (true) only in a piece-fed parse of
    // UTF-8, outside captures; the scanner then stops after the start tag and
    // hands the bytes that follow, as they arrive and checked as UTF-8, to
    // rawContent() until a step says it is done. An empty element's request
    // is dropped.
    bool readContentItself();
    struct RawStep {
        std::int64_t consumed = 0;  // bytes taken from the front of those offered
        bool done = false;          // events resume after the consumed bytes
        Bytes returned;             // bytes taken by earlier steps, scanned again first when done
    };
    // `final`: nothing follows the bytes offered, so the step must be done.
    virtual RawStep rawContent(ByteView offered, bool final);

    // The driver feeding this handler, set for the length of a parse.
    SAXDriver* driver = nullptr;
    // The first element's attributes (qualified names, namespace declarations
    // included), set just before its startElement.
    std::map<std::string, std::string> rootAttributes;
};

// The text after the last ':' of a qualified name.
inline std::string_view localName(std::string_view qualified) noexcept {
    const std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace razad
