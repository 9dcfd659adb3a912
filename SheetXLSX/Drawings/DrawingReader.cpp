/*
 * Reads a drawing part into the pictures, charts and shapes of a sheet and describes in words
 * whatever the model has no place for. DrawingParser first reduces the XML to a list of anchors,
 * each with a position and one kind, while passing the same events to the inspection collector.
 * importDrawing then resolves relationship ids to archive parts, loads them and gives each object
 * two positions: an editable one in cells or points and, where the file supplied enough, the exact
 * one. The parser must finish first, since resolving works on its completed list. The helpers in
 * between convert EMU, pixels, points and cell markers.
 */
#include "SheetXLSX/Drawings/DrawingReader.h"

#include "SheetXLSX/Reading/PartPaths.h"

#include "SheetXLSX/Drawings/ChartReader.h"
#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/Features/Units.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"

#include <cmath>
#include <limits>

#include <set>
#include <utility>

namespace sheetxlsx {
namespace {

using razad::SheetImage;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A relationship attribute: "r:" + name, else any prefix.
std::optional<std::string_view> relationshipAttribute(const razad::XMLAttributes& attributes, std::string_view name) {
    // The usual prefix is tried first. The fallback accepts any other prefix that ends in the same
    // name, but not a name without a prefix.
    const std::string qualified = "r:" + std::string(name);
    if (auto value = attributes.get(qualified)) return value;
    const std::string suffix = ":" + std::string(name);
    for (const auto& [key, value] : attributes) {
        if (endsWith(key, suffix)) return value;
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The row and column limits of an XLSX sheet, used both for clamping and as the end of the walks
// over sizes.
constexpr std::int64_t lastRow = 1'048'576;
constexpr std::int64_t lastColumn = 16'384;

// Markers count from zero and cell references from one: row 4 becomes 5, a negative row becomes 1,
// and a row past the end becomes the last one.
razad::CellRef clampedStart(const ParsedDrawingAnchor& anchor) {
    return {std::min(std::max(anchor.from.row, std::int64_t(0)), lastRow - 1) + 1,
            std::min(std::max(anchor.from.column, std::int64_t(0)), lastColumn - 1) + 1};
}

razad::CellRange spanRange(const ParsedDrawingAnchor& anchor) {
    const razad::CellRef start = clampedStart(anchor);
    // The end marker names the cell whose near edge is the boundary, so its zero-based index
    // equals the one-based number of the last cell covered. With to.row 9 and offset 0 the range
    // ends at row 9. With an offset above 0 it reaches into the next cell and ends at row 10.
    std::int64_t endRow = std::min(std::max(anchor.to.row, std::int64_t(0)), lastRow);
    if (anchor.to.rowOffset > 0 && anchor.to.row < lastRow) ++endRow;
    std::int64_t endColumn = std::min(std::max(anchor.to.column, std::int64_t(0)), lastColumn);
    if (anchor.to.columnOffset > 0 && anchor.to.column < lastColumn) ++endColumn;
    // An end lying before the start is raised to it, so the range covers at least one cell.
    return razad::CellRange{start.row, start.column, std::max(start.row, endRow), std::max(start.column, endColumn),
                            std::nullopt};
}

// Round half to even, not positive gives 0, saturating.
std::int64_t pixelsFromEMU(std::int64_t emu) {
    // There are 9525 EMU to a pixel at 96 dpi, so 952500 gives 100 pixels.
    const double pixels = std::nearbyint(double(emu) / 9525);
    if (!(pixels > 0)) return 0;
    if (pixels >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(pixels);
}

std::int64_t columnEMU(const razad::Sheet& sheet, std::int64_t column) {
    const razad::ColumnDimension* found = sheet.columnDimensions().find(column);
    // A column without a stored width takes the default one. If the conversion to EMU gives no
    // value, the size counts as 0 and the walks pass over the column.
    const double width = found && found->width ? *found->width : razad::CellPixels::defaultColumnWidth;
    return std::max<std::int64_t>(0, razad::Units::emuFromPixels(razad::CellPixels::columnWidthPixels(width)).value_or(0));
}

std::int64_t rowEMU(const razad::Sheet& sheet, std::int64_t row) {
    const auto& rows = sheet.rowDimensions();
    const auto found = rows.find(row);
    const double height =
        found != rows.end() && found->second.height ? *found->second.height : razad::CellPixels::defaultRowHeight;
    return std::max<std::int64_t>(0, razad::Units::emuFromPixels(razad::CellPixels::rowHeightPixels(height)).value_or(0));
}

// The last column (row) an extent starting at `start` reaches.
template <typename Size>
std::int64_t walkEnd(std::int64_t start, std::int64_t extent, std::int64_t limit, Size size) {
    // Consumes the extent cell by cell. With cells of 64, a start of 2 and an extent of 150, 86
    // remains after cell 2 and 22 after cell 3, so the answer is 4. An extent of exactly 128 ends
    // at 3, as touching the far edge does not enter the next cell.
    if (extent <= 0) return start;
    std::int64_t remaining = extent;
    for (std::int64_t index = start; index <= limit - 1; ++index) {
        const std::int64_t length = size(index);
        if (length >= remaining) return index;
        remaining -= length;
    }
    return limit;
}

// The column (row) whose far edge lies beyond `offset`.
template <typename Size>
std::int64_t containing(std::int64_t offset, std::int64_t limit, Size size) {
    // An offset exactly on an edge belongs to the following cell: with cells of 64, offset 63
    // gives 1 and offset 64 gives 2. Negative offsets give the first cell and those past the sheet
    // the last.
    if (offset < 0) return 1;
    std::int64_t edge = 0;
    for (std::int64_t index = 1; index <= limit - 1; ++index) {
        edge += size(index);
        if (edge > offset) return index;
    }
    return limit;
}

// Charts are held by cell range, so the one-cell and absolute forms must be measured against the
// sheet's own column widths and row heights.
razad::CellRange chartRange(const ParsedDrawingAnchor& anchor, const razad::Sheet& sheet) {
    if (anchor.form == ParsedDrawingAnchor::Form::twoCell) return spanRange(anchor);
    auto columnSize = [&](std::int64_t c) { return columnEMU(sheet, c); };
    auto rowSize = [&](std::int64_t r) { return rowEMU(sheet, r); };
    razad::CellRef start = clampedStart(anchor);
    if (anchor.form == ParsedDrawingAnchor::Form::absolute && anchor.pos) {
        // pos is stored as x then y while a cell reference takes the row first, hence the swapped
        // order.
        start = {containing(anchor.pos->second, lastRow, rowSize), containing(anchor.pos->first, lastColumn, columnSize)};
    }
    // A missing ext becomes zero, for which walkEnd returns the start, so the chart covers a
    // single cell.
    const auto [cx, cy] = anchor.ext.value_or(std::pair<std::int64_t, std::int64_t>{0, 0});
    const std::int64_t endColumn = walkEnd(start.column, cx, lastColumn, columnSize);
    const std::int64_t endRow = walkEnd(start.row, cy, lastRow, rowSize);
    return razad::CellRange{std::min(start.row, endRow), std::min(start.column, endColumn), std::max(start.row, endRow),
                            std::max(start.column, endColumn), std::nullopt};
}

// The rectangle of an absolute anchor in points; `size` stands in for a missing ext.
razad::CanvasRect absoluteRect(const ParsedDrawingAnchor& anchor, std::pair<double, double> size) {
    razad::CanvasRect rect;
    // A point is 12700 EMU, so 914400 gives 72 points, one inch.
    if (anchor.pos) rect.origin = {double(anchor.pos->first) / 12700, double(anchor.pos->second) / 12700};
    if (anchor.ext) size = {double(anchor.ext->first) / 12700, double(anchor.ext->second) / 12700};
    rect.width = size.first;
    rect.height = size.second;
    return rect;
}

SheetImage::Anchor pictureAnchor(const ParsedDrawingAnchor& anchor, const SheetImage& image) {
    switch (anchor.form) {
    case ParsedDrawingAnchor::Form::oneCell: {
        if (!anchor.ext) return SheetImage::Anchor::cell(clampedStart(anchor), SheetImage::Sizing::original());
        const std::int64_t width = pixelsFromEMU(anchor.ext->first), height = pixelsFromEMU(anchor.ext->second);
        // A size that matches the image's own pixels is recorded as original rather than as a
        // scale. A missing ext is treated likewise.
        if (width == image.pixelWidth() && height == image.pixelHeight()) {
            return SheetImage::Anchor::cell(clampedStart(anchor), SheetImage::Sizing::original());
        }
        return SheetImage::Anchor::cell(clampedStart(anchor), SheetImage::Sizing::scaled(width, height));
    }
    case ParsedDrawingAnchor::Form::twoCell: return SheetImage::Anchor::span(spanRange(anchor));
    case ParsedDrawingAnchor::Form::absolute: break;
    }
    // Without an ext the picture's natural size is used, turned from pixels at 96 dpi into points:
    // 96 pixels give 72.
    return SheetImage::Anchor::absolute(absoluteRect(
        anchor, {double(image.pixelWidth()) * 72 / 96, double(image.pixelHeight()) * 72 / 96}));
}

SheetImage::Anchor shapeAnchor(const ParsedDrawingAnchor& anchor) {
    switch (anchor.form) {
    case ParsedDrawingAnchor::Form::oneCell:
        // A shape has no natural size to fall back on, so a missing ext means fitting the cell.
        if (!anchor.ext) return SheetImage::Anchor::cell(clampedStart(anchor), SheetImage::Sizing::fitCell());
        return SheetImage::Anchor::cell(
            clampedStart(anchor),
            SheetImage::Sizing::scaled(pixelsFromEMU(anchor.ext->first), pixelsFromEMU(anchor.ext->second)));
    case ParsedDrawingAnchor::Form::twoCell: return SheetImage::Anchor::span(spanRange(anchor));
    case ParsedDrawingAnchor::Form::absolute: break;
    }
    return SheetImage::Anchor::absolute(absoluteRect(anchor, {0, 0}));
}

}  // namespace

// Gives the position as stored, without clamping or rounding. None is returned when a one-cell
// anchor lacks its ext or an absolute one lacks pos or ext, and callers then have just the
// approximate anchor.
std::optional<razad::DrawingAnchor> ParsedDrawingAnchor::exactAnchor() const {
    auto marker = [](const Marker& m) { return razad::DrawingAnchor::Marker(m.column, m.row, m.columnOffset, m.rowOffset); };
    switch (form) {
    case Form::oneCell:
        if (!ext) return std::nullopt;
        return razad::DrawingAnchor::oneCell(marker(from), ext->first, ext->second);
    case Form::twoCell: return razad::DrawingAnchor::twoCell(marker(from), marker(to), editAs);
    case Form::absolute:
        if (!pos || !ext) return std::nullopt;
        return razad::DrawingAnchor::absolute(pos->first, pos->second, ext->first, ext->second);
    }
    return std::nullopt;
}

void DrawingParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    // Past the limit an anchor costs its count: its events are not read.
    if (anchorsRefused > 0 && driver && !current_ && !shape_ && groupDepth_ == 0 &&
        (name == "oneCellAnchor" || name == "twoCellAnchor" || name == "absoluteAnchor")) {
        // Once one anchor has been refused, the later ones are counted here and skipped whole.
        // passingOver_ marks the fragment this capture will deliver, so that capturedFragment does
        // not hand it to the collector. The test for a driver is needed because skipping relies on
        // it.
        ++anchorsRefused;
        passingOver_ = true;
        captureElement(false);
        return;
    }
    const std::string_view qualified = driver ? driver->currentQualifiedName() : name;
    // The collector receives the event before any early return below. Its stacks need a start for
    // each end, including inside shapes and groups that this parser does not look into.
    const bool counts = info.startElement(
        name, attributes, qualified, [this] { captureElement(true); },
        [this] { fail(razad::SheetError::unsupportedFeature(std::string(drawingNestingLimitMessage))); });
    if (shape_) {
        // Elements that do not count still deepen the shape, since their end tags also lower the
        // depth. The shape builder itself sees just those that count.
        ++shapeDepth_;
        if (counts) shape_->startElement(name, attributes);
        return;
    }
    // Inside a group only the depth is tracked, so member shapes do not become objects of the
    // anchor. The collector still records them as children.
    if (groupDepth_ >= 1) {
        ++groupDepth_;
        return;
    }
    if (!counts) return;
    using Kind = ParsedDrawingAnchor::Kind;
    // The first object in an anchor decides its kind, and later ones do not replace it.
    auto openKindIsNone = [&] { return current_ && current_->kind == Kind::none; };
    if (name == "oneCellAnchor" || name == "twoCellAnchor" || name == "absoluteAnchor") {
        ParsedDrawingAnchor anchor;
        anchor.form = name == "oneCellAnchor"   ? ParsedDrawingAnchor::Form::oneCell
                      : name == "twoCellAnchor" ? ParsedDrawingAnchor::Form::twoCell
                                                : ParsedDrawingAnchor::Form::absolute;
        if (name == "twoCellAnchor") {
            if (auto editAs = attributes.get("editAs")) anchor.editAs = std::string(*editAs);
        }
        current_ = std::move(anchor);
    } else if (name == "from" || name == "to") {
        corner_ = std::string(name);
    } else if (name == "col" || name == "colOff" || name == "row" || name == "rowOff") {
        if (corner_) {
            field_ = std::string(name);
            buffer_.clear();
        }
    } else if (name == "ext") {
        // ext also names the size in an object's own xfrm. The two guards make sure that just the
        // anchor's direct ext sets its size, and both numbers must parse.
        if (current_ && !inGraphicFrame_ && objectDepth_ == 0) {
            const auto cx = parseInteger(attributes.get("cx")), cy = parseInteger(attributes.get("cy"));
            if (cx && cy) current_->ext = std::pair(*cx, *cy);
        }
    } else if (name == "pos") {
        const auto x = parseInteger(attributes.get("x")), y = parseInteger(attributes.get("y"));
        if (objectDepth_ == 0 && x && y && current_) current_->pos = std::pair(*x, *y);
    } else if (name == "pic") {
        ++objectDepth_;
        if (openKindIsNone()) {
            // A picture starts out as other and is promoted when a blip with an embed id turns up.
            // If none does, the end of the anchor describes it as a pic without a blip.
            current_->kind = Kind::other;
            current_->description = "pic";
        }
    } else if (name == "blip") {
        const auto id = relationshipAttribute(attributes, "embed");
        if (id && current_ && current_->kind == Kind::other && current_->description == "pic") {
            current_->kind = Kind::picture;
            current_->relationshipID = std::string(*id);
        }
    } else if (name == "graphicFrame") {
        inGraphicFrame_ = true;
        graphicKind_.reset();
        ++objectDepth_;
    } else if (name == "graphicData") {
        const auto uri = attributes.get("uri");
        if (!inGraphicFrame_ || !uri) return;
        // For a chart the kind stays empty so that the chart element can claim the anchor. Other
        // frames get a description from the uri: one ending in "/slicer" becomes "graphicFrame
        // (slicer)".
        if (endsWith(*uri, "/diagram")) graphicKind_ = "SmartArt";
        else if (endsWith(*uri, "/chart")) graphicKind_.reset();
        else if (uri->find("ole") != std::string_view::npos || uri->find("legacy") != std::string_view::npos) {
            graphicKind_ = "an embedded object";
        } else {
            const std::size_t slash = uri->rfind('/');
            graphicKind_ = "graphicFrame (" + std::string(slash == std::string_view::npos ? *uri : uri->substr(slash + 1)) + ")";
        }
    } else if (name == "chart") {
        if (!inGraphicFrame_) return;
        const auto id = relationshipAttribute(attributes, "id");
        if (id && openKindIsNone()) {
            current_->kind = Kind::chart;
            current_->relationshipID = std::string(*id);
        }
    } else if (name == "sp" || name == "cxnSp") {
        if (openKindIsNone()) {
            // From here until the matching end tag, events go to the shape builder. The depth
            // starts at 1 for this element, whose own start is not forwarded.
            shape_.emplace();
            shapeDepth_ = 1;
        }
    } else if (name == "grpSp") {
        if (openKindIsNone()) {
            current_->kind = Kind::other;
            current_->description = "a group of shapes";
        }
        // Set even when the anchor already has an object, so that the group's content is passed
        // over in that case too.
        groupDepth_ = 1;
    } else if (name == "contentPart" || name == "AlternateContent") {
        if (openKindIsNone()) {
            current_->kind = Kind::other;
            current_->description = name == "AlternateContent" ? "an object in AlternateContent" : "contentPart";
        }
    }
}

void DrawingParser::characters(std::string_view text) {
    info.characters(text);
    if (!info.innermostCounts()) return;
    if (shape_) shape_->characters(text);
    else if (field_) buffer_ += text;
}

void DrawingParser::endElement(std::string_view name) {
    // The collector closes its element first and reports whether that element counted, which
    // mirrors the order in startElement.
    const bool counted = info.endElement();
    if (shape_) {
        if (counted) shape_->endElement(name);
        // Zero means the end tag of the shape itself. Only then is the shape built and stored in
        // the anchor.
        if (--shapeDepth_ == 0) {
            if (current_) {
                current_->kind = ParsedDrawingAnchor::Kind::shape;
                current_->shape = shape_->build();
            }
            shape_.reset();
        }
        return;
    }
    if (groupDepth_ >= 1) {
        --groupDepth_;
        return;
    }
    if (!counted) return;
    using Kind = ParsedDrawingAnchor::Kind;
    if (name == "oneCellAnchor" || name == "twoCellAnchor" || name == "absoluteAnchor") {
        if (current_) {
            if (current_->kind == Kind::other && current_->description == "pic") current_->description = "pic without a blip";
            if (inGraphicFrame_ && current_->kind == Kind::none) {
                current_->kind = Kind::other;
                current_->description = graphicKind_.value_or("graphicFrame");
            }
            // admit is asked once for each anchor that has been read completely, and its absence
            // means no limit. A refusal also removes the objects the collector gathered for this
            // anchor, keeping both lists in step, and makes startElement pass over later anchors.
            if (!admit || admit()) {
                info.anchorEnded(current_->exactAnchor());
                anchors.push_back(std::move(*current_));
            } else {
                info.anchorDropped();
                ++anchorsRefused;
            }
        }
        current_.reset();
        inGraphicFrame_ = false;
        objectDepth_ = 0;
    } else if (name == "from" || name == "to") {
        corner_.reset();
    } else if (name == "col" || name == "colOff" || name == "row" || name == "rowOff") {
        if (corner_ && field_ && *field_ == name) {
            // A value that does not parse leaves the marker field as it was. Surrounding white
            // space is tolerated.
            const auto value = parseInteger(trimmed(buffer_));
            if (value && current_) {
                auto& marker = *corner_ == "from" ? current_->from : current_->to;
                if (name == "col") marker.column = *value;
                else if (name == "colOff") marker.columnOffset = *value;
                else if (name == "row") marker.row = *value;
                else marker.rowOffset = *value;
            }
        }
        field_.reset();
    } else if (name == "graphicFrame") {
        // By now a chart has set its own kind, so this describes the frames that hold something
        // else.
        if (current_ && current_->kind == Kind::none && graphicKind_) {
            current_->kind = Kind::other;
            current_->description = *graphicKind_;
        }
        inGraphicFrame_ = false;
        objectDepth_ = std::max<std::int64_t>(objectDepth_ - 1, 0);
    } else if (name == "pic") {
        objectDepth_ = std::max<std::int64_t>(objectDepth_ - 1, 0);
    }
}

void DrawingParser::capturedFragment(std::string_view, std::string_view xml) {
    // Reads and clears the flag in one step: it covers one skipped anchor, and the next fragment
    // goes to the collector again.
    if (std::exchange(passingOver_, false)) return;
    info.capturedFragment(xml);
}

DrawingContents importDrawing(razad::ByteView data, const std::string& drawingPath,
                              const std::vector<razad::Relationship>& relationships, const razad::Sheet& sheet,
                              const razad::ZipArchive& archive) {
    return importDrawing(feedOf(data, drawingPath), drawingPath, relationships, sheet, archive);
}

// Anchors are handled in document order, and an object that cannot be loaded adds a line to
// unmodelled while the rest go on. share may supply a common store of parts and a limit on
// anchors.
DrawingContents importDrawing(const PartFeed& data, const std::string& drawingPath,
                              const std::vector<razad::Relationship>& relationships, const razad::Sheet& sheet,
                              const razad::ZipArchive& archive, const DrawingReadShare& share) {
    DrawingParser parser;
    parser.admit = share.admit;
    data(parser);
    DrawingContents contents;
    contents.info.part = drawingPath;
    contents.info.objects = std::move(parser.info.objects);
    contents.anchorsRefused = parser.anchorsRefused;
    std::optional<SharedParts> ownParts;
    // Without a shared store a local one reads from the archive. It is declared outside the
    // condition so that the reference below stays valid for the whole call.
    if (!share.parts) ownParts.emplace([&](const std::string& name) { return archive.extract(name); });
    const SharedParts& parts = share.parts ? *share.parts : *ownParts;
    const std::size_t slash = drawingPath.rfind('/');
    // Relationship targets are resolved against the folder of the drawing part:
    // "xl/drawings/drawing1.xml" gives "xl/drawings".
    const std::string folder = slash == std::string::npos ? std::string() : drawingPath.substr(0, slash);
    auto resolve = [&](const std::string& id) -> std::optional<std::string> {
        for (const auto& relationship : relationships) {
            if (relationship.id != id) continue;
            std::string path = resolvePartPath(relationship.target, folder);
            // The first relationship with the id decides. If its target is not in the archive, the
            // result is none, just as for an unknown id.
            if (!archive.entry(path)) return std::nullopt;
            return path;
        }
        return std::nullopt;
    };
    // A chart part is one chart: anchors that repeat it would each read it again.
    std::set<std::string> chartsRead;
    std::set<std::string> picturesNamed;
    for (const auto& anchor : parser.anchors) {
        using Kind = ParsedDrawingAnchor::Kind;
        switch (anchor.kind) {
        case Kind::picture: {
            const auto path = resolve(anchor.relationshipID);
            if (!path) {
                contents.unmodelled.push_back("picture " + anchor.relationshipID + " without a media part");
                break;
            }
            std::shared_ptr<const razad::Bytes> bytes = parts.bytes(*path);
            // Several anchors may show one media file. Each gives its own image, but the path is
            // listed once, and it is listed even if the format is then refused.
            if (picturesNamed.insert(*path).second) contents.referencedParts.push_back(*path);
            try {
                SheetImage image(std::move(bytes));
                // The image must exist before its anchor, as pictureAnchor compares the stored
                // size with the image's pixels.
                image.setAnchor(pictureAnchor(anchor, image));
                image.setDrawingAnchor(anchor.exactAnchor());
                contents.images.push_back(std::move(image));
            } catch (const razad::SheetError&) {
                const std::string file = path->substr(path->rfind('/') + 1);
                const std::size_t dot = file.rfind('.');
                contents.unmodelled.push_back("picture in a format the model cannot hold (" +
                                              (dot == std::string::npos ? std::string() : file.substr(dot + 1)) + ")");
            }
            break;
        }
        case Kind::chart: {
            const auto path = resolve(anchor.relationshipID);
            if (!path) {
                contents.unmodelled.push_back("chart " + anchor.relationshipID + " without a chart part");
                break;
            }
            // A failed insert means the part was met before, so the repeated anchor is reported
            // and not read a second time.
            if (!chartsRead.insert(*path).second) {
                contents.unmodelled.push_back("another anchor of the chart part " + *path);
                break;
            }
            const razad::Bytes bytes = archive.extract(*path);
            contents.referencedParts.push_back(*path);
            ChartPartParser chartParser;
            std::optional<razad::Chart> chart;
            try {
                razad::SAXDriver::parse(bytes, *path, chartParser);
                chart = chartParser.result();
            } catch (const razad::SheetError&) {
            }
            if (!chart) {
                contents.unmodelled.push_back("chart part " + *path + " could not be read");
                break;
            }
            chart->setAnchor(chartRange(anchor, sheet));
            chart->setDrawingAnchor(anchor.exactAnchor());
            contents.charts.push_back(std::move(*chart));
            break;
        }
        case Kind::shape: {
            // The shape is present here because endElement sets this kind and the shape together.
            razad::Shape shape = *anchor.shape;
            shape.setAnchor(shapeAnchor(anchor));
            shape.setDrawingAnchor(anchor.exactAnchor());
            contents.shapes.push_back(std::move(shape));
            break;
        }
        case Kind::other: contents.unmodelled.push_back(anchor.description); break;
        case Kind::none: contents.unmodelled.push_back("empty anchor"); break;
        }
    }
    return contents;
}

// Used when the drawing as a whole fails. It names the part and states that its content is
// preserved, so the loss concerns editing and not the stored bytes.
razad::ConversionWarning unreadableDrawingWarning(const std::string& sheetName, const std::string& drawingPath) {
    return {razad::ConversionWarning::Kind::degraded, razad::ConversionWarning::Subject::objects, sheetName,
            std::nullopt,
            "the sheet's drawing could not be read (" + drawingPath + "); its pictures and charts are carried as bytes only",
            razad::ConversionWarning::Context{razad::ConversionWarning::Code::drawingUnreadable(), drawingPath,
                                              std::nullopt, razad::ConversionWarning::Preservation::preserved}};
}

std::optional<razad::ConversionWarning> unmodelledDrawingWarning(const std::string& sheetName,
                                                                 const std::string& drawingPath,
                                                                 const std::vector<std::string>& unmodelled) {
    // Nothing unmodelled means no warning. Otherwise one warning covers the whole drawing, with
    // the number of descriptions and their texts joined by commas.
    if (unmodelled.empty()) return std::nullopt;
    std::string joined;
    for (const auto& description : unmodelled) joined += (joined.empty() ? "" : ", ") + description;
    return razad::ConversionWarning{
        razad::ConversionWarning::Kind::degraded, razad::ConversionWarning::Subject::objects, sheetName, std::nullopt,
        std::to_string(unmodelled.size()) + " object(s) of the sheet's drawing the model could not read (" + joined +
            ") are kept as they were while the drawing is not changed",
        razad::ConversionWarning::Context{razad::ConversionWarning::Code::drawingUnmodelled(), drawingPath,
                                          std::nullopt, razad::ConversionWarning::Preservation::preserved}};
}

}  // namespace sheetxlsx
