#include "RazadUved/IO/Inspection.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

void SheetSummary::declare(const CellRange& range) {
    declaredRange = range;
    const auto [rows, columns] = range.size();
    declaredCellCount = rows * columns;
}

std::optional<std::int64_t> WorkbookSummary::totalDeclaredCellCount() const noexcept {
    std::int64_t total = 0;
    for (const SheetSummary& sheet : sheets) {
        if (!sheet.declaredCellCount) return std::nullopt;
        total += *sheet.declaredCellCount;
    }
    return total;
}

}  // namespace razad

std::size_t std::hash<razad::InspectOptions>::operator()(const razad::InspectOptions& o) const noexcept {
    return razad::hashing::all(o.countsCells, o.filename, o.limits.maxEntries, o.limits.maxExpandedBytes,
                               o.limits.maxCompressionRatio, o.limits.ratioFloor);
}

std::size_t std::hash<razad::SheetSummary>::operator()(const razad::SheetSummary& s) const noexcept {
    return razad::hashing::all(s.name, s.isGrid, s.declaredRange, s.declaredCellCount, s.countedCellCount, s.rowCount,
                               s.tableCount, s.partBytes);
}

std::size_t std::hash<razad::WorkbookSummary>::operator()(const razad::WorkbookSummary& s) const noexcept {
    return razad::hashing::all(s.format, s.sheets, s.producer, s.expandedBytes, s.partCount);
}
