#pragma once

#include "RazadUved/XML/SAXHandler.h"

#include <string>
#include <string_view>

namespace razad::probe {

// Appends the text with backslash, line feed, carriage return and tab written
// as \\, \n, \r, \t, so that one value stays on one line and in one column.
void appendEscaped(std::string& out, std::string_view text);

// Writes a parse's events as lines: "S local k=v ..." (attributes by
// qualified name, sorted), "T text" (adjacent text merged), "E local";
// backslash, line feed, carriage return and tab escaped as \\, \n, \r, \t.
// This is the canonical form the XML tests' corpus files use.
class ProbeEvents : public SAXHandler {
public:
    void startElement(std::string_view name, const XMLAttributes& attributes) override;
    void characters(std::string_view text) override { text_.append(text); }
    void endElement(std::string_view name) override;

    // All lines so far, each ending in a line feed.
    const std::string& finish();

private:
    void flush();
    std::string out_;
    std::string text_;
};

}  // namespace razad::probe
