#pragma once

#include "RazadUved/Features/Shape.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/Font.h"
#include "RazadUved/XML/XMLAttributes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheetxlsx {

// A DrawingML scheme colour name's theme index (bg1 and lt1 0, tx1 and dk1
// 1, ..., accent1 4 to accent6 9, hlink 10, folHlink 11); none when unknown.
std::optional<std::int64_t> schemeColorIndex(std::string_view name);

// The font of DrawingML run properties: size from "sz" (hundredths of a
// point), bold and italic from "b" and "i", underline from "u" ("none" none,
// "dbl" double, any other single); nothing else set.
razad::Font runPropertiesFont(const razad::XMLAttributes& attributes);

// Gathers what the model keeps of one drawing shape (sp or cxnSp) from the
// events of its subtree: geometry, fill and outline, text and the first
// run's font, alignment, name. Never fails: what does not read stays unset.
class ShapeCollector {
public:
    void startElement(std::string_view name, const razad::XMLAttributes& attributes);
    void endElement(std::string_view name);
    void characters(std::string_view text);
    razad::Shape build() const;

private:
    std::optional<razad::Color> finishedColor() const;

    std::optional<std::string> name_;
    bool isTextBox_ = false;
    std::optional<std::string> preset_;
    bool hasCustomGeometry_ = false;
    std::optional<razad::Color> fill_;
    bool fillStated_ = false;
    std::optional<razad::Color> line_;
    std::optional<std::int64_t> lineWidthEMU_;
    bool lineStated_ = false;
    std::optional<razad::Color> styleFill_;
    std::optional<razad::Color> styleLine_;
    std::vector<std::string> paragraphs_;
    std::string paragraph_;
    bool inParagraph_ = false, inText_ = false;
    std::optional<razad::Alignment::Horizontal> alignment_;
    std::optional<razad::Font> font_;
    bool fontTaken_ = false;
    std::optional<razad::Font> runFont_;
    bool inSpPr_ = false, inLn_ = false, inTxBody_ = false, inRPr_ = false, inStyle_ = false;
    std::optional<std::string> styleSlot_;
    std::int64_t styleIndex_ = 0;
    std::optional<razad::Color> pendingColor_;
    bool inColor_ = false;
    std::optional<double> lumMod_, lumOff_, shade_;
};

}  // namespace sheetxlsx
