#pragma once

#include "RazadUved/Features/DocumentProperties.h"
#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/Features/Protection.h"
#include "RazadUved/Features/WorkbookRecords.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/SourceInfo.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Theme.h"
#include "RazadUved/Sheet/Sheets.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace razad {

struct PreservationSummary;

// A spreadsheet document: its sheets in tab order and the workbook-level
// records (document properties, date system, defined names, styles, theme,
// protection, calculation settings, what a read kept for writing back and
// what it reported), with the sheet operations that keep every reference
// the workbook holds pointing at the same cells: rows and columns inserted
// or deleted in a sheet move the formulas, ranges and records of every
// sheet and of the workbook that point into it; a renamed sheet takes them
// along to its new title.
//
// A plain value, and a cheap one to copy: copies share every sheet, and
// each sheet its cells, until one side changes them (undo snapshots are
// whole copies). Reading is safe from several threads; changing is for the
// one holder.
//
// The fields can be read and replaced directly; `sheets` follows the title
// and rename rules of Sheets. A rename through `sheets` itself rewrites what
// the sheets hold; the workbook's own defined names, label ranges and
// consolidation follow only renames made through the workbook (renameSheet,
// modifySheet, setActiveSheet, modifyActiveSheet).
class Workbook {
public:
    // One sheet, "Sheet1"; every other field at its default.
    Workbook();
    // The sheets entering in order under the title rule (an invalid title
    // becomes "Sheet", a taken one is numbered); no sheets is allowed.
    explicit Workbook(std::vector<Sheet> sheets);
    // Out of line, so that code holding a workbook does not compile a copy
    // of every sheet's and the workbook's own records.
    Workbook(const Workbook&);
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(const Workbook&);
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    Sheets sheets;
    DocumentProperties metadata;  // creator "Gridwell"
    CustomDocumentProperties customProperties;
    DateEpoch epoch = DateEpoch::system1900();
    // Workbook-level names: the name to its formula text (xlsx form, no "=").
    std::map<std::string, std::string> definedNames;
    CalculationSettings calculationSettings;
    std::vector<LabelRange> labelRanges;
    std::optional<Consolidation> consolidation;
    UnmodelledODFFeatures unmodelledODFFeatures;
    std::vector<std::string> indexedColors;  // the workbook's own palette; empty: the built-in one
    std::optional<Theme> theme;              // none: the default theme
    std::optional<std::string> codeName;
    WorkbookProtection protection;
    std::vector<NamedStyle> namedStyles{NamedStyle::normal()};
    std::vector<DifferentialStyle> differentialStyles;
    FormulaCellReading formulaCells = FormulaCellReading::formulas;  // how a read took formula cells
    PreservationStore preserved;  // what a read kept for writing back; empty for a workbook made in memory
    std::vector<ExternalLink> externalLinks;
    std::optional<SourceInfo> sourceInfo;  // the file the workbook was read from
    std::vector<ConversionWarning> readWarnings;

    std::vector<std::string> sheetNames() const { return sheets.names(); }

    // --- The active sheet ------------------------------------------------------

    // The stored index, clamped to the last sheet; 0 without sheets.
    std::int64_t activeSheetIndex() const;
    // Below 0 stores 0; the position of a hidden sheet changes nothing; any
    // other value is stored as it is, also past the last sheet (reading
    // clamps it). The stored index designates a position: adding, removing
    // and moving sheets leave it.
    void setActiveSheetIndex(std::int64_t index);
    template <typename Change>
    void modifyActiveSheetIndex(Change&& change) {
        std::int64_t index = activeSheetIndex();
        change(index);
        setActiveSheetIndex(index);
    }
    // The sheet at activeSheetIndex(); refused (SheetError) without sheets.
    const Sheet& activeSheet() const { return sheets[activeSheetIndex()]; }
    void setActiveSheet(Sheet sheet);
    template <typename Change>
    decltype(auto) modifyActiveSheet(Change&& change) {
        const std::int64_t position = activeSheetIndex();
        const std::string former = sheets[position].name;
        if constexpr (std::is_void_v<std::invoke_result_t<Change&, Sheet&>>) {
            sheets.modify(position, change);
            followRename(former, sheets[position].name);
        } else {
            decltype(auto) result = sheets.modify(position, change);
            followRename(former, sheets[position].name);
            return result;
        }
    }

    // --- Sheets by name ---------------------------------------------------------
    // Names are looked up exactly (letter case included).

