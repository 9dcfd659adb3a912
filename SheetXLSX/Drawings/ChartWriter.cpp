/*
 * Builds chart XML by string concatenation, from the whole part down to single series, plus the
 * frame that places a chart in a drawing. chartPartXML wraps chartGroupXML, which calls
 * chartSeriesXML for each series, and references pass through qualifiedChartReference on their way
 * into a formula. No state is kept between calls, but the axis ids written by the group and by the
 * part must agree. chartRejection tells a caller beforehand which charts would give an empty group
 * or one without data.
 */
#include "SheetXLSX/Drawings/ChartWriter.h"

#include "SheetXLSX/Drawings/DrawingWriter.h"

#include "RazadUved/Sheet/ReferenceText.h"
#include "RazadUved/XML/XMLEscape.h"

namespace sheetxlsx {
namespace {

std::string val(std::string_view element, std::string_view value) {
    return "<" + std::string(element) + " val=\"" + std::string(value) + "\"/>";
}

// Escaping comes after qualification, so a sheet name containing an ampersand is escaped together
// with the reference.
std::string formula(std::string_view reference, std::string_view sheetName) {
    return "<c:f>" + razad::XML::escape(qualifiedChartReference(reference, sheetName)) + "</c:f>";
}

}  // namespace

std::string qualifiedChartReference(std::string_view reference, std::string_view sheetName) {
    // A '!' anywhere counts as an existing sheet name, so such a reference keeps its own sheet and
    // its relative or absolute form.
    if (reference.find('!') != std::string_view::npos) return std::string(reference);
    std::string part(reference);
    // On a sheet named Data, "B2:B9" becomes "Data!$B$2:$B$9". Text that does not parse as a range
    // stays as written and just gains the sheet prefix.
    if (const auto range = razad::CellRange::fromA1(reference)) {
        part = "$" + razad::columnLetters(range->minColumn) + "$" + std::to_string(range->minRow) + ":$" +
               razad::columnLetters(range->maxColumn) + "$" + std::to_string(range->maxRow);
    }
    return razad::referenceSheetName(sheetName) + "!" + part;
}

std::string chartSeriesXML(const razad::Chart::Series& series, std::int64_t index, const razad::Chart::Kind& kind,
                           std::string_view sheetName) {
    const bool line = kind == razad::Chart::Kind::line();
    // The zero-based position serves as both identity and drawing order, so series need distinct
    // indexes within one chart.
    std::string out = "<c:ser>" + val("c:idx", std::to_string(index)) + val("c:order", std::to_string(index));
    // A name reference wins over a literal name. With neither, c:tx is left out.
    if (series.nameReference) {
        out += "<c:tx><c:strRef>" + formula(*series.nameReference, sheetName) + "</c:strRef></c:tx>";
    } else if (series.name) {
        out += "<c:tx><c:v>" + razad::XML::escape(*series.name) + "</c:v></c:tx>";
    }
    // The chart schema fixes the order of children: marker before cat and val, smooth after them.
    // Moving these appends would make the part invalid.
    if (line) out += "<c:marker>" + val("c:symbol", "none") + "</c:marker>";
    if (series.categories) out += "<c:cat><c:strRef>" + formula(*series.categories, sheetName) + "</c:strRef></c:cat>";
    out += "<c:val><c:numRef>" + formula(series.values, sheetName) + "</c:numRef></c:val>";
    if (line) out += val("c:smooth", "0");
    return out + "</c:ser>";
}

std::string chartGroupXML(const razad::Chart& chart, std::string_view sheetName) {
    using Kind = razad::Chart::Kind;
    std::string series;
    for (std::size_t i = 0; i < chart.series.size(); ++i) {
        series += chartSeriesXML(chart.series[i], std::int64_t(i), chart.kind, sheetName);
    }
    // These ids tie the group to the catAx (1) and valAx (2) elements that chartPartXML writes.
    // Change them in both places together.
    const std::string axes = val("c:axId", "1") + val("c:axId", "2");
    if (chart.kind == Kind::column() || chart.kind == Kind::bar()) {
        return "<c:barChart>" + val("c:barDir", chart.kind == Kind::bar() ? "bar" : "col") +
               val("c:grouping", "clustered") + val("c:varyColors", "0") + series + axes + "</c:barChart>";
    }
    if (chart.kind == Kind::line()) {
        return "<c:lineChart>" + val("c:grouping", "standard") + val("c:varyColors", "0") + series +
               val("c:marker", "1") + axes + "</c:lineChart>";
    }
    // A pie has no axes, so the ids are omitted here and chartPartXML skips the axis elements for
    // the same kind.
    if (chart.kind == Kind::pie()) {
        return "<c:pieChart>" + val("c:varyColors", "1") + series + val("c:firstSliceAng", "0") + "</c:pieChart>";
    }
    return {};
}

std::string chartPartXML(const razad::Chart& chart, std::string_view sheetName) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:chartSpace xmlns:c=\"";
    out += chartNamespace;
    out += "\" xmlns:a=\"";
    out += drawingMainNamespace;
    out += "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart>";
    if (chart.title) {
        out += "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>" + razad::XML::escape(*chart.title) +
               "</a:t></a:r></a:p></c:rich></c:tx>" + val("c:overlay", "0") + "</c:title>" +
               val("c:autoTitleDeleted", "0");
    }
    out += "<c:plotArea><c:layout/>" + chartGroupXML(chart, sheetName);
    if (chart.kind != razad::Chart::Kind::pie()) {
        // A bar chart lies on its side: its categories run along the left and its values along the
        // bottom, the reverse of columns and lines.
        const bool bar = chart.kind == razad::Chart::Kind::bar();
        const std::string scaling = "<c:scaling>" + val("c:orientation", "minMax") + "</c:scaling>" + val("c:delete", "0");
        // Each axis names the other in crossAx, 1 crossing 2 and 2 crossing 1.
        out += "<c:catAx>" + val("c:axId", "1") + scaling + val("c:axPos", bar ? "l" : "b") + val("c:crossAx", "2") +
               "</c:catAx><c:valAx>" + val("c:axId", "2") + scaling + val("c:axPos", bar ? "b" : "l") +
               val("c:crossAx", "1") + "</c:valAx>";
    }
    out += "</c:plotArea>";
    if (chart.legend) out += "<c:legend>" + val("c:legendPos", "r") + val("c:overlay", "0") + "</c:legend>";
    return out + val("c:plotVisOnly", "1") + "</c:chart></c:chartSpace>";
}

