/*
 * Turns the XML events of one drawing shape into a razad::Shape. startElement and endElement keep
 * flags for the elements now open, so that the same child element (a solidFill, a colour) lands in
 * the fill, the outline or the text font according to where it stands. Colours and their modifiers
 * gather in shared pending fields, which finishedColor resolves when the enclosing element closes.
 * build then weighs what the shape states itself against what its style offers, so it belongs
 * after the last event. No method here clears the collected results, which makes a collector good
 * for one shape.
 */
#include "SheetXLSX/Drawings/ShapeReader.h"

#include "SheetXLSX/Extensions/PartText.h"

#include <cmath>

namespace sheetxlsx {

// Light comes before dark in each pair, and both spellings of a slot give one index: "bg1" and
// "lt1" are 0, "tx1" and "dk1" are 1. "accent1" to "accent6" give 4 to 9; an unknown name gives
// none.
std::optional<std::int64_t> schemeColorIndex(std::string_view name) {
    if (name == "bg1" || name == "lt1") return 0;
    if (name == "tx1" || name == "dk1") return 1;
    if (name == "bg2" || name == "lt2") return 2;
    if (name == "tx2" || name == "dk2") return 3;
    if (name.size() == 7 && name.substr(0, 6) == "accent" && name[6] >= '1' && name[6] <= '6') return 4 + (name[6] - '1');
    if (name == "hlink") return 10;
    if (name == "folHlink") return 11;
    return std::nullopt;
}

razad::Font runPropertiesFont(const razad::XMLAttributes& attributes) {
    razad::Font font;
    // The size is in hundredths of a point: sz="1100" gives 11. Without a readable number the
    // font's own default stays.
    if (const auto size = parseDouble(attributes.get("sz"))) font.size = *size / 100;
    font.bold = isTrueAttribute(attributes.get("b"));
    font.italic = isTrueAttribute(attributes.get("i"));
    // Underline styles other than "dbl" all become a single line.
    if (const auto underline = attributes.get("u"); underline && *underline != "none") {
        font.underline = *underline == "dbl" ? razad::Font::Underline::double_ : razad::Font::Underline::single;
    }
    return font;
}

void ShapeCollector::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto value = attributes.get(key);
        return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    };
    if (name == "cNvPr") {
        // The first name met wins; later cNvPr elements leave it alone.
        if (!name_) name_ = text("name");
    } else if (name == "cNvSpPr") {
        if (isTrueAttribute(attributes.get("txBox"))) isTextBox_ = true;
    } else if (name == "prstGeom") {
        if (!preset_) preset_ = text("prst");
    } else if (name == "custGeom") {
        hasCustomGeometry_ = true;
    } else if (name == "spPr") {
        inSpPr_ = true;
    } else if (name == "ln") {
        // Text properties can hold an ln too; only the one inside spPr is the shape's outline.
        if (!inSpPr_) return;
        inLn_ = true;
        lineStated_ = true;
        lineWidthEMU_ = parseInteger(attributes.get("w"));
    } else if (name == "style") {
        inStyle_ = true;
    } else if (name == "fillRef" || name == "lnRef" || name == "effectRef" || name == "fontRef") {
        if (!inStyle_) return;
        styleSlot_ = std::string(name);
        styleIndex_ = parseInteger(attributes.get("idx")).value_or(0);
    } else if (name == "txBody") {
        inTxBody_ = true;
    } else if (name == "p") {
        if (!inTxBody_) return;
        inParagraph_ = true;
        paragraph_.clear();
    } else if (name == "pPr") {
        // The first paragraph with a recognised alignment decides for the whole shape; one without
        // leaves the choice to the next.
        if (!inParagraph_ || alignment_) return;
        const auto algn = attributes.get("algn");
        using H = razad::Alignment::Horizontal;
        if (algn == "l") alignment_ = H::left;
        else if (algn == "ctr") alignment_ = H::center;
        else if (algn == "r") alignment_ = H::right;
        else if (algn == "just") alignment_ = H::justify;
        else if (algn == "dist") alignment_ = H::distributed;
    } else if (name == "rPr") {
        if (!inParagraph_) return;
        inRPr_ = true;
        runFont_ = runPropertiesFont(attributes);
    } else if (name == "latin") {
        if (inRPr_ && runFont_) runFont_->name = text("typeface");
    } else if (name == "t") {
        if (inParagraph_) inText_ = true;
    } else if (name == "br") {
        if (inParagraph_) paragraph_ += '\n';
    } else if (name == "noFill") {
        // Inside ln this clears the outline only. Directly in spPr it marks the fill as stated but
        // empty, which keeps build from falling back to the style's fill.
        if (inLn_) {
            line_.reset();
        } else if (inSpPr_) {
            fillStated_ = true;
            fill_.reset();
        }
    } else if (name == "solidFill") {
        // A solidFill counts in the shape's properties or in a run's; elsewhere it is ignored. The
        // pending fields start empty so that no modifier of an earlier colour carries over.
        if (inSpPr_) {
            if (!inLn_) fillStated_ = true;
        } else if (!inRPr_) {
            return;
        }
        inColor_ = true;
        pendingColor_.reset();
        lumMod_.reset();
        lumOff_.reset();
        shade_.reset();
    } else if (name == "srgbClr") {
        // Style references hold their colour directly, with no solidFill around it, hence the
        // second condition.
        if (!inColor_ && !inStyle_) return;
        if (const auto value = attributes.get("val")) pendingColor_ = razad::Color::argbHex(*value);
    } else if (name == "schemeClr") {
        if (!inColor_ && !inStyle_) return;
        if (const auto index = schemeColorIndex(attributes.get("val").value_or(""))) {
            pendingColor_ = razad::Color::theme(*index, 0);
        }
    } else if (name == "lumMod") {
        lumMod_ = parseDouble(attributes.get("val"));
    } else if (name == "lumOff") {
        lumOff_ = parseDouble(attributes.get("val"));
    } else if (name == "shade") {
        shade_ = parseDouble(attributes.get("val"));
    }
}

