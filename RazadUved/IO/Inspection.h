#pragma once

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace razad {

// What an inspection is asked to do.
struct InspectOptions {
    bool countsCells = false;  // also count cells and rows by scanning each sheet's data (slower)
    std::optional<std::string> filename;
    ZipLimits limits;
    bool operator==(const InspectOptions&) const = default;
};

// One sheet of an inspected file, as the file declares it (and, when asked,
// as its data counts).
struct SheetSummary {
    std::string name;
    bool isGrid = true;  // false for chart sheets and other sheets without cells
    std::optional<CellRange> declaredRange;
    std::optional<std::int64_t> declaredCellCount;  // present exactly when declaredRange is
    std::optional<std::int64_t> countedCellCount;
    std::optional<std::int64_t> rowCount;
    std::int64_t tableCount = 1;
    std::optional<std::int64_t> partBytes;  // uncompressed size of the sheet's part

    SheetSummary() = default;
    explicit SheetSummary(std::string name) : name(std::move(name)) {}

    // Sets the declared range and its cell count together.
    void declare(const CellRange& range);

    bool operator==(const SheetSummary&) const = default;
};

// What a workbook file holds, told without reading it into a workbook.
struct WorkbookSummary {
    SheetFormat format = SheetFormat::xlsx;
    std::vector<SheetSummary> sheets;    // workbook order
    std::optional<SourceInfo> producer;  // absent when the file records nothing
    std::int64_t expandedBytes = 0;      // uncompressed size of all the container's parts
    std::int64_t partCount = 0;

    // The declared cells of all sheets; none as soon as one sheet declares
    // none; 0 without sheets.
    std::optional<std::int64_t> totalDeclaredCellCount() const noexcept;

    bool operator==(const WorkbookSummary&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::InspectOptions> {
    std::size_t operator()(const razad::InspectOptions& o) const noexcept;
};
template <>
struct std::hash<razad::SheetSummary> {
    std::size_t operator()(const razad::SheetSummary& s) const noexcept;
};
template <>
struct std::hash<razad::WorkbookSummary> {
    std::size_t operator()(const razad::WorkbookSummary& s) const noexcept;
};
