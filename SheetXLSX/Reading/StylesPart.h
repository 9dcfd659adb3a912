#pragma once

#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/XML/SAXHandler.h"
#include "SheetXLSX/Reading/SharedStrings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sheetxlsx {

// The styles part: cell formats (a cell's "s" is a position in cellXfs),
// named styles, differential formats, the indexed palette, and the raw XML
// the writer needs to put untouched styles back (every font, fill, border,
// named-style xf and dxf, and the tableStyles and extLst sections), kept
// parallel to the model lists.
//
// After the parse, resolveNamedStyles() completes the formats once and
// prepareSharedStyles() fills the per-format caches; from then on
// sharedStyle(), numericKind() and cellStyle() only read, so worksheets on
// several threads may share one parser. Without prepareSharedStyles() the
// caches fill on first use and the parser belongs to one thread.
class StylesParser final : public razad::SAXHandler {
public:
    // date: a format that shows a day (and maybe a time); timeOfDay: hours alone.
    enum class NumericKind { plain, date, timeOfDay, duration };

    // The most records of one kind the part may hold: a workbook has at most
    // 65,490 cell formats, and no list of fonts, fills, borders or other
    // formats outgrows that in a real file, while a small part of nothing but
    // records could otherwise cost minutes and gigabytes. A part with more is
    // refused.
    static constexpr std::size_t maxStyleRecords = 65'490;

    std::map<std::int64_t, std::string> numFmts;  // every numFmt read, by id
    std::vector<razad::Font> fonts;
    std::vector<razad::Fill> fills;
    std::vector<razad::Border> borders;
    std::vector<razad::CellStyle> cellXfs;
    std::vector<std::int64_t> cellXfNamedStyleIDs;
    std::vector<razad::CellStyle> cellStyleXfs;
    std::vector<std::string> cellStyleXfXML;
    std::vector<razad::NamedStyle> namedStyles;
    std::map<std::string, std::int64_t> namedStyleXfIndex;
    std::vector<std::string> indexedColors;  // upper-cased
    std::vector<razad::DifferentialStyle> dxfs;
    std::vector<std::string> fontXML;
    std::vector<std::string> fillXML;
    std::vector<std::string> borderXML;
    std::vector<std::string> dxfXML;
    std::vector<razad::XMLFragment> fragments;  // tableStyles and extLst under the root

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view name) override;
    void capturedFragment(std::string_view name, std::string_view xml) override;

    // Gives each cell format the name of the named style its xfId names,
    // except "Normal".
    void resolveNamedStyles();
    // Custom number formats kept for writing back: ids above 163 only.
    std::map<std::int64_t, std::string> customNumberFormats() const;
    void prepareSharedStyles();

    // None for the default format (and for indices outside cellXfs, which are
    // the default); every cell of one valid index shares one holder.
    razad::StyleRef sharedStyle(std::int64_t index);
    NumericKind numericKind(std::int64_t index);
    // cellXfs[index], or the default style outside the list.
    const razad::CellStyle& cellStyle(std::int64_t index) const;
    std::int64_t formatCount() const noexcept { return static_cast<std::int64_t>(cellXfs.size()); }

    // The numeric kind of a number-format code (first section only).
    static NumericKind numericKindOf(std::string_view code);

private:
    enum class Section { none, numFmts, fonts, fills, borders, cellXfs, cellStyleXfs, cellStyles, colors, dxfs };
    struct CacheEntry {
        bool known = false;
        NumericKind kind = NumericKind::plain;
        razad::StyleRef style;
        bool styleKnown = false;
    };

    razad::CellStyle readCellFormat(const razad::XMLAttributes& attributes) const;
    void readNamedStyle(const razad::XMLAttributes& attributes);
    void differentialChild(std::string_view name, const razad::XMLAttributes& attributes);
    void resetFill();
    razad::Side& currentSide();
    void setCurrentSide(std::string_view name, const razad::XMLAttributes& attributes);
    void readGradient(const razad::XMLAttributes& attributes);
    void readGradientStopColor(const razad::XMLAttributes& attributes);
    CacheEntry& cacheEntry(std::int64_t index);
    // What the record starting here would overflow ("cell formats"), or null.
    const char* fullRecordList(std::string_view name) const;

    std::int64_t depth_ = 0;
    Section section_ = Section::none;
    FontAttributes fontAttrs_;
    razad::PatternFill pattern_;
    std::optional<razad::GradientFill> gradient_;
    std::optional<double> gradientStop_;
    bool inPatternFill_ = false;
    razad::Border border_ = razad::Border::standard();
    std::string side_;
    std::optional<razad::CellStyle> xf_;
    bool xfIsNamedStyle_ = false;
    std::optional<razad::DifferentialStyle> dxf_;
    std::optional<razad::DifferentialFont> dxfFont_;
    std::vector<CacheEntry> cache_;
};

}  // namespace sheetxlsx