// Folds the modifiers into one theme tint; a colour of another form is returned without them.
// lumOff takes precedence and gives a lighter tint: 40000 becomes 0.4. Otherwise lumMod 75000
// becomes -0.25, and shade 50000 becomes -0.5. The result is rounded to three decimals.
std::optional<razad::Color> ShapeCollector::finishedColor() const {
    if (!pendingColor_ || pendingColor_->form() != razad::Color::Form::theme) return pendingColor_;
    double tint = 0;
    if (lumOff_) tint = *lumOff_ / 100000;
    else if (lumMod_) tint = *lumMod_ / 100000 - 1;
    else if (shade_) tint = *shade_ / 100000 - 1;
    tint = std::round(tint * 1000) / 1000;
    if (tint == 0) tint = 0;  // no negative zero
    return razad::Color::theme(pendingColor_->index(), tint);
}

void ShapeCollector::endElement(std::string_view name) {
    if (name == "spPr") {
        inSpPr_ = false;
    } else if (name == "ln") {
        inLn_ = false;
    } else if (name == "style") {
        inStyle_ = false;
    } else if (name == "txBody") {
        inTxBody_ = false;
    } else if (name == "p") {
        if (!inParagraph_) return;
        inParagraph_ = false;
        paragraphs_.push_back(paragraph_);
    } else if (name == "t") {
        inText_ = false;
    } else if (name == "rPr") {
        if (!inRPr_) return;
        inRPr_ = false;
        // The shape has one font, so the first run properties to close supply it and later runs
        // are passed over.
        if (!fontTaken_) {
            font_ = runFont_;
            fontTaken_ = true;
        }
    } else if (name == "solidFill") {
        if (!inColor_) return;
        inColor_ = false;
        const auto color = finishedColor();
        // The run is tested first, then the outline before the fill, because ln lies within spPr
        // and both flags are set there.
        if (inRPr_) {
            if (runFont_) runFont_->color = color;
        } else if (inLn_) {
            line_ = color;
        } else if (inSpPr_) {
            fill_ = color;
        }
    } else if (name == "fillRef" || name == "lnRef") {
        // Index 0 means the style applies no fill or line, so its colour is dropped.
        if (inStyle_ && styleIndex_ > 0) {
            if (const auto color = finishedColor()) (name == "fillRef" ? styleFill_ : styleLine_) = color;
        }
        styleSlot_.reset();
        pendingColor_.reset();
        lumMod_.reset();
        lumOff_.reset();
        shade_.reset();
    } else if (name == "effectRef" || name == "fontRef") {
        styleSlot_.reset();
        pendingColor_.reset();
    }
}

void ShapeCollector::characters(std::string_view text) {
    if (inText_) paragraph_ += text;
}

razad::Shape ShapeCollector::build() const {
    std::string geometry;
    // Custom geometry outranks a preset. A text box counts as "textBox" only when rectangular; one
    // with the preset "ellipse" stays "ellipse".
    if (hasCustomGeometry_) geometry = "custom";
    else if (isTextBox_ && (!preset_ || *preset_ == "rect")) geometry = "textBox";
    else geometry = preset_.value_or("rect");
    std::optional<std::string> text;
    // Paragraphs are joined by line breaks, so an empty one in between shows as a blank line. A
    // single empty paragraph gives empty text, not none.
    if (!paragraphs_.empty()) {
        text = paragraphs_[0];
        for (std::size_t i = 1; i < paragraphs_.size(); ++i) *text += "\n" + paragraphs_[i];
    }
    razad::Shape shape(razad::Shape::Geometry(geometry), text);
    shape.font = font_;
    shape.textAlignment = alignment_;
    shape.name = name_;
    // A stated fill is final even when it is none; the style's colours serve only shapes that are
    // not text boxes.
    if (fillStated_) shape.fill = fill_;
    else if (!isTextBox_) shape.fill = styleFill_;
    // There are 12700 EMU to a point: a width of 25400 gives 2. An unstated width becomes 0.75.
    const double width = lineWidthEMU_ ? double(*lineWidthEMU_) / 12700 : 0.75;
    if (lineStated_) {
        if (line_) shape.outline = razad::Shape::Outline{*line_, width};
    } else if (!isTextBox_ && styleLine_) {
        shape.outline = razad::Shape::Outline{*styleLine_, width};
    }
    return shape;
}

}  // namespace sheetxlsx
