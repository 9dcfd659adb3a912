#pragma once

#include "RazadUved/Model/Theme.h"
#include "RazadUved/XML/SAXHandler.h"

#include <array>
#include <map>
#include <optional>
#include <string>

namespace sheetxlsx {

// The theme part: its twelve colours (srgbClr values, or the lastClr of a
// system colour) and the Latin typefaces of the major and minor fonts.
// Slot elements count wherever they stand; a later value replaces an earlier one.
class ThemeParser final : public razad::SAXHandler {
public:
    // Theme colour order: position i is theme colour index i.
    static constexpr std::array<std::string_view, 12> slotNames{
        "lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink",
        "folHlink"};

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view name) override;

    // None unless a clrScheme was seen; slots not read take the default colours.
    std::optional<razad::Theme> theme() const;

private:
    std::map<std::string, std::string, std::less<>> scheme_;
    std::optional<std::string> slot_;
    std::optional<std::string> fontSlot_;
    std::optional<std::string> majorFont_;
    std::optional<std::string> minorFont_;
    bool sawScheme_ = false;
};

}  // namespace sheetxlsx