    // Inserts a new sheet at the position (the end when none; clamped to
    // 0 ..< count + 1) under the title rule; returns the position used.
    std::int64_t addSheet(std::string name, std::optional<std::int64_t> position = std::nullopt);
    // Removes the sheet at the position and returns it; nothing is rewritten.
    Sheet removeSheet(std::int64_t position);
    // Removes the first sheet with that name; false when there is none.
    bool removeSheet(std::string_view name);
    // Appends a copy of the sheet, visible, with nothing kept from a read,
    // under the new name or the name followed by " Copy" (numbered when
    // taken); its formulas keep naming what they named. Returns its
    // position, or none when no sheet has the name.
    std::optional<std::int64_t> duplicateSheet(std::string_view name,
                                               std::optional<std::string> newName = std::nullopt);
    // Moves the sheet to the position, clamped to the list; nothing else changes.
    void moveSheet(std::string_view name, std::int64_t position);
    // Renames the sheet and returns the name it has afterwards: the former
    // one when the title is refused, a numbered one when it is taken. None
    // when no sheet has the name.
    std::optional<std::string> renameSheet(std::string_view name, std::string newName);
    // Runs operation(Sheet&) on a copy of the named sheet and, unless it
    // throws, stores the copy back (a changed name is a rename) and returns
    // what operation returned. Throws SheetError (sheetNotFound) when no
    // sheet has the name; a throwing operation leaves the workbook unchanged.
    template <typename Operation>
    auto modifySheet(std::string_view name, Operation&& operation);

    // --- Rows and columns -------------------------------------------------------

    // Inserts (count > 0) or deletes (count < 0) rows or columns of the named
    // sheet (Sheet::shift), then moves what every other sheet and the
    // workbook itself point at in it: cell formulas, the sheets' records
    // (see ReferenceEdit) and the workbook's defined names, label ranges and
    // consolidation. Nothing happens when no sheet has the name. Refused
    // (SheetError) as Table::shift refuses, changing nothing.
    void shift(std::string_view sheet, Table::Axis axis, std::int64_t position, std::int64_t count);
    void insertRows(std::string_view sheet, std::int64_t position, std::int64_t count);
    void deleteRows(std::string_view sheet, std::int64_t position, std::int64_t count);
    void insertColumns(std::string_view sheet, std::int64_t position, std::int64_t count);
    void deleteColumns(std::string_view sheet, std::int64_t position, std::int64_t count);

    // --- Tables -------------------------------------------------------------------

    // Builds a pivot table over the source range of the source sheet (its
    // first row holds the headers) at the top-left cell of the target sheet,
    // and appends it there when it validates. False, changing nothing, when a
    // sheet is missing, a header is blank or the table does not validate.
    bool addPivotTable(std::string pivotName, std::string_view targetSheet, CellRef topLeft,
                       const CellRange& sourceRange, std::string_view sourceSheet,
                       const std::vector<std::string>& rowFields, const std::vector<std::string>& columnFields,
                       const std::vector<PivotTable::DataFieldRequest>& valueFields,
                       const std::vector<std::string>& filterFields);
    // Adds a structured table to the named sheet (Sheet::addStructuredTable),
    // its name unique among the tables of every sheet; returns the name it
    // got, or none when no sheet has the name.
    std::optional<std::string> addStructuredTable(std::string_view sheet, std::string_view name,
                                                  const CellRange& range,
                                                  std::optional<TableStyleInfo> style = std::nullopt);

    // --- Styles and other records --------------------------------------------------

    // Replaces the first named style with the same name, or appends it.
    void setNamedStyle(NamedStyle style);
    std::optional<NamedStyle> namedStyle(std::string_view name) const;
    void addUnmodelledODFFeatures(UnmodelledODFFeatures features) {
        unmodelledODFFeatures = unmodelledODFFeatures.unionWith(features);
    }

    // What the workbook carries that its model does not hold: the kept
    // parts by kind, counted over the store and the sheets' records.
    PreservationSummary preservationSummary() const;

    // Field by field; the stored active index counts, not the clamped one.
    bool operator==(const Workbook& other) const;

private:
    // Stores a changed copy of the sheet at the position.
    void storeSheet(std::int64_t position, Sheet sheet);
    // The workbook's own references follow a sheet's new name.
    void followRename(const std::string& former, const std::string& final);

    std::int64_t activeIndex_ = 0;
};

template <typename Operation>
auto Workbook::modifySheet(std::string_view name, Operation&& operation) {
    const std::optional<std::int64_t> at = sheets.index(name);
    if (!at) throw SheetError::sheetNotFound(std::string(name));
    Sheet copy = sheets[*at];
    if constexpr (std::is_void_v<std::invoke_result_t<Operation&, Sheet&>>) {
        operation(copy);
        storeSheet(*at, std::move(copy));
    } else {
        auto result = operation(copy);
        storeSheet(*at, std::move(copy));
        return result;
    }
}

}  // namespace razad
