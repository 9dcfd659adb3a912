/*
 * Lays out a new pivot table from a header row and lists of field names, without reading any data.
 * Header texts become parallel cache and pivot fields, names are resolved to positions in that
 * list, and those positions then drive the axes, data fields, captions and the size of the output
 * range. The result is not validated here: when no row, column or data name matches a header,
 * validate() would throw on it.
 */
#include "RazadUved/Features/PivotTable.h"

#include <algorithm>

namespace razad {

std::optional<PivotTable> PivotTable::build(const CellRange& sourceRange, std::string sourceSheet,
                                            const std::vector<std::optional<CellValue>>& headerValues,
                                            std::string name, std::int64_t anchorRow, std::int64_t anchorColumn,
                                            const std::vector<std::string>& rowFieldNames,
                                            const std::vector<std::string>& columnFieldNames,
                                            const std::vector<DataFieldRequest>& dataFieldRequests,
                                            const std::vector<std::string>& pageFieldNames) {
    std::vector<std::string> headers;
    headers.reserve(headerValues.size());
    for (const auto& value : headerValues) {
        // A missing cell is treated as empty text, and a single empty header makes the whole build
        // fail.
        headers.push_back(value ? value->displayText() : std::string());
        if (headers.back().empty()) return std::nullopt;
    }
    if (headers.empty()) return std::nullopt;

    std::vector<PivotCacheField> cacheFields;
    std::vector<PivotField> pivotFields;
    // Both lists get one entry per header in the same order, which validate() relies on and which
    // lets one index address either.
    for (const auto& header : headers) {
        cacheFields.emplace_back(header, std::nullopt, std::vector<PivotItem>{});
        pivotFields.emplace_back(header, std::nullopt, false, false, true, std::vector<PivotFieldItem>{});
    }
    // The cache has no items or record count, so refreshesOnLoad is set to true to have it rebuilt
    // on opening.
    PivotCache cache(sourceRange, std::move(sourceSheet), std::move(cacheFields), std::nullopt, true, std::nullopt);

    // First header of that name; names that match none are dropped.
    const auto indexOf = [&](const std::string& wanted) -> std::optional<std::int64_t> {
        // With duplicate headers only the first can be reached by name. The match is exact,
        // including case.
        const auto it = std::find(headers.begin(), headers.end(), wanted);
        if (it == headers.end()) return std::nullopt;
        return static_cast<std::int64_t>(it - headers.begin());
    };
    const auto indicesOf = [&](const std::vector<std::string>& names) {
        std::vector<std::int64_t> out;
        for (const auto& n : names)
            if (auto index = indexOf(n)) out.push_back(*index);
        return out;
    };
    const std::vector<std::int64_t> rows = indicesOf(rowFieldNames);
    // Not const like its neighbours, because the values pseudo-field may be put in below.
    std::vector<std::int64_t> columns = indicesOf(columnFieldNames);
    const std::vector<std::int64_t> pages = indicesOf(pageFieldNames);
    std::vector<std::pair<std::int64_t, PivotDataField::Function>> data;
    for (const auto& [header, function] : dataFieldRequests)
        if (auto index = indexOf(header)) data.emplace_back(*index, function);

    // A field named on several axes keeps the last of row, column, page.
    for (auto index : rows) pivotFields[std::size_t(index)].axis = PivotField::Axis::row;
    for (auto index : columns) pivotFields[std::size_t(index)].axis = PivotField::Axis::column;
    for (auto index : pages) pivotFields[std::size_t(index)].axis = PivotField::Axis::page;
    // Independent of the axis: a field can sit on an axis and be summarised as well.
    for (const auto& pair : data) pivotFields[std::size_t(pair.first)].isDataField = true;

    // Two or more data fields need a place to stand side by side, so the pseudo-field takes the
    // empty column axis. This must follow the loops above: -2 cast to size_t would index far
    // outside pivotFields.
    if (columns.empty() && data.size() >= 2) columns = {valuesFieldIndex};

    std::vector<PivotPageField> pageFields;
    for (auto index : pages) pageFields.push_back({index, std::nullopt, std::nullopt});

    // Captions join function and header, for example "Sum / Amount".
    std::vector<PivotDataField> dataFields;
    for (const auto& [index, function] : data)
        dataFields.push_back({std::string(PivotDataField::caption(function)) + " / " + headers[std::size_t(index)],
                              index, function, std::nullopt, std::nullopt, std::nullopt, std::nullopt});

    const auto rowCount = static_cast<std::int64_t>(rows.size());
    const auto dataCount = static_cast<std::int64_t>(data.size());
    const auto pageCount = static_cast<std::int64_t>(pages.size());
    // At least one label column and one value column, even when none was asked for: 2 row fields
    // and 3 data fields give 5 columns.
    const std::int64_t width = std::max<std::int64_t>(dataCount, 1) + std::max<std::int64_t>(rowCount, 1);
    // The range ends on the first data row, pageCount + 2 below the anchor: with anchor row 3 and
    // one page field it ends on row 6, and firstDataRow is 3. The first data column comes right
    // after the row labels.
    PivotLocation location{CellRange{anchorRow, anchorColumn, anchorRow + pageCount + 2, anchorColumn + width - 1,
                                     std::nullopt},
                           1,
                           pageCount + 2,
                           std::max<std::int64_t>(rowCount, 1),
                           std::nullopt,
                           std::nullopt};

    return PivotTable(std::move(name), std::move(location), std::move(pivotFields), std::move(cache), rows,
                      std::move(columns), std::move(pageFields), std::move(dataFields), "Values", true, true,
                      PivotStyleInfo::standard());
}

}  // namespace razad
