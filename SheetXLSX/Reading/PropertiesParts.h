#pragma once

#include "RazadUved/Features/DocumentProperties.h"
#include "RazadUved/Model/TimeZone.h"
#include "RazadUved/XML/SAXHandler.h"

#include <optional>
#include <string>

namespace sheetxlsx {

// "docProps/core.xml": the core properties; fields the part does not
// mention keep their defaults. Texts are taken as written; dates must be
// internet date-times with whole seconds and a zone, else they are none.
class CorePropertiesParser final : public razad::SAXHandler {
public:
    razad::DocumentProperties props;

    void startElement(std::string_view, const razad::XMLAttributes&) override { buf_.clear(); }
    void characters(std::string_view text) override { buf_.append(text); }
    void endElement(std::string_view name) override;

private:
    std::string buf_;
};

// "docProps/app.xml": only the producing application's name and version.
class AppPropertiesParser final : public razad::SAXHandler {
public:
    std::optional<std::string> application;
    std::optional<std::string> version;

    void startElement(std::string_view, const razad::XMLAttributes&) override { buf_.clear(); }
    void characters(std::string_view text) override { buf_.append(text); }
    void endElement(std::string_view name) override;

private:
    std::string buf_;
};

// "docProps/custom.xml": named, typed custom properties in order; a repeated
// name keeps its first position and its last value. A value that does not
// read as its declared type is kept as text.
class CustomPropertiesParser final : public razad::SAXHandler {
public:
    razad::CustomDocumentProperties properties;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

private:
    std::optional<std::string> name_;
    std::optional<std::string> linkTarget_;
    std::optional<std::string> valueElement_;
    std::string buf_;
};

// "2024-01-02T03:04:05Z" or with an offset "+01:00"; with `fractionalSeconds`
// the seconds must carry a fraction ("05.123Z"), without it they must not.
std::optional<razad::Instant> parseInternetDateTime(std::string_view text, bool fractionalSeconds);

}  // namespace sheetxlsx
