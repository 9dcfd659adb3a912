/*
 * Builds shapes, answers which geometry names are known, and keeps a shape's two anchors in step.
 * The editable anchor is present from construction, while the exact one stays empty until
 * setDrawingAnchor fills it. Changing the editable anchor through setAnchor clears the exact one,
 * so code that wants both must call setAnchor first and setDrawingAnchor after it. The hashes at
 * the end cover the same state as the defaulted equality, both anchors included.
 */
#include "RazadUved/Features/Shape.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

Shape::Shape(Geometry geometry, std::optional<std::string> text)
    : geometry(std::move(geometry)),
      text(std::move(text)),
      anchor_(SheetImage::Anchor::span(CellRange{1, 1, 1, 1, std::nullopt})) {}

// The set is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its views point at string literals, which live as long; a view of a temporary
// string added here would dangle.
const std::unordered_set<std::string_view>& Shape::presetGeometries() {
    // ST_ShapeType of ECMA-376 in schema order; checked against openpyxl's
    // list by RazadUved/tests/Features/oracles/check_preset_geometries.py.
    static const std::unordered_set<std::string_view> names{
        "line", "lineInv", "triangle", "rtTriangle", "rect", "diamond", "parallelogram", "trapezoid",
        "nonIsoscelesTrapezoid", "pentagon", "hexagon", "heptagon", "octagon", "decagon", "dodecagon", "star4",
        "star5", "star6", "star7", "star8", "star10", "star12", "star16", "star24", "star32", "roundRect",
        "round1Rect", "round2SameRect", "round2DiagRect", "snipRoundRect", "snip1Rect", "snip2SameRect",
        "snip2DiagRect", "plaque", "ellipse", "teardrop", "homePlate", "chevron", "pieWedge", "pie", "blockArc",
        "donut", "noSmoking", "rightArrow", "leftArrow", "upArrow", "downArrow", "stripedRightArrow",
        "notchedRightArrow", "bentUpArrow", "leftRightArrow", "upDownArrow", "leftUpArrow", "leftRightUpArrow",
        "quadArrow", "leftArrowCallout", "rightArrowCallout", "upArrowCallout", "downArrowCallout",
        "leftRightArrowCallout", "upDownArrowCallout", "quadArrowCallout", "bentArrow", "uturnArrow",
        "circularArrow", "leftCircularArrow", "leftRightCircularArrow", "curvedRightArrow", "curvedLeftArrow",
        "curvedUpArrow", "curvedDownArrow", "swooshArrow", "cube", "can", "lightningBolt", "heart", "sun", "moon",
        "smileyFace", "irregularSeal1", "irregularSeal2", "foldedCorner", "bevel", "frame", "halfFrame", "corner",
        "diagStripe", "chord", "arc", "leftBracket", "rightBracket", "leftBrace", "rightBrace", "bracketPair",
        "bracePair", "straightConnector1", "bentConnector2", "bentConnector3", "bentConnector4", "bentConnector5",
        "curvedConnector2", "curvedConnector3", "curvedConnector4", "curvedConnector5", "callout1", "callout2",
        "callout3", "accentCallout1", "accentCallout2", "accentCallout3", "borderCallout1", "borderCallout2",
        "borderCallout3", "accentBorderCallout1", "accentBorderCallout2", "accentBorderCallout3", "wedgeRectCallout",
        "wedgeRoundRectCallout", "wedgeEllipseCallout", "cloudCallout", "cloud", "ribbon", "ribbon2",
        "ellipseRibbon", "ellipseRibbon2", "leftRightRibbon", "verticalScroll", "horizontalScroll", "wave",
        "doubleWave", "plus", "flowChartProcess", "flowChartDecision", "flowChartInputOutput",
        "flowChartPredefinedProcess", "flowChartInternalStorage", "flowChartDocument", "flowChartMultidocument",
        "flowChartTerminator", "flowChartPreparation", "flowChartManualInput", "flowChartManualOperation",
        "flowChartConnector", "flowChartPunchedCard", "flowChartPunchedTape", "flowChartSummingJunction",
        "flowChartOr", "flowChartCollate", "flowChartSort", "flowChartExtract", "flowChartMerge",
        "flowChartOfflineStorage", "flowChartOnlineStorage", "flowChartMagneticTape", "flowChartMagneticDisk",
        "flowChartMagneticDrum", "flowChartDisplay", "flowChartDelay", "flowChartAlternateProcess",
        "flowChartOffpageConnector", "actionButtonBlank", "actionButtonHome", "actionButtonHelp",
        "actionButtonInformation", "actionButtonForwardNext", "actionButtonBackPrevious", "actionButtonEnd",
        "actionButtonBeginning", "actionButtonReturn", "actionButtonDocument", "actionButtonSound",
        "actionButtonMovie", "gear6", "gear9", "funnel", "mathPlus", "mathMinus", "mathMultiply", "mathDivide",
        "mathEqual", "mathNotEqual", "cornerTabs", "squareTabs", "plaqueTabs", "chartX", "chartStar", "chartPlus",
    };
    return names;
}

// The text box name needs its own test because the preset set does not contain it. "textBox"
// passes the first test, "roundRect" is found in the set, and "RoundRect" fails both. The
// constructor does not call this, so a Shape can hold a geometry for which the answer is false.
bool Shape::isKnownGeometry(std::string_view geometry) {
    return geometry == "textBox" || presetGeometries().count(geometry) > 0;
}

// The exact anchor describes the old position, so keeping it would leave the two anchors in
// disagreement. modifyAnchor in the header clears it for the same reason.
void Shape::setAnchor(SheetImage::Anchor anchor) {
    anchor_ = std::move(anchor);
    drawingAnchor_.reset();
}

}  // namespace razad

using razad::hashing::all;

std::size_t std::hash<razad::Shape::Outline>::operator()(const razad::Shape::Outline& o) const noexcept {
    return all(o.color, o.width);
}
// Both anchors count, so two shapes that differ only in the exact anchor are unequal and normally
// hash differently. A field hashed here but left out of equality would let equal shapes get
// different hashes, which unordered containers do not allow.
std::size_t std::hash<razad::Shape>::operator()(const razad::Shape& s) const noexcept {
    return all(s.geometry, s.text, s.font, s.textAlignment, s.fill, s.outline, s.name, s.anchor(),
                  s.drawingAnchor());
}