std::string chartGraphicFrameXML(std::int64_t minRow, std::int64_t minColumn, std::int64_t maxRow,
                                 std::int64_t maxColumn, std::int64_t id, std::string_view relationshipID,
                                 const std::optional<razad::DrawingAnchor>& anchor) {
    const std::string idText = std::to_string(id);
    // The frame's own offset and size are zero because the anchor wrapped around it carries the
    // position.
    std::string body = "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + idText +
                       "\" name=\"Chart " + idText +
                       "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/>"
                       "<a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" +
                       std::string(chartNamespace) + "\"><c:chart xmlns:c=\"" + std::string(chartNamespace) +
                       "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"";
    body += relationshipID;
    body += "\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
    // An exact anchor makes the four cell bounds irrelevant; they are used when none is given.
    if (anchor) return drawingAnchorXML(*anchor, body);
    return simpleAnchorXML(
        razad::SheetImage::Anchor::span(razad::CellRange{minRow, minColumn, maxRow, maxColumn, std::nullopt}), 0, 0,
        body);
}

std::optional<std::string> chartRejection(const razad::Chart& chart) {
    const std::string kind = chart.kind.rawValue();
    // The kind is tested before the series, so an unsupported chart without series is reported for
    // its kind.
    if (!chart.kind.isSupported()) {
        return "a " + kind + " chart was not written: the writer draws column, bar, line and pie charts";
    }
    if (chart.series.empty()) return "a " + kind + " chart with no series was not written";
    return std::nullopt;
}

}  // namespace sheetxlsx
