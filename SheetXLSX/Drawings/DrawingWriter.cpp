/*
 * Writes the XML of spreadsheet drawing parts from pictures, charts and shapes, and edits the text
 * of parts that already exist. drawingAnchorList turns each placed object into one anchor string;
 * the strings then go either to drawingPartXML, which wraps them in a new root, or to
 * spliceAnchorsIntoDrawing, which puts them before the end tag of an existing one.
 * drawingFollowingLines instead rewrites the marker numbers of an existing part after rows or
 * columns have shifted, copying the rest of its text as it stands. Both editing functions return
 * no value when they cannot read the part, so the caller must be ready to handle that. The
 * functions at the end build the warnings for what was lost or simplified.
 */
#include "SheetXLSX/Drawings/DrawingWriter.h"

#include "SheetXLSX/Drawings/ChartWriter.h"
#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/Features/Units.h"
#include "RazadUved/XML/UTF8Text.h"
#include "RazadUved/XML/XMLEscape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

namespace sheetxlsx {
namespace {

using razad::SheetImage;

// Goes on every anchor element built here as well as on the root, so an anchor string can be
// spliced into a part whose own root binds other prefixes. The leading space lets it follow an
// element name directly.
const std::string ns = " xmlns:xdr=\"" + std::string(drawingNamespace) + "\" xmlns:a=\"" +
                       std::string(drawingMainNamespace) + "\"";

// A pixel count the unit conversion gives no value for is written as 0, so an extent has a number
// in any case.
std::int64_t emuFromPixels(double pixels) { return razad::Units::emuFromPixels(pixels).value_or(0); }

std::string extXML(std::int64_t cx, std::int64_t cy) {
    return "<xdr:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>";
}

std::string posXML(std::int64_t x, std::int64_t y) {
    return "<xdr:pos x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
}

// Columns are numbered from 1 here, as in cell references. The default width applies both when the
// column has no dimension record and when its record sets no width.
double columnPixels(const razad::Sheet& sheet, std::int64_t column) {
    const razad::ColumnDimension* found = sheet.columnDimensions().find(column);
    const double width = found && found->width ? *found->width : razad::CellPixels::defaultColumnWidth;
    return razad::CellPixels::columnWidthPixels(width);
}

// Same fallback as columnPixels: a row without a record, or with a record that sets no height,
// counts at the default height.
double rowPixels(const razad::Sheet& sheet, std::int64_t row) {
    const auto& rows = sheet.rowDimensions();
    const auto found = rows.find(row);
    const double height =
        found != rows.end() && found->second.height ? *found->second.height : razad::CellPixels::defaultRowHeight;
    return razad::CellPixels::rowHeightPixels(height);
}

// A null result means that no algn attribute is written and the paragraph keeps the reader's
// default alignment.
const char* paragraphAlignment(const std::optional<razad::Alignment::Horizontal>& alignment) {
    using H = razad::Alignment::Horizontal;
    if (!alignment) return nullptr;
    switch (*alignment) {
    case H::left: return "l";
    case H::center:
    // Drawing text has no alignment across a selection, so centerContinuous becomes plain
    // centring.
    case H::centerContinuous: return "ctr";
    case H::right: return "r";
    case H::justify: return "just";
    case H::distributed: return "dist";
    default: return nullptr;
    }
}

}  // namespace

// A point is 12700 EMU, so 1.5 points give 19050.
std::int64_t emuFromPoints(double points) {
    const double emu = std::round(points * 12700);
    // The bound lies just under the largest 64-bit integer (about 9.22e18). Converting a NaN, an
    // infinity or a larger number to an integer would be undefined behaviour, so these give 0.
    if (!std::isfinite(emu) || std::fabs(emu) >= 9.2e18) return 0;
    return std::int64_t(emu);
}

// Takes column and row first, then the offsets, but writes col, colOff, row, rowOff, the order the
// schema demands. The indices are written as given and must already count from 0.
std::string markerXML(std::int64_t column, std::int64_t row, std::int64_t columnOffset, std::int64_t rowOffset) {
    return "<xdr:col>" + std::to_string(column) + "</xdr:col><xdr:colOff>" + std::to_string(columnOffset) +
           "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>" + std::to_string(rowOffset) +
           "</xdr:rowOff>";
}

// Turns a cell counted from 1 into a marker counted from 0 at the cell's top left corner: column
// 3, row 5 becomes col 2, row 4 with zero offsets.
std::string cellMarkerXML(std::int64_t column, std::int64_t row) { return markerXML(column - 1, row - 1, 0, 0); }

// Writes an exact anchor with its numbers unchanged, since its markers already count from 0,
// unlike the cells simpleAnchorXML takes. The body must be one complete object element: the schema
// wants it after the markers or extents and before clientData.
std::string drawingAnchorXML(const razad::DrawingAnchor& anchor, std::string_view body) {
    using A = razad::DrawingAnchor;
    auto marker = [](const A::Marker& m) { return markerXML(m.column, m.row, m.columnOffset, m.rowOffset); };
    std::string out;
    if (const auto* one = std::get_if<A::OneCell>(&anchor.value())) {
        out = "<xdr:oneCellAnchor" + ns + "><xdr:from>" + marker(one->from) + "</xdr:from>" +
              extXML(one->width, one->height);
        out += body;
        return out + "<xdr:clientData/></xdr:oneCellAnchor>";
    }
    if (const auto* two = std::get_if<A::TwoCell>(&anchor.value())) {
        out = "<xdr:twoCellAnchor" + ns + razad::XML::attribute("editAs", two->editAs) + "><xdr:from>" +
              marker(two->from) + "</xdr:from><xdr:to>" + marker(two->to) + "</xdr:to>";
        out += body;
        return out + "<xdr:clientData/></xdr:twoCellAnchor>";
    }
    // The last form left; std::get would throw if the anchor held anything else.
    const auto& absolute = std::get<A::Absolute>(anchor.value());
    out = "<xdr:absoluteAnchor" + ns + ">" + posXML(absolute.x, absolute.y) + extXML(absolute.width, absolute.height);
    out += body;
    return out + "<xdr:clientData/></xdr:absoluteAnchor>";
}

// Used for objects without an exact anchor. The size cx, cy is written for a cell or a free
// rectangle; a range ignores it, because its two markers already fix the size.
std::string simpleAnchorXML(const SheetImage::Anchor& anchor, std::int64_t cx, std::int64_t cy,
                            std::string_view body) {
    std::string out;
    if (const auto* cell = std::get_if<SheetImage::Anchor::Cell>(&anchor.value)) {
        out = "<xdr:oneCellAnchor" + ns + "><xdr:from>" + cellMarkerXML(cell->cell.column, cell->cell.row) +
              "</xdr:from>" + extXML(cx, cy);
        out += body;
        return out + "<xdr:clientData/></xdr:oneCellAnchor>";
    }
    // For columns 2 to 3 and rows 2 to 4, "from" is col 1, row 1 and "to" is col 3, row 4: the top
    // left corner of the cell diagonally past the last one, which is the last cell's far corner.
    if (const auto* range = std::get_if<razad::CellRange>(&anchor.value)) {
        // To the far edge of the range's last cell.
        out = "<xdr:twoCellAnchor" + ns + "><xdr:from>" + cellMarkerXML(range->minColumn, range->minRow) +
              "</xdr:from><xdr:to>" + cellMarkerXML(range->maxColumn + 1, range->maxRow + 1) + "</xdr:to>";
        out += body;
        return out + "<xdr:clientData/></xdr:twoCellAnchor>";
    }
    // The origin is in points and converted here, while cx and cy arrive already in EMU.
    const auto& rect = std::get<razad::CanvasRect>(anchor.value);
    out = "<xdr:absoluteAnchor" + ns + ">" + posXML(emuFromPoints(rect.origin.x), emuFromPoints(rect.origin.y)) +
          extXML(cx, cy);
    out += body;
    return out + "<xdr:clientData/></xdr:absoluteAnchor>";
}

// Gives the pixel size of the anchored cell, or zeros for a range or rectangle. Callers can pass
// the zeros on, since pictureAnchorXML reads the cell size for a cell anchor alone.
std::pair<double, double> anchorCellSize(const razad::Sheet& sheet, const SheetImage::Anchor& anchor) {
    const auto* cell = std::get_if<SheetImage::Anchor::Cell>(&anchor.value);
    if (!cell) return {0, 0};
    return {columnPixels(sheet, cell->cell.column), rowPixels(sheet, cell->cell.row)};
}

// The id serves both as the object's id and as the number in its name, so id 4 is called "Picture
// 4". The relationship id must name the image in the relationships of the drawing part this anchor
// ends up in.
std::string pictureAnchorXML(const SheetImage& image, std::int64_t id, std::string_view relationshipID,
                             double cellWidth, double cellHeight) {
    const std::string idText = std::to_string(id);
    // The r prefix is declared on the blip itself because the namespace text shared by the anchors
    // binds just xdr and a.
    std::string body = "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + idText + "\" name=\"Picture " + idText +
                       "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>"
                       "<xdr:blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships\" r:embed=\"";
    body += relationshipID;
    body += "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/>"
            "</a:prstGeom></xdr:spPr></xdr:pic>";
    // An exact anchor takes precedence and carries its own size or markers, so the size worked out
    // below is needed only without one.
    if (image.drawingAnchor()) return drawingAnchorXML(*image.drawingAnchor(), body);
    // Both stay 0 for a range anchor, for which simpleAnchorXML does not read them.
    std::int64_t cx = 0, cy = 0;
    if (const auto* rect = std::get_if<razad::CanvasRect>(&image.anchor().value)) {
        cx = emuFromPoints(rect->width);
        cy = emuFromPoints(rect->height);
    } else if (std::holds_alternative<SheetImage::Anchor::Cell>(image.anchor().value)) {
        const auto size = image.pixelSize(SheetImage::PixelSize{cellWidth, cellHeight});
        cx = emuFromPixels(size.width);
        cy = emuFromPixels(size.height);
    }
    return simpleAnchorXML(image.anchor(), cx, cy, body);
}

// Without a resolver, or when the resolver finds no value for the color, the fill is black.
std::string solidFillXML(const razad::Color& color, const ColorResolver& resolver) {
    const auto argb = resolver ? resolver(color) : std::nullopt;
    std::string rgb = "000000";
    // srgbClr takes six digits, so the leading alpha pair is cut off: "FF336699" becomes "336699".
    // A value of six digits or fewer is kept whole.
    if (argb) rgb = argb->size() > 6 ? argb->substr(argb->size() - 6) : *argb;
    return "<a:solidFill><a:srgbClr val=\"" + razad::XML::escapeAttribute(rgb) + "\"/></a:solidFill>";
}

// Finds the size first, since the shape's own transform needs it whatever the anchor, then builds
// the shape element, and last wraps it in the exact anchor or, without one, the simple one.
std::string shapeAnchorXML(const razad::Shape& shape, std::int64_t id, const razad::Sheet& sheet,
                           const ColorResolver& resolver) {
    const std::string geometry = shape.geometry.rawValue();
    const bool textBox = geometry == "textBox";
    // A text box is a rectangle marked txBox, not a preset of its own. A geometry name that is not
    // known also becomes a rectangle, which keeps the prst attribute valid; shapeGeometryWarning
    // reports that case.
    const std::string preset = !textBox && razad::Shape::isKnownGeometry(geometry) ? geometry : "rect";

    std::int64_t cx = 0, cy = 0;
    using A = razad::DrawingAnchor;
    const auto& exact = shape.drawingAnchor();
    // Exact one-cell and absolute anchors state their size. An exact two-cell anchor has markers
    // alone, so it falls through and the size comes from the shape's simple anchor.
    if (exact && std::holds_alternative<A::OneCell>(exact->value())) {
        cx = std::get<A::OneCell>(exact->value()).width;
        cy = std::get<A::OneCell>(exact->value()).height;
    } else if (exact && std::holds_alternative<A::Absolute>(exact->value())) {
        cx = std::get<A::Absolute>(exact->value()).width;
        cy = std::get<A::Absolute>(exact->value()).height;
    } else if (const auto* cell = std::get_if<SheetImage::Anchor::Cell>(&shape.anchor().value)) {
        // Scaled sizing gives the size in pixels; with other sizing the shape takes the size of
        // its cell.
        if (const auto* scaled = std::get_if<SheetImage::Sizing::Scaled>(&cell->sizing.value)) {
            cx = emuFromPixels(double(scaled->width));
            cy = emuFromPixels(double(scaled->height));
        } else {
            const auto [width, height] = anchorCellSize(sheet, shape.anchor());
            cx = emuFromPixels(width);
            cy = emuFromPixels(height);
        }
    } else if (const auto* range = std::get_if<razad::CellRange>(&shape.anchor().value)) {
        double width = 0, height = 0;
        // A span past the sheet's edge is clamped: its size would otherwise take a walk of billions of cells.
        const std::int64_t lastColumn = std::min(range->maxColumn, range->minColumn + razad::CellRef::columnLimit);
        const std::int64_t lastRow = std::min(range->maxRow, range->minRow + razad::CellRef::rowLimit);
        // Both ends count, so columns 2 to 4 add three widths, with the default for a column that
        // sets none. The sum is in pixels and turned into EMU once, after the loops.
        for (std::int64_t column = range->minColumn; column <= lastColumn; ++column) width += columnPixels(sheet, column);
        for (std::int64_t row = range->minRow; row <= lastRow; ++row) height += rowPixels(sheet, row);
        cx = emuFromPixels(width);
        cy = emuFromPixels(height);
    } else {
        const auto& rect = std::get<razad::CanvasRect>(shape.anchor().value);
        cx = emuFromPoints(rect.width);
        cy = emuFromPoints(rect.height);
    }

    const std::string idText = std::to_string(id);
    // An unnamed shape is named after its kind and id, such as "TextBox 5" or "Shape 5".
    const std::string name = shape.name ? *shape.name : (textBox ? "TextBox " : "Shape ") + idText;
    std::string body = "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"" + idText + "\" name=\"" +
                       razad::XML::escapeAttribute(name) + "\"/><xdr:cNvSpPr" + (textBox ? " txBox=\"1\"" : "") +
                       "/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + std::to_string(cx) +
                       "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm><a:prstGeom prst=\"" + preset +
                       "\"><a:avLst/></a:prstGeom>";
    // The lack of a fill is stated outright, so the reader does not choose one. The outline below
    // is treated the same way.
    body += shape.fill ? solidFillXML(*shape.fill, resolver) : "<a:noFill/>";
    if (shape.outline) {
        // The line width is in EMU, so 0.75 points are written as 9525.
        body += "<a:ln w=\"" + std::to_string(emuFromPoints(shape.outline->width)) + "\">" +
                solidFillXML(shape.outline->color, resolver) + "</a:ln>";
    } else {
        body += "<a:ln><a:noFill/></a:ln>";
    }
    body += "</xdr:spPr>";
    if (shape.text) {
        // Paragraph and run properties are built once and repeated for each line, as the model
        // holds one font and one alignment for the whole text.
        std::string paragraphProperties;
        if (const char* algn = paragraphAlignment(shape.textAlignment)) {
            paragraphProperties = std::string("<a:pPr algn=\"") + algn + "\"/>";
        }
        std::string runProperties = "<a:rPr lang=\"en-US\"";
        std::string runChildren;
        if (const auto& font = shape.font) {
            if (font->size) {
                // Drawing text sizes are in hundredths of a point: 10.5 becomes 1050.
                runProperties += " sz=\"" + std::to_string(std::int64_t(std::llround(*font->size * 100))) + "\"";
            }
            if (font->bold) runProperties += " b=\"1\"";
            if (font->italic) runProperties += " i=\"1\"";
            if (font->underline) {
                // Any underline other than double is written as single.
                runProperties += font->underline == razad::Font::Underline::double_ ? " u=\"dbl\"" : " u=\"sng\"";
            }
            // The schema wants the fill before the latin typeface among a run's children, so this
            // order must stay.
            if (font->color) runChildren += solidFillXML(*font->color, resolver);
            if (font->name) runChildren += "<a:latin typeface=\"" + razad::XML::escapeAttribute(*font->name) + "\"/>";
        }
        runProperties += ">" + runChildren + "</a:rPr>";
        body += "<xdr:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\" anchor=\"t\"/><a:lstStyle/>";
        // Each line feed ends a paragraph. "a\n\nb" gives three, the middle one without a run, and
        // an empty text gives one empty paragraph, which meets the schema's demand for at least
        // one in a text body.
        std::string_view rest = *shape.text;
        while (true) {
            const std::size_t feed = rest.find('\n');
            const std::string_view line = rest.substr(0, feed);
            body += "<a:p>" + paragraphProperties;
            if (!line.empty()) body += "<a:r>" + runProperties + "<a:t>" + razad::XML::escape(line) + "</a:t></a:r>";
            body += "</a:p>";
            if (feed == std::string_view::npos) break;
            rest.remove_prefix(feed + 1);
        }
        body += "</xdr:txBody>";
    }
    body += "</xdr:sp>";
    if (exact) return drawingAnchorXML(*exact, body);
    return simpleAnchorXML(shape.anchor(), cx, cy, body);
}

// Anchors are written in list order, which is also the stacking order: later objects lie on top.
// The result is the root element alone, without an XML declaration.
std::string drawingPartXML(const std::vector<std::string>& anchors) {
    std::string out = "<xdr:wsDr" + ns + ">";
    for (const auto& anchor : anchors) out += anchor;
    return out + "</xdr:wsDr>";
}

// Leaves the source text unchanged around the insertion, so objects the model does not know
// survive. Returns no value when the source fails the UTF-8 check or has no root end tag, as with
// an empty self-closing root. The relationship ids in the new anchors must fit the part's existing
// relationships.
std::optional<razad::Bytes> spliceAnchorsIntoDrawing(const std::vector<std::string>& anchors, razad::ByteView source) {
    const std::string_view text = razad::asText(source);
    if (razad::firstInvalidUTF8(source.data(), source.size())) return std::nullopt;
    // The last "</" [A-Za-z0-9_]* ":"? "wsDr" [ \t\r\n]* ">" of the text.
    auto isName = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    // Searches backwards for the last match. Position 0 has to end the loop by itself: at - 1
    // would wrap to the largest size, and rfind would start again from the end without stopping.
    for (std::size_t at = text.rfind("</"); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : text.rfind("</", at - 1)) {
        std::size_t end = at + 2;
        while (end < text.size() && isName(text[end])) ++end;
        std::size_t nameEnd = std::string_view::npos;
        // In "</xdr:wsDr>" the scan stops at the colon and wsDr must follow it; in "</wsDr>" the
        // scan runs through the name, whose last four characters are compared.
        if (end < text.size() && text[end] == ':' && text.substr(end + 1, 4) == "wsDr") nameEnd = end + 5;
        else if (end - (at + 2) >= 4 && text.substr(end - 4, 4) == "wsDr") nameEnd = end;
        if (nameEnd == std::string_view::npos) continue;
        std::size_t close = nameEnd;
        while (close < text.size() && (text[close] == ' ' || text[close] == '\t' || text[close] == '\r' || text[close] == '\n')) ++close;
        // Just white space may stand between the name and ">", so an end tag such as
        // "</xdr:wsDrX>" is passed over.
        if (close >= text.size() || text[close] != '>') continue;
        // The new anchors go after the existing ones and so lie on top of them.
        std::string out(text.substr(0, at));
        for (const auto& anchor : anchors) out += anchor;
        out += text.substr(at);
        return razad::copyBytes(razad::asBytes(out));
    }
    return std::nullopt;
}

namespace {

// The plain markup of a drawing part, one tag or run of text at a time.
class MarkupWalk {
public:
    // Keeps a view of the text, and the names and attributes of its tags are views too, so the
    // text must outlive the walk and everything taken from it.
    explicit MarkupWalk(std::string_view text) : text_(text) {}

