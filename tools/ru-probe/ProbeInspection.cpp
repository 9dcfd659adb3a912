/*
 * Inspects a file through the shared codec set and prints the summary as tab-separated lines: five
 * about the workbook, then one for each sheet. Values that are absent print as "-", so columns
 * keep their places.
 */
#include "tools/ru-probe/ProbeInspection.h"

#include "tools/ru-probe/ProbeCells.h"
#include "tools/ru-probe/ProbeEvents.h"

namespace razad::probe {

namespace {

// An empty string gives an empty column, unlike a missing one. The branch is chosen at compile
// time because std::to_string does not accept a string.
template <typename T>
std::string field(const std::optional<T>& value) {
    if (!value) return "-";
    if constexpr (std::is_same_v<T, std::string>) {
        std::string out;
        appendEscaped(out, *value);
        return out;
    } else {
        return std::to_string(*value);
    }
}

}  // namespace

WorkbookSummary inspectFile(const std::filesystem::path& file, const InspectOptions& options) {
    return probeCodecs().inspectWorkbookFile(file, std::nullopt, options);
}

std::string inspectionText(const WorkbookSummary& summary) {
    // Stands in when there is no producer, so that case prints "-" just as a producer lacking the
    // value does.
    const std::optional<std::string> none;
    std::string out = "format\t" + std::string(rawValue(summary.format)) + "\n";
    out += "application\t" + field(summary.producer ? summary.producer->application : none) + "\n";
    out += "version\t" + field(summary.producer ? summary.producer->version : none) + "\n";
    out += "partCount\t" + std::to_string(summary.partCount) + "\n";
    out += "expandedBytes\t" + std::to_string(summary.expandedBytes) + "\n";
    for (const SheetSummary& sheet : summary.sheets) {
        // The name is wrapped in an optional only to pass through field's escaping.
        out += "sheet\t" + field(std::optional(sheet.name)) + "\t" + (sheet.isGrid ? "grid" : "other") + "\t" +
               (sheet.declaredRange ? sheet.declaredRange->description() : "-") + "\t" +
               field(sheet.declaredCellCount) + "\t" + field(sheet.countedCellCount) + "\t" + field(sheet.rowCount) +
               "\t" + std::to_string(sheet.tableCount) + "\t" + field(sheet.partBytes) + "\n";
    }
    return out;
}

}  // namespace razad::probe
