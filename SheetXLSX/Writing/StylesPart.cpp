// The styles part: the registry's tables rendered as xl/styles.xml.

#include "SheetXLSX/Reading/KeptElements.h"
#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/StyleElements.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include <algorithm>
#include <array>

namespace sheetxlsx {

namespace {

// The standard alignment counts as unset, so such a style gets neither an alignment child nor its
// apply flag.
bool alignmentIsSet(const razad::CellStyle& style) { return style.alignment != razad::Alignment::standard(); }
// Locked and not hidden is the default state. Only a style that is unlocked or hidden, or both,
// gets a protection element.
bool protectionIsSet(const razad::CellStyle& style) { return !style.protection.locked || style.protection.hidden; }

// Leaves the start tag open so that the caller can add more attributes. The caller has to close
// it, with "/>" or with ">" and children.
void appendIDs(std::string& out, std::int64_t numFmtId, std::int64_t fontId, std::int64_t fillId,
               std::int64_t borderId) {
    out += "<xf numFmtId=\"" + std::to_string(numFmtId) + "\" fontId=\"" + std::to_string(fontId) + "\" fillId=\"" +
           std::to_string(fillId) + "\" borderId=\"" + std::to_string(borderId) + "\"";
}

// Id 0 is treated as the default entry of its table and gets no flag. With format 0, font 2, fill
// 0 and border 1, only applyFont and applyBorder are added.
void appendApplyFlags(std::string& out, std::int64_t numFmtId, std::int64_t fontId, std::int64_t fillId,
                      std::int64_t borderId) {
    if (numFmtId != 0) out += " applyNumberFormat=\"1\"";
    if (fontId != 0) out += " applyFont=\"1\"";
    if (fillId != 0) out += " applyFill=\"1\"";
    if (borderId != 0) out += " applyBorder=\"1\"";
}

// The count is written as given and not checked against the body, so the caller must pass the
// number of child elements it put there.
std::string wrapped(std::string_view element, std::size_t count, const std::string& body) {
    std::string out = "<";
    out += element;
    out += " count=\"" + std::to_string(count) + "\">";
    out += body;
    out += "</";
    out += element;
    out += '>';
    return out;
}

}  // namespace

// Looks up the four component ids first, and each lookup may add an entry to its table. For that
// reason this has to run before those tables are written out.
std::string StyleRegistry::xfXML(const razad::CellStyle& style) {
    const auto numFmtId = numberFormatID(style.numberFormat);
    const auto fontId = fontID(style.font);
    const auto fillId = fillID(style.fill);
    const auto borderId = borderID(style.border);
    std::string out;
    appendIDs(out, numFmtId, fontId, fillId, borderId);
    appendApplyFlags(out, numFmtId, fontId, fillId, borderId);
    if (!alignmentIsSet(style)) return out + "/>";
    out += " applyAlignment=\"1\">" + alignmentElementXML(style.alignment) + "</xf>";
    return out;
}

// namedXfIDs is the map returned by namedStyleFormats, so that call comes first.
std::string StyleRegistry::cellXfXML(const razad::CellStyle& style,
                                     const std::map<std::string, std::int64_t>& namedXfIDs) {
    const auto numFmtId = numberFormatID(style.numberFormat);
    const auto fontId = fontID(style.font);
    const auto fillId = fillID(style.fill);
    const auto borderId = borderID(style.border);
    // A style with no name, or with a name that the map lacks, refers to entry 0 of cellStyleXfs.
    std::int64_t xfId = 0;
    if (style.namedStyle) {
        if (const auto found = namedXfIDs.find(*style.namedStyle); found != namedXfIDs.end()) xfId = found->second;
    }
    std::string out;
    appendIDs(out, numFmtId, fontId, fillId, borderId);
    out += " xfId=\"" + std::to_string(xfId) + "\"";
    appendApplyFlags(out, numFmtId, fontId, fillId, borderId);
    const bool alignment = alignmentIsSet(style);
    const bool protection = protectionIsSet(style);
    if (!alignment && !protection) return out + "/>";
    if (alignment) out += " applyAlignment=\"1\"";
    if (protection) out += " applyProtection=\"1\"";
    out += '>';
    // The schema wants alignment before protection inside an xf.
    if (alignment) out += alignmentElementXML(style.alignment);
    if (protection) out += protectionElementXML(style.protection);
    out += "</xf>";
    return out;
}

// Starts from the source entries, so their positions stay valid, then overwrites changed named
// styles in place and appends the rest. With three source entries, a changed style mapped to 1
// rewrites entry 1, while the first style without a mapping becomes entry 3.
std::pair<std::vector<std::string>, std::map<std::string, std::int64_t>> StyleRegistry::namedStyleFormats() {
    std::vector<std::string> list = sourceCellStyleXfXML_;
    // The kept XML wins when there is some. The parsed styles are rendered only when no XML was
    // kept at all.
    if (list.empty()) {
        for (const auto& style : sourceCellStyleXfs_) list.push_back(xfXML(style));
    }
    std::map<std::string, std::int64_t> ids;
    for (const auto& named : namedStyles_) {
        const auto source = sourceNamedStyleXfIndex_.find(named.name);
        if (source != sourceNamedStyleXfIndex_.end() && source->second >= 0 &&
            source->second < static_cast<std::int64_t>(list.size())) {
            const auto m = std::size_t(source->second);
            // The kept XML list can be longer than the list of parsed styles. A position without a
            // parsed style to compare with counts as changed and is rendered again.
            const bool unchanged = m < sourceCellStyleXfs_.size() && sourceCellStyleXfs_[m] == named.style;
            if (!unchanged) list[m] = xfXML(named.style);
            ids[named.name] = source->second;
            continue;
        }
        list.push_back(xfXML(named.style));
        ids[named.name] = static_cast<std::int64_t>(list.size()) - 1;
    }
    // Reached only with no source entries and no named styles. One standard entry is added because
    // xfId falls back to 0, which must exist.
    if (list.empty()) {
        list.push_back(xfXML(razad::CellStyle::standard()));
        ids[razad::NamedStyle::normal().name] = 0;
    }
    return {std::move(list), std::move(ids)};
}

std::string StyleRegistry::stylesXML() {
    // Every format's components get their ids first, so custom format ids
    // follow first use and the tables are complete before they are written.
    for (std::size_t i = 0; i < xfs_.size(); ++i) internComponents(xfs_[i]);

    // Must precede the numFmts, fonts, fills and borders sections: rendering the named styles may
    // intern new components, and a table written earlier would lack the ids they refer to.
    auto [cellStyleXfs, namedXfIDs] = namedStyleFormats();
    std::map<std::string_view, std::string> sections;

    if (!customFormats_.empty()) {
        std::vector<std::pair<std::int64_t, const std::string*>> formats;
        for (const auto& [code, id] : customFormats_) formats.emplace_back(id, &code);
        // The map is unordered, so sorting puts the formats in ascending id order instead of hash
        // order.
        std::sort(formats.begin(), formats.end());
        std::string body;
        for (const auto& [id, code] : formats) {
            body += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + xmlAttributeValue(*code) + "\"/>";
        }
        sections["numFmts"] = wrapped("numFmts", formats.size(), body);
    }

    std::string body;
    // Kept XML is used only when there is one text per font. With five fonts and four texts, all
    // five are rendered from the model, so the two sources are never mixed. Either way an entry's
    // position is its id.
    if (fontXML_.size() == fonts_.size()) {
        for (const auto& xml : fontXML_) body += xml;
    } else {
        for (const auto& font : fonts_) body += fontPropertiesXML(font, "font", "name");
    }
    sections["fonts"] = wrapped("fonts", fonts_.size(), body);

    body.clear();
    if (fillXML_.size() == fills_.size()) {
        for (const auto& xml : fillXML_) body += xml;
    } else {
        // fillContentXML yields only the inside of a fill, so the enclosing element is added here.
        for (const auto& fill : fills_) body += "<fill>" + fillContentXML(fill) + "</fill>";
    }
    sections["fills"] = wrapped("fills", fills_.size(), body);

    body.clear();
    if (borderXML_.size() == borders_.size()) {
        for (const auto& xml : borderXML_) body += xml;
    } else {
        for (const auto& border : borders_) body += borderElementXML(border);
    }
    sections["borders"] = wrapped("borders", borders_.size(), body);

    body.clear();
    for (const auto& xml : cellStyleXfs) body += xml;
    sections["cellStyleXfs"] = wrapped("cellStyleXfs", cellStyleXfs.size(), body);

    // Rendering a format may intern (a named style's format id), never a new
    // cell format, so the count is fixed before the loop.
    body.clear();
    const std::size_t formatCount = xfs_.size();
    for (std::size_t i = 0; i < formatCount; ++i) body += cellXfXML(xfs_[i], namedXfIDs);
    sections["cellXfs"] = wrapped("cellXfs", formatCount, body);

    body.clear();
    // Without named styles the Normal style is listed alone, since the cellStyles section is
    // written in every case.
    const std::vector<razad::NamedStyle> named =
        namedStyles_.empty() ? std::vector<razad::NamedStyle>{razad::NamedStyle::normal()} : namedStyles_;
    for (const auto& style : named) {
        const auto id = namedXfIDs.find(style.name);
        body += "<cellStyle name=\"" + xmlAttributeValue(style.name) + "\" xfId=\"" +
                std::to_string(id == namedXfIDs.end() ? 0 : id->second) + "\"";
        if (style.builtinID) body += " builtinId=\"" + std::to_string(*style.builtinID) + "\"";
        if (style.hidden) body += " hidden=\"1\"";
        body += "/>";
    }
    sections["cellStyles"] = wrapped("cellStyles", named.size(), body);

    // The count comes from dxfs_ and the entries from dxfXML_, so both vectors must keep the same
    // length.
    if (!dxfs_.empty()) {
        body.clear();
        for (const auto& xml : dxfXML_) body += xml;
        sections["dxfs"] = wrapped("dxfs", dxfs_.size(), body);
    }

    if (!indexedColors.empty()) {
        body = "<colors><indexedColors>";
        // A palette entry keeps its position: one that is no colour is black.
        for (const auto& color : indexedColors) {
            body += "<rgbColor rgb=\"" + argbText(color).value_or("FF000000") + "\"/>";
        }
        body += "</indexedColors></colors>";
        sections["colors"] = body;
    }

    // A kept fragment replaces the generated section of the same name, so a kept "colors" element
    // wins over the palette built above. If two share a name the later one stays, and an element
    // outside the known order is dropped.
    for (const auto& fragment : fragments) {
        const auto known = std::find(styleSheetChildOrder.begin(), styleSheetChildOrder.end(), fragment.element);
        if (known != styleSheetChildOrder.end()) sections[*known] = fragment.xml;
    }

    std::string out = "<styleSheet" + rootAttributesXML(rootAttributes_, {{"xmlns", std::string(spreadsheetNamespace)}});
    out += '>';
    // The map is sorted by name, which is not the order the schema asks for, so the output follows
    // styleSheetChildOrder.
    for (const auto name : styleSheetChildOrder) {
        if (const auto found = sections.find(name); found != sections.end()) out += found->second;
    }
    out += "</styleSheet>";
    return out;
}

}  // namespace sheetxlsx