    struct Tag {
        std::size_t begin = 0, end = 0;  // the whole tag, "<" through ">"
        std::string_view localName;
        std::string_view attributes;     // the text between the name and the tag's end
        bool closing = false, empty = false;
    };

    // The next element tag, passing over text, comments, processing
    // instructions and CDATA; none at the end, false in `ok` when the markup
    // is cut short.
    std::optional<Tag> next(bool& ok) {
        // Each turn either skips one construct that is not an element, moving past it, or returns
        // a tag.
        for (;;) {
            const std::size_t lt = text_.find('<', at_);
            if (lt == std::string_view::npos) return std::nullopt;
            const std::string_view rest = text_.substr(lt);
            // A construct without its closing mark clears ok and ends the walk. Since a normal end
            // also returns no tag, the caller must check ok after its loop.
            const auto skipTo = [&](std::string_view close) {
                const std::size_t found = text_.find(close, lt);
                if (found == std::string_view::npos) return ok = false, false;
                at_ = found + close.size();
                return true;
            };
            // Comments and CDATA are tested before the general "<!" case because their content may
            // contain ">", which would end them too early.
            if (rest.starts_with("<!--")) {
                if (!skipTo("-->")) return std::nullopt;
                continue;
            }
            if (rest.starts_with("<![CDATA[")) {
                if (!skipTo("]]>")) return std::nullopt;
                continue;
            }
            if (rest.starts_with("<?") || rest.starts_with("<!")) {
                if (!skipTo(">")) return std::nullopt;
                continue;
            }
            Tag tag;
            tag.begin = lt;
            std::size_t i = lt + 1;
            if (i < text_.size() && text_[i] == '/') tag.closing = true, ++i;
            const std::size_t nameFrom = i;
            while (i < text_.size() && !isSpace(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
            std::string_view name = text_.substr(nameFrom, i - nameFrom);
            // Names are compared without their prefix, so "xdr:from" and "from" are the same
            // whatever prefix the part binds.
            if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
            tag.localName = name;
            const std::size_t attributesFrom = i;
            // A ">" within a quoted attribute value does not end the tag, so the open quote
            // character is remembered until its match.
            char quote = 0;
            for (; i < text_.size(); ++i) {
                const char c = text_[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i >= text_.size()) return ok = false, std::nullopt;
            tag.empty = i > attributesFrom && text_[i - 1] == '/';
            // The slash of an empty element is left out: for a tag ending in b="1"/> the attribute
            // text ends at the closing quote.
            tag.attributes = text_.substr(attributesFrom, i - attributesFrom - (tag.empty ? 1 : 0));
            tag.end = i + 1;
            at_ = tag.end;
            return tag;
        }
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The value of an attribute of a tag's attribute text, unescaped only as
// far as a plain token needs.
std::optional<std::string_view> attributeValue(std::string_view attributes, std::string_view name) {
    // A match counts at the start of the text or after white space, and with "=" following.
    // Looking for editAs thus passes over "x:editAs" and "editAsOther" and goes on to the next
    // occurrence.
    for (std::size_t at = 0; (at = attributes.find(name, at)) != std::string_view::npos; at += name.size()) {
        if (at > 0 && !MarkupWalk::isSpace(attributes[at - 1])) continue;
        std::size_t i = at + name.size();
        while (i < attributes.size() && MarkupWalk::isSpace(attributes[i])) ++i;
        if (i >= attributes.size() || attributes[i] != '=') continue;
        ++i;
        while (i < attributes.size() && MarkupWalk::isSpace(attributes[i])) ++i;
        // Either quote character is accepted, and the value must end with the same one; an
        // unquoted or unclosed value gives none.
        if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) return std::nullopt;
        const std::size_t close = attributes.find(attributes[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return attributes.substr(i + 1, close - i - 1);
    }
    return std::nullopt;
}

// One anchor of the part as found: where it stands, what stands around it,
// and where its markers' numbers are.
struct FoundAnchor {
    // A view into the part's text, valid as long as that text is.
    std::string_view kind;  // twoCellAnchor, oneCellAnchor, absoluteAnchor
    // From the "<" of the start tag to just past the ">" of the end tag, so cutting this span
    // removes the whole anchor.
    std::size_t begin = 0, end = 0;
    bool inAlternateContent = false;
    std::optional<std::string> editAs;
    // from then to: col, colOff, row, rowOff, each the span of its text.
    std::array<std::array<std::pair<std::size_t, std::size_t>, 4>, 2> spans{};
    // Tells a field that was not found from one whose span is still the initial zero pair.
    std::array<std::array<bool, 4>, 2> seen{};
};

// Number text may be padded with white space in XML, so " 4 " is read as 4.
std::optional<std::int64_t> plainInteger(std::string_view text) {
    while (!text.empty() && MarkupWalk::isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && MarkupWalk::isSpace(text.back())) text.remove_suffix(1);
    return parseInteger(text);
}

}  // namespace

// Works in two passes. The first walks the markup and records where each anchor and its marker
// numbers stand; the second shifts each anchor and copies the text, replacing just the numbers
// that changed. Nothing is returned from a part that cannot be followed fully, so a caller does
// not get half-shifted markup.
std::optional<razad::Bytes> drawingFollowingLines(razad::ByteView part, const std::vector<razad::LineShift>& shifts) {
    const std::string_view text = razad::asText(part);
    if (razad::firstInvalidUTF8(part.data(), part.size())) return std::nullopt;
    MarkupWalk walk(text);
    // Checks that tags nest properly and tells where the walk stands: the last entry is the parent
    // of the next start tag.
    std::vector<std::string_view> open;  // local names of the open elements
    std::vector<FoundAnchor> anchors;
    std::optional<FoundAnchor> current;
    // A value of -1 means outside any marker or field. The other values are indices into a found
    // anchor's spans, whose fields follow the order of the names below.
    int marker = -1, field = -1;  // within current: from 0 / to 1; col, colOff, row, rowOff
    std::size_t fieldFrom = 0;
    bool ok = true;
    static constexpr std::array<std::string_view, 4> fields{"col", "colOff", "row", "rowOff"};
    while (const auto tag = walk.next(ok)) {
        const std::string_view name = tag->localName;
        if (tag->closing) {
            if (open.empty() || open.back() != name) return std::nullopt;
            open.pop_back();
            // The innermost element is tested first: the end of a field records its span, the end
            // of a marker leaves the marker, and the end of the anchor stores it.
            if (current && field >= 0 && name == fields[std::size_t(field)]) {
                current->spans[std::size_t(marker)][std::size_t(field)] = {fieldFrom, tag->begin};
                current->seen[std::size_t(marker)][std::size_t(field)] = true;
                field = -1;
            } else if (current && marker >= 0 && (name == "from" || name == "to")) {
                marker = -1;
            } else if (current && name == current->kind) {
                current->end = tag->end;
                anchors.push_back(std::move(*current));
                current.reset();
            }
            continue;
        }
        if (!current && (name == "twoCellAnchor" || name == "oneCellAnchor" || name == "absoluteAnchor")) {
            // An anchor without content has no numbers to move and stays as it is; it is not put
            // on the stack because no end tag will take it off.
            if (tag->empty) continue;
            current = FoundAnchor();
            current->kind = name;
            current->begin = tag->begin;
            // At this point the stack holds exactly the anchor's ancestors, so this finds
            // alternate content at any level above it.
            current->inAlternateContent = std::find(open.begin(), open.end(), "AlternateContent") != open.end();
            if (const auto editAs = attributeValue(tag->attributes, "editAs")) current->editAs = std::string(*editAs);
        } else if (current && open.size() >= 1 && open.back() == current->kind && (name == "from" || name == "to")) {
            // Reached only for a direct child of the anchor, so elements named from or to deeper
            // inside the object are not taken for markers.
            marker = name == "from" ? 0 : 1;
        } else if (current && marker >= 0 && open.back() == (marker == 0 ? "from" : "to")) {
            // The number's text begins right after the start tag and ends where the matching end
            // tag begins.
            for (std::size_t f = 0; f < fields.size(); ++f)
                if (name == fields[f]) field = int(f), fieldFrom = tag->end;
        }
        if (!tag->empty) open.push_back(name);
    }
    // Markup that is cut short or leaves elements open is refused before any output is built.
    if (!ok || !open.empty() || current) return std::nullopt;

    std::string out;
    // Everything before this position has been copied, replaced or cut. Each change first appends
    // the untouched text from here to the change, then moves this past it, so changes must come in
    // rising order.
    std::size_t copied = 0;
    for (const FoundAnchor& found : anchors) {
        // An absolute anchor is tied to no cell, so shifting lines does not touch it.
        if (found.kind == "absoluteAnchor") continue;
        const bool two = found.kind == "twoCellAnchor";
        std::array<std::array<std::int64_t, 4>, 2> numbers{};
        // A one-cell anchor has just its "from" marker. All four numbers of each expected marker
        // must be present and readable, or the whole part is given up.
        for (std::size_t m = 0; m < (two ? 2u : 1u); ++m) {
            for (std::size_t f = 0; f < 4; ++f) {
                if (!found.seen[m][f]) return std::nullopt;
                const auto [from, to] = found.spans[m][f];
                const auto number = plainInteger(text.substr(from, to - from));
                if (!number) return std::nullopt;
                numbers[m][f] = *number;
            }
        }
        const auto markerOf = [&](std::size_t m) {
            // The spans follow the file's order col, colOff, row, rowOff, while the constructor
            // takes column, row and then the offsets; hence the indices 0, 2, 1, 3.
            return razad::DrawingAnchor::Marker(numbers[m][0], numbers[m][2], numbers[m][1], numbers[m][3]);
        };
        // The zero size is not written anywhere: of a one-cell anchor only the marker is read back
        // below, and its extent stays as it is in the text.
        std::optional<razad::DrawingAnchor> anchor =
            two ? razad::DrawingAnchor::twoCell(markerOf(0), markerOf(1), found.editAs)
                : razad::DrawingAnchor::oneCell(markerOf(0), 0, 0);
        // Shifts apply in list order, each to the result of the one before. Once an anchor is
        // gone, the remaining shifts are skipped.
        for (const razad::LineShift& shift : shifts) {
            if (anchor) anchor = anchor->shifted(shift);
        }
        // The text ahead of the anchor is copied before its fate is decided, so a lost anchor can
        // be cut by stepping over it.
        out.append(text.substr(copied, found.begin - copied));
        copied = found.begin;
        if (!anchor) {
            // Cut out with the object; within alternate content the other
            // choice would stay, so the drawing is rebuilt instead.
            if (found.inAlternateContent) return std::nullopt;
            // Moving on without appending is what removes the anchor from the output.
            copied = found.end;
            continue;
        }
        std::array<razad::DrawingAnchor::Marker, 2> moved{razad::DrawingAnchor::Marker(0, 0, 0, 0),
                                                         razad::DrawingAnchor::Marker(0, 0, 0, 0)};
        // For a one-cell anchor the second marker keeps its zeros, and the loop below does not
        // read it.
        if (const auto* t = std::get_if<razad::DrawingAnchor::TwoCell>(&anchor->value())) moved = {t->from, t->to};
        else moved[0] = std::get<razad::DrawingAnchor::OneCell>(anchor->value()).from;
        for (std::size_t m = 0; m < (two ? 2u : 1u); ++m) {
            const std::array<std::int64_t, 4> now{moved[m].column, moved[m].columnOffset, moved[m].row,
                                                  moved[m].rowOffset};
            for (std::size_t f = 0; f < 4; ++f) {
                // Unchanged numbers keep their original spelling. If only the row moves from 4 to
                // 6, the text up to the 4 is copied, "6" is added, and copying goes on after the
                // 4.
                if (now[f] == numbers[m][f]) continue;
                const auto [from, to] = found.spans[m][f];
                if (from < copied) return std::nullopt;  // markers out of the schema's order
                out.append(text.substr(copied, from - copied));
                out += std::to_string(now[f]);
                copied = to;
            }
        }
    }
    // The rest after the last change. When no number changed and no anchor was cut, the result
    // equals the source text.
    out.append(text.substr(copied));
    return razad::copyBytes(razad::asBytes(out));
}

// Gives pictures, then charts, then shapes, so shapes lie on top. Pictures and charts take their
// ids from idOf and shapes count up from firstShapeID, so the caller must choose a start that does
// not collide with the others.
std::vector<std::string> drawingAnchorList(const std::vector<PlacedPicture>& pictures,
                                           const std::vector<PlacedChart>& charts,
                                           const std::vector<razad::Shape>& shapes, std::int64_t firstShapeID,
                                           const razad::Sheet& sheet,
                                           const std::function<std::int64_t(const std::string&)>& idOf,
                                           const ColorResolver& resolver) {
    std::vector<std::string> anchors;
    for (const auto& [image, relationshipID] : pictures) {
        const auto [width, height] = anchorCellSize(sheet, image->anchor());
        anchors.push_back(pictureAnchorXML(*image, idOf(relationshipID), relationshipID, width, height));
    }
    for (const auto& [chart, relationshipID] : charts) {
        const auto range = chart->effectiveAnchor();
        // A chart without a place on the sheet is left out, so the list can be shorter than the
        // inputs together.
        if (!range) continue;
        anchors.push_back(chartGraphicFrameXML(range->minRow, range->minColumn, range->maxRow, range->maxColumn,
                                               idOf(relationshipID), relationshipID, chart->drawingAnchor()));
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        // With firstShapeID 10, three shapes get the ids 10, 11 and 12.
        anchors.push_back(shapeAnchorXML(shapes[i], firstShapeID + std::int64_t(i), sheet, resolver));
    }
    return anchors;
}

// Drops the first three characters and reads the rest as a number: "rId7" gives 8, or 1007 for an
// extended part. An id of three characters or fewer, or without a readable number, counts as 0 and
// gives 1 or 1000, so several such ids would share one value.
std::int64_t drawingObjectID(std::string_view relationshipID, bool extendedPart) {
    std::int64_t number = 0;
    if (relationshipID.size() > 3) number = parseInteger(relationshipID.substr(3)).value_or(0);
    return number + (extendedPart ? 1000 : 1);
}

// Uses the same geometry test as shapeAnchorXML, so the two must change together or the warning
// will not match what was written.
std::optional<razad::ConversionWarning> shapeGeometryWarning(const razad::Shape& shape, const std::string& sheet) {
    if (razad::Shape::isKnownGeometry(shape.geometry.rawValue())) return std::nullopt;
    return razad::ConversionWarning{razad::ConversionWarning::Kind::degraded, razad::ConversionWarning::Subject::objects,
                                    sheet, std::nullopt,
                                    "a shape of geometry " + shape.geometry.rawValue() +
                                        " was written as a rectangle: the name is not one of OOXML's preset geometries",
                                    std::nullopt};
}

// The kind is dropped because the objects are missing altogether, while shapeGeometryWarning says
// degraded for a shape that is still written. The count covers images and charts together.
razad::ConversionWarning unextendedDrawingWarning(std::size_t objects, const std::string& sheet) {
    return {razad::ConversionWarning::Kind::dropped, razad::ConversionWarning::Subject::objects, sheet, std::nullopt,
            std::to_string(objects) +
                " image(s)/chart(s) not written: the sheet's existing drawing part could not be extended",
            std::nullopt};
}

// The two warnings are independent, so the result holds none, one or both: the first for objects
// lost outright, the second for objects kept in simpler form.
std::vector<razad::ConversionWarning> rebuiltDrawingWarnings(const std::string& sheet,
                                                             const std::vector<std::string>& unmodelled,
                                                             const std::optional<razad::DrawingInfo>& source) {
    using W = razad::ConversionWarning;
    std::vector<W> warnings;
    if (!unmodelled.empty()) {
        std::string joined;
        // The separator is added once something is already there, so "a" and "b" become "a, b".
        for (const auto& description : unmodelled) joined += (joined.empty() ? "" : ", ") + description;
        warnings.push_back({W::Kind::dropped, W::Subject::objects, sheet, std::nullopt,
                            std::to_string(unmodelled.size()) +
                                " object(s) of the sheet's drawing the model could not read (" + joined +
                                ") dropped: the drawing was rebuilt because a picture, chart or shape was changed or "
                                "removed",
                            W::Context{W::Code::drawingRebuilt(), std::nullopt, std::nullopt, std::nullopt}});
    }
    // Without information on the source drawing there is nothing to compare, and no warning of
    // simplification is given.
    if (source && source->hasUnmodelledProperties()) {
        warnings.push_back({W::Kind::degraded, W::Subject::objects, sheet, std::nullopt,
                            "source drawing properties (transforms, text formatting, geometry or effects) are "
                            "simplified: the drawing was rebuilt from the editable model",
                            W::Context{W::Code::drawingSimplified(), std::nullopt, std::nullopt, std::nullopt}});
    }
    return warnings;
}

}  // namespace sheetxlsx
