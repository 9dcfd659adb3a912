/*
 * Collects theme colours and font names from SAX events, then assembles them in theme() once
 * parsing is done. An open slot element decides where the next colour value goes, and an open
 * majorFont or minorFont which typeface a latin element sets; their end events clear that target,
 * so colours and typefaces elsewhere in the theme are ignored.
 */
#include "SheetXLSX/Reading/ThemePart.h"

#include "SheetXLSX/Reading/AttributeReading.h"

#include <vector>

namespace sheetxlsx {

using razad::XMLAttributes;

void ThemeParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    if (name == "clrScheme") {
        sawScheme_ = true;
    } else if (tokenIndex(name, slotNames) != slotNames.size()) {
        slot_ = std::string(name);
    } else if (name == "srgbClr") {
        if (const auto val = attributes.get("val"); slot_ && val) scheme_[*slot_] = std::string(*val);
    } else if (name == "sysClr") {
        if (const auto last = attributes.get("lastClr"); slot_ && last) scheme_[*slot_] = std::string(*last);
    } else if (name == "majorFont" || name == "minorFont") {
        fontSlot_ = std::string(name);
    } else if (name == "latin") {
        const auto typeface = attributes.get("typeface");
        // An empty typeface leaves the value read before it in place.
        if (!typeface || typeface->empty() || !fontSlot_) return;
        (*fontSlot_ == "majorFont" ? majorFont_ : minorFont_) = std::string(*typeface);
    }
}

void ThemeParser::endElement(std::string_view name) {
    if (tokenIndex(name, slotNames) != slotNames.size()) {
        slot_.reset();
    } else if (name == "majorFont" || name == "minorFont") {
        fontSlot_.reset();
    }
}

std::optional<razad::Theme> ThemeParser::theme() const {
    if (!sawScheme_) return std::nullopt;
    const std::vector<std::string>& defaults = razad::Theme::standard().colors();
    std::vector<std::string> colors;
    // Walks slotNames and not the map, whose order is alphabetical, so that colors[i] belongs to
    // theme index i; without an accent1 element, for example, colors[4] is the default at 4.
    for (std::size_t i = 0; i < slotNames.size(); ++i) {
        const auto found = scheme_.find(slotNames[i]);
        colors.push_back(found != scheme_.end() ? found->second : defaults.at(i));
    }
    return razad::Theme(std::move(colors), majorFont_, minorFont_);
}

}  // namespace sheetxlsx
