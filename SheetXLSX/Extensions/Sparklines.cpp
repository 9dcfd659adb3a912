/*
 * Turns the sparkline groups of a worksheet's extension list into model objects and writes them
 * back as one ext element. readSparklineGroups picks a fragment, wraps it so that its prefixes are
 * bound, and drives a SparklineParser over it. The parser builds one group at a time: a
 * sparklineGroup start tag opens it, formula and location text collect in a buffer, and end tags
 * move finished sparklines into the group and the finished group into the result.
 * sparklineExtensionXML goes the other way and leaves out attributes that hold their default.
 */
#include "SheetXLSX/Extensions/Sparklines.h"

#include "SheetXLSX/Extensions/ExtensionLists.h"
#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/Sheet/ReferenceText.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/XMLEscape.h"

namespace sheetxlsx {

using razad::SparklineGroup;

void SparklineParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    if (name == "sparklineGroups") {
        inGroups_ = true;
        return;
    }
    if (name == "sparklineGroup") {
        // A group outside sparklineGroups is not opened, and with group_ empty the colours,
        // formulas and sparklines under it are ignored too.
        if (!inGroups_) return;
        const auto type = attributes.get("type");
        SparklineGroup group(SparklineGroup::Kind(type ? std::string(*type) : "line"), {});
        group.lineWidth = parseDouble(attributes.get("lineWeight"));
        const auto empty = attributes.get("displayEmptyCellsAs");
        // An absent attribute or an unknown word equals neither literal and ends as zero, the
        // setting the writer leaves out.
        group.emptyCells = empty == "gap"    ? SparklineGroup::EmptyCells::gap
                           : empty == "span" ? SparklineGroup::EmptyCells::span
                                             : SparklineGroup::EmptyCells::zero;
        group.showsHighPoint = isTrueAttribute(attributes.get("high"));
        group.showsLowPoint = isTrueAttribute(attributes.get("low"));
        group.showsFirstPoint = isTrueAttribute(attributes.get("first"));
        group.showsLastPoint = isTrueAttribute(attributes.get("last"));
        group.showsNegativePoints = isTrueAttribute(attributes.get("negative"));
        group.showsMarkers = isTrueAttribute(attributes.get("markers"));
        group.showsAxis = isTrueAttribute(attributes.get("displayXAxis"));
        group_ = std::move(group);
        return;
    }
    if (name == "sparkline") {
        // Cleared so that a sparkline lacking its own f or sqref is dropped at its end tag instead
        // of taking the values of the one before it.
        formula_.reset();
        sqref_.reset();
        return;
    }
    if (!group_) return;
    if (name == "f" || name == "sqref") {
        // While field_ is set, characters() appends to the buffer, since a SAX driver may deliver
        // one text in several pieces.
        field_ = std::string(name);
        buffer_.clear();
        return;
    }
    std::optional<razad::Color>* slot = nullptr;
    if (name == "colorSeries") slot = &group_->color;
    else if (name == "colorNegative") slot = &group_->negativeColor;
    else if (name == "colorAxis") slot = &group_->axisColor;
    else if (name == "colorMarkers") slot = &group_->markersColor;
    else if (name == "colorFirst") slot = &group_->firstColor;
    else if (name == "colorLast") slot = &group_->lastColor;
    else if (name == "colorHigh") slot = &group_->highColor;
    else if (name == "colorLow") slot = &group_->lowColor;
    if (slot) *slot = colorFromAttributes(attributes);
}

void SparklineParser::characters(std::string_view text) {
    if (field_) buffer_ += text;
}

void SparklineParser::endElement(std::string_view name) {
    if (name == "f") {
        formula_ = buffer_;
        field_.reset();
    } else if (name == "sqref") {
        sqref_ = buffer_;
        field_.reset();
    } else if (name == "sparkline") {
        // A sparkline needs a data range, a location and an open group. Blanks around the location
        // are trimmed first, so " B2 " is read as B2; text that gives no cell reference drops the
        // sparkline.
        if (!formula_ || !sqref_ || !group_) return;
        std::string_view cell = *sqref_;
        while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
        while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
        if (auto location = razad::CellRef::fromA1(cell)) group_->sparklines.push_back({*formula_, *location});
    } else if (name == "sparklineGroup") {
        if (group_) groups.push_back(std::move(*group_));
        group_.reset();
    } else if (name == "sparklineGroups") {
        inGroups_ = false;
    }
}

