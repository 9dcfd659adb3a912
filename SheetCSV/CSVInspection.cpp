/*
 * Counts line feed bytes and reports them as the rows of a one-sheet summary; the in-memory and
 * the windowed entry points gather the same size, count and last-byte test, then share one helper.
 */
#include "SheetCSV/CSVInspection.h"

#include <algorithm>

namespace razad {

namespace {

constexpr std::int64_t window = 1'048'576;

WorkbookSummary summaryOf(std::int64_t size, std::int64_t lineFeeds, bool endsInLineFeed) {
    SheetSummary sheet("Sheet1");
    // "a\nb" and "a\nb\n" both give 2 rows, and an empty input gives 0.
    sheet.rowCount = lineFeeds + (size > 0 && !endsInLineFeed ? 1 : 0);
    WorkbookSummary summary;
    summary.format = SheetFormat::csv;
    summary.sheets = {sheet};
    summary.expandedBytes = size;
    summary.partCount = 1;
    return summary;
}

}  // namespace

WorkbookSummary inspectDelimitedText(ByteView bytes) {
    const auto lineFeeds = std::count(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
    return summaryOf(static_cast<std::int64_t>(bytes.size()), lineFeeds, !bytes.empty() && bytes.back() == '\n');
}

WorkbookSummary inspectDelimitedText(const ByteSource& source) {
    const std::int64_t size = source.count();
    std::int64_t lineFeeds = 0;
    bool endsInLineFeed = false;
    for (std::int64_t at = 0; at < size; at += window) {
        source.withBytes(at, std::min(at + window, size), [&](ByteView bytes) {
            lineFeeds += std::count(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
            // Overwritten by each window, so the last one decides; at < size keeps every requested
            // range non-empty, which back() needs.
            endsInLineFeed = bytes.back() == '\n';
        });
    }
    return summaryOf(size, lineFeeds, endsInLineFeed);
}

}  // namespace razad
