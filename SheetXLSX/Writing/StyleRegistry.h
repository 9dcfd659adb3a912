#pragma once

#include "RazadUved/IO/PreservationStore.h"

#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/DifferentialStyle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace razad {
class Sheet;
}

namespace sheetxlsx {

// Turns the model's cell styles into the numbered tables of the styles part:
// fonts, fills, borders, custom number formats, cell formats (a cell's "s"),
// differential formats and named styles. Started from a source file's tables,
// untouched source styles keep their ids and their XML and new ones are
// appended after them. One registry per save, used on one thread; it only
// grows (a dxf may be replaced in place). Rendering the styles part
// (stylesXML) may still intern, so it is the last call.
class StyleRegistry {
public:
    // A fresh registry, or one started from source tables (ignored entirely
    // when they hold fewer than two fills). keepSourceCellFormats keeps the
    // source cellXfs at their positions, for a sheet written back as it came.
    explicit StyleRegistry(const razad::StyleTables* source = nullptr, bool keepSourceCellFormats = false);
    StyleRegistry(const StyleRegistry&) = delete;
    StyleRegistry& operator=(const StyleRegistry&) = delete;

    // The "s" index of a cell's shared style (the default index without one).
    std::int64_t cellStyleIndex(const razad::StyleRef& style);
    // The "s" index of a style by value, interning it when new.
    std::int64_t cellFormatIndex(const razad::CellStyle& style);
    // cellFormatIndex of the default style, computed once.
    std::int64_t defaultIndex();

    std::int64_t fontID(const razad::Font& font);
    std::int64_t fillID(const razad::Fill& fill);
    std::int64_t borderID(const razad::Border& border);
    // The built-in id of a code (unless it is a locale-dependent date id),
    // else its custom id, given out from 164 in order of first use.
    std::int64_t numberFormatID(const std::string& code);

    // Replaces the named styles and interns their fonts, fills, borders and formats.
    void registerNamedStyles(const std::vector<razad::NamedStyle>& styles);
    // Position by position: a differing entry is replaced, new ones appended.
    void mergeDifferentialStyles(const std::vector<razad::DifferentialStyle>& styles);
    // Replaces the dxf at a position; a position outside the table does nothing.
    void replaceDifferentialStyle(std::int64_t position, const razad::DifferentialStyle& style);
    // A rule's dxf id: its unchanged source position, else an equal dxf's, else a new one.
    std::int64_t differentialStyleID(const razad::DifferentialStyle& style, std::optional<std::int64_t> sourcePosition);

    // The workbook's custom indexed palette, and the source styleSheet's kept children.
    std::vector<std::string> indexedColors;
    std::vector<razad::XMLFragment> fragments;

    // The body of xl/styles.xml: the styleSheet element (no declaration).
    std::string stylesXML();
    // The cellStyleXfs entries and each named style's xfId among them.
    std::pair<std::vector<std::string>, std::map<std::string, std::int64_t>> namedStyleFormats();
    // One <xf> of cellStyleXfs (no xfId, no protection).
    std::string xfXML(const razad::CellStyle& style);

    const std::vector<razad::Font>& fonts() const noexcept { return fonts_; }
    const std::vector<razad::Fill>& fills() const noexcept { return fills_; }
    const std::vector<razad::Border>& borders() const noexcept { return borders_; }
    const std::vector<razad::CellStyle>& cellFormats() const noexcept { return xfs_; }
    const std::vector<razad::DifferentialStyle>& differentialStyles() const noexcept { return dxfs_; }
    const std::vector<std::string>& differentialStyleXML() const noexcept { return dxfXML_; }
    const std::vector<razad::NamedStyle>& namedStyles() const noexcept { return namedStyles_; }
    const std::unordered_map<std::string, std::int64_t>& customFormats() const noexcept { return customFormats_; }
    std::int64_t nextCustomID() const noexcept { return nextCustomID_; }
    std::size_t sharedCacheSize() const noexcept { return sharedIndex_.size(); }

    // The identity cache is emptied before it would pass this many entries.
    static constexpr std::size_t sharedCacheLimit = 4096;

private:
    std::string cellXfXML(const razad::CellStyle& style, const std::map<std::string, std::int64_t>& namedXfIDs);
    void internComponents(const razad::CellStyle& style);

    std::vector<razad::Font> fonts_;
    std::vector<razad::Fill> fills_;
    std::vector<razad::Border> borders_;
    std::vector<std::string> fontXML_;
    std::vector<std::string> fillXML_;
    std::vector<std::string> borderXML_;
    std::unordered_map<razad::Font, std::int64_t> fontIndex_;
    std::unordered_map<razad::Fill, std::int64_t> fillIndex_;
    std::unordered_map<razad::Border, std::int64_t> borderIndex_;
    std::unordered_map<std::string, std::int64_t> customFormats_;
    std::int64_t nextCustomID_ = 164;
    std::vector<razad::CellStyle> xfs_;
    std::unordered_map<razad::CellStyle, std::int64_t> xfIndex_;
    std::vector<razad::CellStyle> sourceCellStyleXfs_;
    std::vector<std::string> sourceCellStyleXfXML_;
    std::map<std::string, std::int64_t> sourceNamedStyleXfIndex_;
    std::vector<razad::DifferentialStyle> dxfs_;
    std::vector<std::string> dxfXML_;
    std::vector<razad::DifferentialStyle> sourceDxfs_;
    std::unordered_map<razad::DifferentialStyle, std::int64_t> dxfIndex_;
    std::vector<razad::NamedStyle> namedStyles_;
    std::map<std::string, std::string> rootAttributes_;
    // Keyed by object identity; the value holds the object so that its
    // address cannot be reused by another while the entry exists.
    std::unordered_map<const razad::SharedStyle*, std::pair<razad::StyleRef, std::int64_t>>
        sharedIndex_;
    // The last object looked up: runs of cells share one style object.
    const razad::SharedStyle* lastShared_ = nullptr;
    std::int64_t lastSharedIndex_ = 0;
    std::optional<std::int64_t> defaultIndex_;
};

// A sheet left unread and kept as its source part: its "s" attributes still
// point into the source cellXfs.
bool isUnreadKeptSheet(const razad::Sheet& sheet);

// True when some sheet, in order, is an unread kept sheet.
template <typename Sheets>
bool hasUnreadKeptSheet(const Sheets& sheets) {
    for (const auto& sheet : sheets) {
        if (isUnreadKeptSheet(sheet)) return true;
    }
    return false;
}

}  // namespace sheetxlsx