std::vector<SparklineGroup> readSparklineGroups(const std::vector<razad::XMLFragment>& fragments) {
    for (const auto& fragment : fragments) {
        if (fragment.element != "extLst" || fragment.xml.find("sparklineGroups") == std::string::npos) continue;
        SparklineParser parser;
        try {
            razad::SAXDriver::parse(wrapExtensionFragment(fragment.xml), "extLst", parser);
        } catch (const razad::SheetError&) {
            // Groups completed before the fault are discarded too, so a damaged list gives nothing
            // rather than a part of itself.
            return {};
        }
        // A plain return would copy this member of a local object; the move avoids that.
        return std::move(parser.groups);
    }
    return {};
}

std::string sparklineExtensionXML(const std::vector<SparklineGroup>& groups, std::string_view sheetName) {
    std::string out = x14ExtensionStartTag(sparklineExtensionURI) + "<x14:sparklineGroups xmlns:xm=\"";
    out += xmNamespace;
    out += "\">";
    // Built once for the sheet: where a reference writes the name as Data, the range A1:A5 goes
    // out as Data!A1:A5.
    const std::string qualifier = razad::referenceSheetName(sheetName) + "!";
    for (const auto& group : groups) {
        out += "<x14:sparklineGroup";
        if (group.kind.rawValue() != "line") out += razad::XML::attribute("type", group.kind.rawValue());
        // 0.75 is the format's default line weight, so it is left out just as an unset width is.
        if (group.lineWidth && *group.lineWidth != 0.75) {
            out += " lineWeight=\"" + razad::XML::number(*group.lineWidth) + "\"";
        }
        if (group.emptyCells == SparklineGroup::EmptyCells::gap) out += " displayEmptyCellsAs=\"gap\"";
        if (group.emptyCells == SparklineGroup::EmptyCells::span) out += " displayEmptyCellsAs=\"span\"";
        out += razad::XML::flagAttribute("markers", group.showsMarkers);
        out += razad::XML::flagAttribute("high", group.showsHighPoint);
        out += razad::XML::flagAttribute("low", group.showsLowPoint);
        out += razad::XML::flagAttribute("first", group.showsFirstPoint);
        out += razad::XML::flagAttribute("last", group.showsLastPoint);
        out += razad::XML::flagAttribute("negative", group.showsNegativePoints);
        out += razad::XML::flagAttribute("displayXAxis", group.showsAxis);
        out += '>';
        // The schema fixes the order of these colour elements and puts them before x14:sparklines,
        // so they must not be rearranged.
        out += colorXMLElement("x14:colorSeries", group.color);
        out += colorXMLElement("x14:colorNegative", group.negativeColor);
        out += colorXMLElement("x14:colorAxis", group.axisColor);
        out += colorXMLElement("x14:colorMarkers", group.markersColor);
        out += colorXMLElement("x14:colorFirst", group.firstColor);
        out += colorXMLElement("x14:colorLast", group.lastColor);
        out += colorXMLElement("x14:colorHigh", group.highColor);
        out += colorXMLElement("x14:colorLow", group.lowColor);
        out += "<x14:sparklines>";
        for (const auto& sparkline : group.sparklines) {
            out += "<x14:sparkline><xm:f>";
            const bool qualified = sparkline.dataRange.find('!') != std::string::npos;
            // Escaping comes after the qualifier is joined on, so an ampersand in the sheet name
            // is covered as well as one in the range.
            out += razad::XML::escape(qualified ? sparkline.dataRange : qualifier + sparkline.dataRange);
            out += "</xm:f><xm:sqref>";
            out += sparkline.location.a1Text();
            out += "</xm:sqref></x14:sparkline>";
        }
        out += "</x14:sparklines></x14:sparklineGroup>";
    }
    out += "</x14:sparklineGroups></ext>";
    return out;
}

}  // namespace sheetxlsx
