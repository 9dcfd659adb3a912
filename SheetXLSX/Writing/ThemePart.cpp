/*
 * Renders a workbook theme as one a:theme element, appended piece by piece to a single string. The
 * colour scheme and the two Latin fonts come from the given theme, with a fallback for each value
 * that is missing or unusable. The format scheme of fills, lines and effects is fixed text. The
 * default theme's result is built once and then shared.
 */
#include "SheetXLSX/Writing/ThemePart.h"

#include "SheetXLSX/Writing/WriterSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace sheetxlsx {

namespace {

// The cast matters because isxdigit is undefined for a negative char value.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The six RGB digits of a colour text (the model keeps alpha in front).
std::string rgbDigits(const std::vector<std::string>& colors, std::size_t slot) {
    // The slot is not range-checked, so the caller must pass a list that reaches it.
    const std::string& text = colors[slot];
    // Taking the last six characters drops the alpha: "FF1F4E79" gives "1F4E79".
    if (text.size() >= 6) {
        const std::string_view digits = std::string_view(text).substr(text.size() - 6);
        if (std::all_of(digits.begin(), digits.end(), isHexDigit)) return std::string(digits);
    }
    const std::string& fallback = razad::Theme::standard().colors()[slot];
    return fallback.substr(fallback.size() - 6);
}

void appendSlot(std::string& out, std::string_view slot, const std::string& rgb) {
    out += "<a:";
    out += slot;
    out += "><a:srgbClr val=\"";
    out += rgb;
    out += "\"/></a:";
    out += slot;
    out += '>';
}

void appendFont(std::string& out, std::string_view element, const std::optional<std::string>& name,
                std::string_view fallback) {
    out += "<a:";
    out += element;
    out += "><a:latin typeface=\"";
    // Only an absent name takes the fallback; a present but empty one is written as it is.
    out += xmlAttributeValue(name ? std::string_view(*name) : fallback);
    out += "\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:";
    out += element;
    out += '>';
}

// phClr stands for the colour of whatever object applies the style.
constexpr std::string_view placeholderFill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";

}  // namespace

std::string defaultThemeXML(const razad::Theme& theme) {
    // A short list is replaced whole, not topped up, which keeps indexes up to 11 in range below.
    const auto& colors = theme.colors().size() >= 12 ? theme.colors() : razad::Theme::standard().colors();
    std::string out;
    out.reserve(2400);
    out += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
           "<a:themeElements><a:clrScheme name=\"Office\">";
    // Scheme order is dark-light-dark-light; the model's is light first.
    static constexpr std::array<std::pair<std::string_view, std::size_t>, 12> slots{{
        {"dk1", 1}, {"lt1", 0}, {"dk2", 3}, {"lt2", 2}, {"accent1", 4}, {"accent2", 5},
        {"accent3", 6}, {"accent4", 7}, {"accent5", 8}, {"accent6", 9}, {"hlink", 10}, {"folHlink", 11}}};
    for (const auto& [slot, index] : slots) appendSlot(out, slot, rgbDigits(colors, index));
    out += "</a:clrScheme><a:fontScheme name=\"Office\">";
    appendFont(out, "majorFont", theme.majorFont(), "Calibri Light");
    appendFont(out, "minorFont", theme.minorFont(), "Calibri");
    out += "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>";
    // The schema requires at least three entries in each of the format lists.
    for (int i = 0; i < 3; ++i) out += placeholderFill;
    out += "</a:fillStyleLst><a:lnStyleLst>";
    // Widths are in EMU, 12700 to a point: 0.5, 1 and 1.5 points.
    for (const char* width : {"6350", "12700", "19050"}) {
        out += "<a:ln w=\"";
        out += width;
        out += "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">";
        out += placeholderFill;
        out += "<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>";
    }
    out += "</a:lnStyleLst><a:effectStyleLst>";
    for (int i = 0; i < 3; ++i) out += "<a:effectStyle><a:effectLst/></a:effectStyle>";
    out += "</a:effectStyleLst><a:bgFillStyleLst>";
    for (int i = 0; i < 3; ++i) out += placeholderFill;
    out += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
    return out;
}

const std::string& defaultThemePartText() {
    static const std::string text = defaultThemeXML(razad::Theme::standard());
    return text;
}

}  // namespace sheetxlsx
