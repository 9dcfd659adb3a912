/*
 * Collects the styles of one save and hands out the positions by which cells and rules refer to
 * them. The constructor seeds the font, fill, border and differential tables from the source
 * file's tables or from built-in defaults; later lookups return the position of an equal value or
 * append a new one. Cell formats are interned together with their components, and a cache by
 * shared-style address sits in front of that lookup. Positions already handed out must stay valid,
 * so the tables grow at the end, and each kept XML list must stay parallel to its table.
 */
#include "SheetXLSX/Writing/StyleRegistry.h"

#include "SheetXLSX/Writing/StyleElements.h"

#include "RazadUved/Model/NumberFormat.h"
#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>

namespace sheetxlsx {

namespace {

// Records the first position of each value.
template <typename T>
void indexFirstPositions(const std::vector<T>& values, std::unordered_map<T, std::int64_t>& index) {
    // try_emplace leaves an existing entry alone, so with equal values at positions 1 and 4 the
    // index holds 1. Position 4 stays in the table, where source references to it still hold.
    index.clear();
    for (std::size_t i = 0; i < values.size(); ++i) index.try_emplace(values[i], static_cast<std::int64_t>(i));
}

// Appends a value to its table (and its rendered XML when the table keeps
// source XML), or finds its first position.
template <typename T, typename Render>
std::int64_t intern(const T& value, std::vector<T>& table, std::vector<std::string>& xml,
                    std::unordered_map<T, std::int64_t>& index, Render render) {
    // An empty XML list means the table is rendered from its models, so nothing is added to it; a
    // non-empty one must grow in step with the table.
    if (const auto found = index.find(value); found != index.end()) return found->second;
    table.push_back(value);
    if (!xml.empty()) xml.push_back(render(value));
    const auto position = static_cast<std::int64_t>(table.size()) - 1;
    index.emplace(value, position);
    return position;
}

// Spreadsheet applications reserve fill position 0 for no fill and position 1 for gray125, so this
// fill has to come second in the default table.
razad::Fill grayFill() {
    razad::PatternFill pattern;
    pattern.patternType = razad::PatternFill::PatternType::gray125;
    return razad::Fill(pattern);
}

}  // namespace

bool isUnreadKeptSheet(const razad::Sheet& sheet) {
    return sheet.preserved.isUnread && sheet.preserved.foreignSheet.has_value();
}

StyleRegistry::StyleRegistry(const razad::StyleTables* source, bool keepSourceCellFormats)
    : fonts_{razad::Font::standard()},
      fills_{razad::Fill::none(), grayFill()},
      borders_{razad::Border::standard()},
      namedStyles_{razad::NamedStyle::normal()} {
    // Since the first two fill positions are reserved, source tables with fewer than two fills are
    // set aside as a whole, and the defaults above stay in force for every table.
    if (source && source->fills.size() < 2) source = nullptr;
    if (source) {
        fonts_ = source->fonts;
        fills_ = source->fills;
        borders_ = source->borders;
        fontXML_ = source->fontXML;
        fillXML_ = source->fillXML;
        borderXML_ = source->borderXML;
        rootAttributes_ = source->rootAttributes;
        std::int64_t highest = 0;
        for (const auto& [id, code] : source->numberFormats) {
            // When two source ids carry the same code, the one visited last is used for lookups.
            customFormats_[code] = id;
            highest = std::max(highest, id);
        }
        // New ids start above the source's highest but not below 164, the first custom id: a
        // highest of 170 gives 171, and a highest of 50 gives 164.
        if (!source->numberFormats.empty()) nextCustomID_ = std::max<std::int64_t>(164, highest + 1);
        sourceCellStyleXfs_ = source->cellStyleXfs;
        sourceCellStyleXfXML_ = source->cellStyleXfXML;
        sourceNamedStyleXfIndex_ = source->namedStyleXfIndex;
        sourceDxfs_ = source->dxfs;
        dxfs_ = source->dxfs;
        // Unlike the font, fill and border lists, the differential XML list is kept filled for
        // every entry, because the later methods write to it without checking whether it is in
        // use. A source list of another length is rebuilt from the models.
        if (source->dxfXML.size() == source->dxfs.size()) {
            dxfXML_ = source->dxfXML;
        } else {
            for (const auto& dxf : dxfs_) dxfXML_.push_back(dxfElementXML(dxf));
        }
        // A kept XML list that does not match its table cannot stay parallel
        // to it; the table is then rendered from the models.
        if (fontXML_.size() != fonts_.size()) fontXML_.clear();
        if (fillXML_.size() != fills_.size()) fillXML_.clear();
        if (borderXML_.size() != borders_.size()) borderXML_.clear();
        // Runs after the XML lists are checked, so the list beside an empty table is empty too and
        // the substituted entry is rendered from its model.
        if (fonts_.empty()) fonts_ = {razad::Font::standard()};
        if (borders_.empty()) borders_ = {razad::Border::standard()};
    }
    indexFirstPositions(fonts_, fontIndex_);
    indexFirstPositions(fills_, fillIndex_);
    indexFirstPositions(borders_, borderIndex_);
    indexFirstPositions(dxfs_, dxfIndex_);
    xfs_ = {razad::CellStyle::standard()};
    xfIndex_ = {{razad::CellStyle::standard(), 0}};
    if (keepSourceCellFormats && source && !source->cellXfs.empty()) {
        // The source formats replace the single standard entry so that each keeps its source
        // position, duplicates included. Cells that refer to a format by its source index
        // therefore still find it there.
        xfs_.clear();
        xfIndex_.clear();
        for (const auto& style : source->cellXfs) {
            internComponents(style);
            xfs_.push_back(style);
            xfIndex_.try_emplace(style, static_cast<std::int64_t>(xfs_.size()) - 1);
        }
        // The standard style is added at the end when the source lacks it; putting it first would
        // shift every source index by one.
        if (!xfIndex_.contains(razad::CellStyle::standard())) {
            xfs_.push_back(razad::CellStyle::standard());
            xfIndex_.emplace(razad::CellStyle::standard(), static_cast<std::int64_t>(xfs_.size()) - 1);
        }
    }
}

std::int64_t StyleRegistry::fontID(const razad::Font& font) {
    return intern(font, fonts_, fontXML_, fontIndex_,
                  [](const razad::Font& f) { return fontPropertiesXML(f, "font", "name"); });
}

std::int64_t StyleRegistry::fillID(const razad::Fill& fill) {
    return intern(fill, fills_, fillXML_, fillIndex_,
                  [](const razad::Fill& f) { return "<fill>" + fillContentXML(f) + "</fill>"; });
}

std::int64_t StyleRegistry::borderID(const razad::Border& border) {
    return intern(border, borders_, borderXML_, borderIndex_, borderElementXML);
}

std::int64_t StyleRegistry::numberFormatID(const std::string& code) {
    // A built-in code among the date ids does not return here but goes on to the custom table, so
    // its code is recorded there under an id of its own.
    if (const auto builtin = razad::NumberFormat::builtinID(code);
        builtin && !razad::NumberFormat::builtinDateIDs().contains(*builtin)) {
        return *builtin;
    }
    if (const auto found = customFormats_.find(code); found != customFormats_.end()) return found->second;
    const std::int64_t id = nextCustomID_++;
    customFormats_.emplace(code, id);
    return id;
}

// Called for the side effect: the returned ids are ignored, and what matters is that each
// component has a table entry before the format is recorded.
void StyleRegistry::internComponents(const razad::CellStyle& style) {
    fontID(style.font);
    fillID(style.fill);
    borderID(style.border);
    numberFormatID(style.numberFormat);
}

std::int64_t StyleRegistry::cellFormatIndex(const razad::CellStyle& style) {
    if (const auto found = xfIndex_.find(style); found != xfIndex_.end()) return found->second;
    internComponents(style);
    xfs_.push_back(style);
    const auto position = static_cast<std::int64_t>(xfs_.size()) - 1;
    xfIndex_.emplace(style, position);
    return position;
}

// The position isn't necessarily 0, because a source may place another style first, so it is
// looked up once and then remembered.
std::int64_t StyleRegistry::defaultIndex() {
    if (!defaultIndex_) defaultIndex_ = cellFormatIndex(razad::CellStyle::standard());
    return *defaultIndex_;
}

// Tries the cheapest test first: the same object as in the last call, then the address cache, then
// lookup by value in cellFormatIndex. Runs of cells sharing one style object stop at the first
// test. A null style gets the default position.
std::int64_t StyleRegistry::cellStyleIndex(const razad::StyleRef& style) {
    if (!style) return defaultIndex();
    const razad::SharedStyle* key = style.get();
    // lastShared_ is always an object the cache keeps alive.
    if (key == lastShared_) return lastSharedIndex_;
    if (const auto found = sharedIndex_.find(key); found != sharedIndex_.end() && found->second.first == style) {
        lastShared_ = key;
        lastSharedIndex_ = found->second.second;
        return lastSharedIndex_;
    }
    const std::int64_t index = cellFormatIndex(style->style);
    // Emptying the cache bounds its size and costs only repeated lookups, since the positions
    // themselves live in xfIndex_. It also releases the held styles, so lastShared_ must be moved
    // to the newly inserted one right after.
    if (sharedIndex_.size() >= sharedCacheLimit) sharedIndex_.clear();
    sharedIndex_.insert_or_assign(key, std::make_pair(style, index));
    lastShared_ = key;
    lastSharedIndex_ = index;
    return index;
}

void StyleRegistry::registerNamedStyles(const std::vector<razad::NamedStyle>& styles) {
    namedStyles_ = styles;
    // Adds the components of named styles to the shared tables but no cell format, so xfs_ is
    // unchanged.
    for (const auto& named : namedStyles_) internComponents(named.style);
}

void StyleRegistry::replaceDifferentialStyle(std::int64_t position, const razad::DifferentialStyle& style) {
    // A position outside the table is ignored without an error.
    if (position < 0 || position >= static_cast<std::int64_t>(dxfs_.size())) return;
    dxfs_[std::size_t(position)] = style;
    dxfXML_[std::size_t(position)] = dxfElementXML(style);
    dxfIndex_.try_emplace(style, position);
}

void StyleRegistry::mergeDifferentialStyles(const std::vector<razad::DifferentialStyle>& styles) {
    for (std::size_t i = 0; i < styles.size(); ++i) {
        // Matches the list to the table by position. With three entries in the table and five
        // styles given, positions 0 to 2 are replaced where they differ, and 3 and 4 are appended
        // even if equal to earlier ones, since dropping a duplicate would shift those after it.
        if (i < dxfs_.size()) {
            if (dxfs_[i] != styles[i]) replaceDifferentialStyle(static_cast<std::int64_t>(i), styles[i]);
            continue;
        }
        dxfs_.push_back(styles[i]);
        dxfXML_.push_back(dxfElementXML(styles[i]));
        dxfIndex_.try_emplace(styles[i], static_cast<std::int64_t>(dxfs_.size()) - 1);
    }
}

std::int64_t StyleRegistry::differentialStyleID(const razad::DifferentialStyle& style,
                                                std::optional<std::int64_t> sourcePosition) {
    // Equal source entries keep separate ids: if positions 2 and 5 are equal, a rule read with 5
    // stays at 5, where a lookup by value would give 2. A position out of range, or one whose
    // source style differs, falls through to that lookup.
    if (sourcePosition && *sourcePosition >= 0 && *sourcePosition < static_cast<std::int64_t>(sourceDxfs_.size()) &&
        sourceDxfs_[std::size_t(*sourcePosition)] == style) {
        return *sourcePosition;
    }
    if (const auto found = dxfIndex_.find(style); found != dxfIndex_.end()) return found->second;
    dxfs_.push_back(style);
    dxfXML_.push_back(dxfElementXML(style));
    const auto position = static_cast<std::int64_t>(dxfs_.size()) - 1;
    dxfIndex_.insert_or_assign(style, position);
    return position;
}

}  // namespace sheetxlsx
