/*
 * Turns the SAX events of the styles XML into lists of fonts, fills, borders, formats and named
 * styles that other parts address by position. The start handler tracks nesting depth and the
 * current section and gathers each record in a working member; the end handler or the
 * captured-fragment handler then appends it to its list, next to its raw XML where that is kept.
 * Cell formats are resolved against the lists read so far, so fonts, fills, borders and number
 * formats have to come earlier in the part. Afterwards the formats get their style names, and
 * per-format answers are cached for lookups.
 */
#include "SheetXLSX/Reading/StylesPart.h"

#include "RazadUved/Model/NumberFormat.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/KeptElements.h"

namespace sheetxlsx {

using razad::Alignment;
using razad::Border;
using razad::CellStyle;
using razad::Color;
using razad::DifferentialFont;
using razad::DifferentialStyle;
using razad::Fill;
using razad::Font;
using razad::GradientFill;
using razad::PatternFill;
using razad::Protection;
using razad::Side;
using razad::XMLAttributes;

namespace {

// The section a top-level element opens, or none.
template <typename Section>
std::optional<Section> sectionNamed(std::string_view name) {
    // The numbers are the positions of the enumerators in StylesParser::Section, so a change to
    // the order of that enum has to be repeated here. The function is a template because that enum
    // is private and a free function can't name it; the caller passes it in as the argument.
    static constexpr std::pair<std::string_view, int> names[] = {
        {"numFmts", 1}, {"fonts", 2},      {"fills", 3},  {"borders", 4}, {"cellXfs", 5},
        {"cellStyleXfs", 6}, {"cellStyles", 7}, {"colors", 8}, {"dxfs", 9}};
    for (const auto& [word, value] : names) {
        if (word == name) return static_cast<Section>(value);
    }
    return std::nullopt;
}

bool isSideName(std::string_view name) {
    return name == "left" || name == "right" || name == "top" || name == "bottom" || name == "diagonal";
}

PatternFill::PatternType patternTypeOf(const XMLAttributes& attributes) {
    // A missing patternType and a word that isn't a known pattern both end as none.
    return token<PatternFill::PatternType>(attributes.get("patternType").value_or("none"))
        .value_or(PatternFill::PatternType::none);
}

Alignment readAlignment(const XMLAttributes& attributes) {
    Alignment alignment;
    alignment.horizontal = token<Alignment::Horizontal>(attributes.get("horizontal"));
    alignment.vertical = token<Alignment::Vertical>(attributes.get("vertical"));
    alignment.wrapsText = isTrueAttribute(attributes.get("wrapText"));
    alignment.shrinksToFit = isTrueAttribute(attributes.get("shrinkToFit"));
    // An absent or unreadable indent or rotation becomes 0, while an unknown horizontal or
    // vertical word leaves that field empty.
    alignment.indent = parseInteger(attributes.get("indent")).value_or(0);
    alignment.textRotation = parseInteger(attributes.get("textRotation")).value_or(0);
    return alignment;
}

Protection readProtection(const XMLAttributes& attributes) {
    // The two flags are tested differently because their defaults are opposite: a cell is locked
    // unless the file says otherwise, but hidden has to be asked for.
    return Protection{isNotFalseAttribute(attributes.get("locked")), isTrueAttribute(attributes.get("hidden"))};
}

Border borderWithFlags(const XMLAttributes& attributes) {
    // Starting from the standard border drops the sides of the border read before; the sides of
    // this one arrive later as child elements.
    Border border = Border::standard();
    border.diagonalUp = isTrueAttribute(attributes.get("diagonalUp"));
    border.diagonalDown = isTrueAttribute(attributes.get("diagonalDown"));
    border.outline = isNotFalseAttribute(attributes.get("outline"));
    return border;
}

template <typename T>
const T* at(const std::vector<T>& list, std::int64_t index) {
    // The sign is checked before the cast, since -1 as a size_t would be a huge position. The
    // pointer leads into the vector itself and holds only until the vector grows.
    return index >= 0 && index < static_cast<std::int64_t>(list.size()) ? &list[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

}  // namespace

void StylesParser::resetFill() {
    // The same two members serve the fills list and differential formats, so without this reset a
    // fill that lacks a colour would inherit it from the previous record.
    pattern_ = PatternFill();
    gradient_.reset();
}

Side& StylesParser::currentSide() {
    if (side_ == "left") return border_.left;
    if (side_ == "right") return border_.right;
    if (side_ == "top") return border_.top;
    if (side_ == "bottom") return border_.bottom;
    // Any other value lands here, an empty side_ included, so code that colours a side first
    // checks that side_ is not empty.
    return border_.diagonal;
}

void StylesParser::setCurrentSide(std::string_view name, const XMLAttributes& attributes) {
    side_ = std::string(name);
    // The whole side is replaced, so a colour from an earlier element of the same name is lost;
    // the new colour comes with a later color child.
    currentSide() = Side{token<Side::Style>(attributes.get("style")), std::nullopt};
}

void StylesParser::readGradient(const XMLAttributes& attributes) {
    const auto number = [&](const char* name) { return parseDouble(attributes.get(name)).value_or(0.0); };
    GradientFill gradient;
    gradient.kind = attributes.get("type") == std::optional<std::string_view>("path") ? GradientFill::Kind::path
                                                                                       : GradientFill::Kind::linear;
    gradient.degree = number("degree");
    gradient.left = number("left");
    gradient.right = number("right");
    gradient.top = number("top");
    gradient.bottom = number("bottom");
    // The stops are still empty at this point. They are added one by one as the stop elements
    // inside the gradient are read.
    gradient_ = std::move(gradient);
}

void StylesParser::readGradientStopColor(const XMLAttributes& attributes) {
    // gradientStop_ is dereferenced without a test, so callers must make sure it is set. A stop
    // whose colour can't be read is left out of the gradient.
    if (const auto color = colorFromAttributes(attributes); color && gradient_) {
        gradient_->stops.push_back(GradientFill::Stop{*gradientStop_, *color});
    }
}

void StylesParser::startElement(std::string_view name, const XMLAttributes& attributes) {
    // The root has depth 1, a section 2 and a record 3. The depth tells a font record from an
    // element of the same name elsewhere, so each increment needs its decrement, in endElement or,
    // for the sections captured whole, in capturedFragment.
    ++depth_;
    if (depth_ == 2 && (name == "tableStyles" || name == "extLst")) {
        captureElement(false);
        return;
    }
    // The check comes before the record is parsed or captured: with 65,490 fonts already held, the
    // next font element fails the parse and nothing is added.
    if (depth_ == 3) {
        if (const char* full = fullRecordList(name)) {
            return fail(razad::SheetError::malformedPart(
                "styles", std::string("the part holds more than ") + std::to_string(maxStyleRecords) + " " + full));
        }
    }
    if (const auto section = sectionNamed<Section>(name)) {
        section_ = *section;
        return;
    }
    // The working font, fill and border are cleared because a differential format may define just
    // some of them, and the border and fill members are shared with the main lists.
    if (name == "dxf" && section_ == Section::dxfs && depth_ == 3) {
        dxf_ = DifferentialStyle();
        dxfFont_.reset();
        resetFill();
        border_ = Border::standard();
        captureElement(true);
        return;
    }
    // Everything inside a dxf is diverted here, ahead of the branches below. Otherwise its numFmt
    // would be entered in numFmts and could change the code of an id that cell formats use.
    if (section_ == Section::dxfs && dxf_) return differentialChild(name, attributes);
    if (name == "numFmt") {
        const auto id = parseInteger(attributes.get("numFmtId"));
        const auto code = attributes.get("formatCode");
        // An entry needs both id and code; if an id occurs twice, the later code replaces the
        // earlier one.
        if (id && code) numFmts[*id] = std::string(*code);
    } else if (name == "rgbColor" && section_ == Section::colors) {
        if (const auto rgb = attributes.get("rgb")) {
            std::string upper(*rgb);
            for (char& c : upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            indexedColors.push_back(std::move(upper));
        }
    } else if (name == "font" && section_ == Section::fonts && depth_ == 3) {
        fontAttrs_ = FontAttributes();
        // The element is captured as raw XML while its children still arrive as events, so the
        // font is both parsed into fonts and kept in fontXML at the same position.
        captureElement(true);
    } else if (name == "fill" && section_ == Section::fills && depth_ == 3) {
        resetFill();
        captureElement(true);
    } else if (name == "patternFill" && section_ == Section::fills) {
        inPatternFill_ = true;
        pattern_.patternType = patternTypeOf(attributes);
    } else if (name == "fgColor" && inPatternFill_) {
        pattern_.foregroundColor = colorFromAttributes(attributes);
    } else if (name == "bgColor" && inPatternFill_) {
        pattern_.backgroundColor = colorFromAttributes(attributes);
    } else if (name == "gradientFill" && section_ == Section::fills) {
        readGradient(attributes);
    } else if (name == "stop" && gradient_) {
        gradientStop_ = parseDouble(attributes.get("position")).value_or(0.0);
    } else if (name == "color" && gradientStop_) {
        // This must stand before the border and font branches, which also deal with color
        // elements; an open stop is what marks the colour as part of a gradient.
        readGradientStopColor(attributes);
    } else if (name == "border" && section_ == Section::borders && depth_ == 3) {
        border_ = borderWithFlags(attributes);
        captureElement(true);
    } else if (isSideName(name)) {
        if (section_ == Section::borders) setCurrentSide(name, attributes);
    } else if (name == "color" && section_ == Section::borders && !side_.empty()) {
        currentSide().color = colorFromAttributes(attributes);
    } else if (name == "xf" && section_ == Section::cellStyleXfs && depth_ == 3) {
        xf_ = readCellFormat(attributes);
        // The flag makes capturedFragment finish this xf. endElement completes only those of
        // cellXfs, whose raw XML isn't kept.
        xfIsNamedStyle_ = true;
        captureElement(true);
    } else if (name == "cellStyle" && section_ == Section::cellStyles) {
        readNamedStyle(attributes);
    } else if (name == "xf" && section_ == Section::cellXfs) {
        // The id is stored at the start tag and the format at the end tag, so the two lists match
        // in length only between records. A missing xfId counts as 0.
        cellXfNamedStyleIDs.push_back(parseInteger(attributes.get("xfId")).value_or(0));
        xf_ = readCellFormat(attributes);
    } else if (name == "alignment" && xf_) {
        xf_->alignment = readAlignment(attributes);
    } else if (name == "protection" && xf_) {
        xf_->protection = readProtection(attributes);
    } else if (section_ == Section::fonts) {
        fontAttrs_.apply(name, attributes);
    }
}

const char* StylesParser::fullRecordList(std::string_view name) const {
    // The limit is tested against records already stored, so the answer is about the one that
    // would come next. Number formats and named styles are counted without repeated ids or names.
    const auto full = [](std::size_t count) { return count >= maxStyleRecords; };
    switch (section_) {
    case Section::numFmts: return name == "numFmt" && full(numFmts.size()) ? "number formats" : nullptr;
    case Section::fonts: return name == "font" && full(fonts.size()) ? "fonts" : nullptr;
    case Section::fills: return name == "fill" && full(fills.size()) ? "fills" : nullptr;
    case Section::borders: return name == "border" && full(borders.size()) ? "borders" : nullptr;
    case Section::cellXfs: return name == "xf" && full(cellXfs.size()) ? "cell formats" : nullptr;
    case Section::cellStyleXfs: return name == "xf" && full(cellStyleXfs.size()) ? "named style formats" : nullptr;
    case Section::cellStyles: return name == "cellStyle" && full(namedStyles.size()) ? "named styles" : nullptr;
    case Section::dxfs: return name == "dxf" && full(dxfs.size()) ? "differential formats" : nullptr;
    default: return nullptr;
    }
}

void StylesParser::differentialChild(std::string_view name, const XMLAttributes& attributes) {
    if (name == "font") {
        // Until the font's end tag a set dxfFont_ means that b, i, sz and the like belong to it.
        // The caller guarantees that dxf_ is set.
        dxfFont_ = DifferentialFont();
        return;
    }
    if (dxfFont_) {
        const auto val = attributes.get("val");
        if (name == "b") return void(dxfFont_->bold = isNotFalseAttribute(val));
        if (name == "i") return void(dxfFont_->italic = isNotFalseAttribute(val));
        if (name == "strike") return void(dxfFont_->strikethrough = isNotFalseAttribute(val));
        if (name == "u") {
            // For example, u without val gives single, an unknown word also gives single, and
            // "none" leaves the underline unset.
            if (val == std::optional<std::string_view>("none")) {
                dxfFont_->underline.reset();
            } else {
                dxfFont_->underline =
                    token<Font::Underline>(val.value_or("single")).value_or(Font::Underline::single);
            }
            return;
        }
        if (name == "sz") return void(dxfFont_->size = parseDouble(val));
        if (name == "name") return void(dxfFont_->name = val ? std::optional<std::string>(*val) : std::nullopt);
        if (name == "vertAlign") return void(dxfFont_->verticalAlignment = token<Font::VerticalAlignment>(val));
        if (name == "color" && side_.empty() && !gradientStop_) {
            dxfFont_->color = colorFromAttributes(attributes);
            return;
        }
    }
    if (name == "numFmt") {
        const auto code = attributes.get("formatCode");
        // A differential format carries its code directly, so no id is looked up.
        dxf_->numberFormat = code ? std::optional<std::string>(*code) : std::nullopt;
    } else if (name == "patternFill") {
        pattern_.patternType = patternTypeOf(attributes);
    } else if (name == "fgColor") {
        pattern_.foregroundColor = colorFromAttributes(attributes);
    } else if (name == "bgColor") {
        pattern_.backgroundColor = colorFromAttributes(attributes);
    } else if (name == "gradientFill") {
        readGradient(attributes);
    } else if (name == "stop" && gradient_) {
        gradientStop_ = parseDouble(attributes.get("position")).value_or(0.0);
    } else if (name == "color" && gradientStop_) {
        readGradientStopColor(attributes);
    } else if (name == "border") {
        border_ = borderWithFlags(attributes);
    } else if (isSideName(name)) {
        setCurrentSide(name, attributes);
    } else if (name == "color" && !side_.empty()) {
        currentSide().color = colorFromAttributes(attributes);
    } else if (name == "alignment") {
        dxf_->alignment = readAlignment(attributes);
    } else if (name == "protection") {
        dxf_->protection = readProtection(attributes);
    }
}

void StylesParser::endElement(std::string_view name) {
    // depth_ is lowered at once, while d keeps the depth of the element being closed: 3 for a
    // record.
    const std::int64_t d = depth_--;
    if (name == "font" && section_ == Section::fonts && d == 3) {
        fonts.push_back(fontAttrs_.font);
    } else if (name == "fill" && section_ == Section::fills && d == 3) {
        // A gradient wins over a pattern if the fill held both; pattern_ is used only when no
        // gradient was read.
        if (gradient_) {
            fills.emplace_back(GradientFill(gradient_->kind, gradient_->degree, gradient_->left, gradient_->right,
                                            gradient_->top, gradient_->bottom, gradient_->stops));
        } else {
            fills.emplace_back(pattern_);
        }
        gradient_.reset();
    } else if (name == "patternFill") {
        inPatternFill_ = false;
    } else if (name == "stop") {
        gradientStop_.reset();
    } else if (isSideName(name)) {
        side_.clear();
    } else if (name == "border" && section_ == Section::borders && d == 3) {
        borders.push_back(border_);
    } else if (name == "xf" && section_ == Section::cellXfs) {
        if (xf_) cellXfs.push_back(std::move(*xf_));
        // Moving the value out leaves the optional engaged, so it has to be reset; otherwise a
        // later alignment or protection element would still find an open format.
        xf_.reset();
    } else if (name == "font" && section_ == Section::dxfs) {
        if (dxf_) dxf_->font = dxfFont_;
        dxfFont_.reset();
    } else if (name == "fill" && section_ == Section::dxfs) {
        // The fill is stored only on its end tag, so a differential format without a fill element
        // keeps its fill as DifferentialStyle sets it by default.
        if (dxf_) dxf_->fill = gradient_ ? Fill(*gradient_) : Fill(pattern_);
        resetFill();
    } else if (name == "border" && section_ == Section::dxfs) {
        if (dxf_) dxf_->border = border_;
        border_ = Border::standard();
        side_.clear();
    } else if (sectionNamed<Section>(name)) {
        section_ = Section::none;
    }
}

void StylesParser::capturedFragment(std::string_view name, std::string_view xml) {
    // Fonts, fills and borders inside a dxf are not captured separately, so these three lists
    // receive only records of the main lists and stay parallel to them.
    if (name == "font") {
        fontXML.emplace_back(xml);
    } else if (name == "fill") {
        fillXML.emplace_back(xml);
    } else if (name == "border") {
        borderXML.emplace_back(xml);
    } else if (name == "xf" && xfIsNamedStyle_) {
        // The model entry and its XML are added together, with a default style if there is none,
        // so that one position fits both lists.
        cellStyleXfs.push_back(xf_ ? std::move(*xf_) : CellStyle());
        cellStyleXfXML.emplace_back(xml);
        xf_.reset();
        xfIsNamedStyle_ = false;
    } else if (name == "dxf") {
        dxfs.push_back(dxf_ ? std::move(*dxf_) : DifferentialStyle());
        dxfXML.emplace_back(xml);
        dxf_.reset();
    } else {
        // The tableStyles and extLst sections are captured without an endElement call, so the
        // depth added in startElement is taken back here.
        --depth_;
        // A section written again replaces the one before: each is kept apart.
        keepElement(fragments, name, xml, styleSheetChildOrder, styleSheetChildOrder);
    }
}

CellStyle StylesParser::readCellFormat(const XMLAttributes& attributes) const {
    CellStyle style;
    const auto id = [&](const char* name) { return parseInteger(attributes.get(name)).value_or(0); };
    const std::int64_t numFmtId = id("numFmtId");
    // Codes declared in the part take precedence over the built-in ones. An id found in neither,
    // say 170 without a numFmt, gives "General".
    if (const auto found = numFmts.find(numFmtId); found != numFmts.end()) {
        style.numberFormat = found->second;
    } else {
        style.numberFormat = razad::NumberFormat::builtinCode(numFmtId).value_or("General");
    }
    // An index outside its list leaves the default in place: fontId 7 with three fonts read keeps
    // the font of a fresh CellStyle. A missing attribute means index 0, the first record.
    if (const Font* font = at(fonts, id("fontId"))) style.font = *font;
    if (const Fill* fill = at(fills, id("fillId"))) style.fill = *fill;
    if (const Border* border = at(borders, id("borderId"))) style.border = *border;
    return style;
}

void StylesParser::readNamedStyle(const XMLAttributes& attributes) {
    const auto name = attributes.get("name");
    if (!name) return;
    const std::int64_t xfId = parseInteger(attributes.get("xfId")).value_or(0);
    const std::string key(*name);
    // The first style of a given name wins, and later ones are dropped from both the list and the
    // index.
    if (namedStyleXfIndex.count(key)) return;
    namedStyleXfIndex[key] = xfId;
    const CellStyle* style = at(cellStyleXfs, xfId);
    namedStyles.push_back(razad::NamedStyle{key, style ? *style : CellStyle(),
                                            parseInteger(attributes.get("builtinId")),
                                            isTrueAttribute(attributes.get("hidden"))});
}

void StylesParser::resolveNamedStyles() {
    if (namedStyles.empty()) return;
    std::map<std::int64_t, std::string> names;
    // The map is turned round from name to id. Since names come in sorted order and emplace keeps
    // the first, "Alt" and "Good" both on xfId 3 give "Alt", and a cell format with xfId 3 gets
    // that name.
    for (const auto& [name, xfId] : namedStyleXfIndex) names.emplace(xfId, name);
    const std::string& normal = razad::NamedStyle::normal().name;
    for (std::size_t j = 0; j < cellXfs.size() && j < cellXfNamedStyleIDs.size(); ++j) {
        const auto found = names.find(cellXfNamedStyleIDs[j]);
        if (found != names.end() && found->second != normal) cellXfs[j].namedStyle = found->second;
    }
    // Cached styles were made before the names were set, so they are discarded. Hence
    // prepareSharedStyles has to run after this method, not before.
    cache_.clear();
}

std::map<std::int64_t, std::string> StylesParser::customNumberFormats() const {
    std::map<std::int64_t, std::string> custom;
    for (const auto& [id, code] : numFmts) {
        if (id >= razad::NumberFormat::firstCustomID) custom.emplace(id, code);
    }
    return custom;
}

StylesParser::NumericKind StylesParser::numericKindOf(std::string_view code) {
    // Elapsed time is asked about first, so a code that both tests accept counts as a duration.
    if (razad::NumberFormat::isElapsedTimeCode(code)) return NumericKind::duration;
    if (const auto kind = razad::NumberFormat::temporalKind(code))
        return *kind == razad::NumberFormat::Kind::time ? NumericKind::timeOfDay : NumericKind::date;
    return NumericKind::plain;
}

StylesParser::CacheEntry& StylesParser::cacheEntry(std::int64_t index) {
    // Once the sizes agree nothing is written here, which the reading threads rely on. The index
    // is not checked; both callers do that first.
    if (cache_.size() != cellXfs.size()) cache_.resize(cellXfs.size());
    return cache_[static_cast<std::size_t>(index)];
}

void StylesParser::prepareSharedStyles() {
    for (std::int64_t s = 0; s < formatCount(); ++s) {
        // The results are ignored on purpose: the calls are made to fill both halves of each cache
        // entry.
        sharedStyle(s);
        numericKind(s);
    }
}

razad::StyleRef StylesParser::sharedStyle(std::int64_t index) {
    if (index < 0 || index >= formatCount()) return nullptr;
    CacheEntry& entry = cacheEntry(index);
    // A separate flag is needed because a null style is a valid answer: it stands for the standard
    // format, and without the flag that comparison would run again for each such cell.
    if (!entry.styleKnown) {
        const CellStyle& style = cellXfs[static_cast<std::size_t>(index)];
        if (!(style == CellStyle::standard())) entry.style = razad::StyleRef::make(style);
        entry.styleKnown = true;
    }
    return entry.style;
}

StylesParser::NumericKind StylesParser::numericKind(std::int64_t index) {
    if (index < 0 || index >= formatCount()) return NumericKind::plain;
    CacheEntry& entry = cacheEntry(index);
    if (!entry.known) {
        entry.kind = numericKindOf(cellXfs[static_cast<std::size_t>(index)].numberFormat);
        entry.known = true;
    }
    return entry.kind;
}

const CellStyle& StylesParser::cellStyle(std::int64_t index) const {
    // This bypasses the cache and can therefore be const. For a valid index the reference points
    // into cellXfs, so it must not outlive a change to that list.
    const CellStyle* style = at(cellXfs, index);
    return style ? *style : CellStyle::standard();
}

}  // namespace sheetxlsx
