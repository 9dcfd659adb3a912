/*
 * Ranks the editing marks for hit testing and turns a mark into the table edit it stands for.
 * Ranking and sorting look only at the kind, so marks of equal rank keep the order the caller gave
 * them.
 */
#include "ScrivletCore/Tables/TableGridMarker.h"

#include <QHashFunctions>

#include <algorithm>

namespace scrivlet {

int TableGridMarker::hitPriority() const {
    switch (kind) {
    case Kind::insertColumn:
    case Kind::insertRow: return 0;
    case Kind::columnHandle:
    case Kind::rowHandle: return 1;
    case Kind::addRow:
    case Kind::addColumn: return 2;
    }
    return 2;
}

QList<TableGridMarker> TableGridMarker::sortedByHitPriority(QList<TableGridMarker> markers) {
    std::stable_sort(markers.begin(), markers.end(),
                     [](const TableGridMarker& a, const TableGridMarker& b) { return a.hitPriority() < b.hitPriority(); });
    return markers;
}

std::optional<TableGridMarker::Applied> TableGridMarker::apply(const MarkdownTable& table) const {
    MarkdownTable changed = table;
    const qsizetype n = table.columnCount();
    const qsizetype b = table.rows.size();
    switch (kind) {
    case Kind::columnHandle:
    case Kind::rowHandle: return std::nullopt;
    case Kind::insertColumn:
        changed.insertColumn(index, MarkdownTable::Alignment::none);
        // The new column takes the index of its edge. The clamp ends at n, the old column count,
        // because that is the last valid index once the column is in.
        return Applied{std::move(changed), {0, std::clamp<qsizetype>(index, 0, n)}, QStringLiteral("Insert Column")};
    case Kind::insertRow:
        // The row list leaves out the header, so edge 1 inserts at list index 0 and edge 3 at
        // index 2. The focus counts the header and therefore uses the edge number itself.
        changed.rows.insert(std::clamp<qsizetype>(index - 1, 0, b), QStringList(n, QString()));
        return Applied{std::move(changed), {index, 0}, QStringLiteral("Insert Row")};
    case Kind::addColumn:
        changed.insertColumn(n, MarkdownTable::Alignment::none);
        return Applied{std::move(changed), {0, n}, QStringLiteral("Add Column")};
    case Kind::addRow:
        changed.rows.append(QStringList(n, QString()));
        // With 2 body rows the new one has list index 2, which is table row 3.
        return Applied{std::move(changed), {b + 1, 0}, QStringLiteral("Add Row")};
    }
    return std::nullopt;
}

size_t qHash(const TableGridMarker& marker, size_t seed) noexcept {
    return qHashMulti(seed, int(marker.kind), marker.index);
}

}  // namespace scrivlet
