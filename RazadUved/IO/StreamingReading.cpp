/*
 * Turns a pull cursor over rows into the other ways of reading: a callback loop, dense value lists
 * and an asynchronous sequence. A source makes a walk, and both the loop and the sequence draw
 * rows from it until it gives none. The sequence keeps its walk in a shared box, which background
 * tasks step under a mutex.
 */
#include "RazadUved/IO/StreamingReading.h"

#include "RazadUved/IO/BackgroundExecutor.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/Hashing.h"

#include <algorithm>

namespace razad {

bool StreamedRow::isEmpty() const noexcept {
    return std::none_of(cells.begin(), cells.end(), [](const StreamedCell& c) { return c.value.has_value(); });
}

std::vector<std::optional<CellValue>> StreamedRow::values(std::optional<std::int64_t> width) const {
    if (!width) {
        if (cells.empty()) return {};
        // Cells come in increasing columns, so the last one gives the width without a search.
        width = cells.back().ref.column;
    }
    if (*width <= 0) return {};
    std::vector<std::optional<CellValue>> out(static_cast<std::size_t>(*width));
    // Slots start empty and column c lands at index c - 1. With width 3 and cells in columns 1 and
    // 5, the result is the first value followed by two absent ones.
    for (const StreamedCell& cell : cells)
        if (cell.ref.column >= 1 && cell.ref.column <= *width) out[static_cast<std::size_t>(cell.ref.column - 1)] = cell.value;
    return out;
}

std::vector<std::optional<std::string>> StreamingRowSource::tableNames(const std::string& sheet) const {
    // A negative count is raised to 0, since converted to an unsigned size it would ask for an
    // enormous vector.
    return std::vector<std::optional<std::string>>(static_cast<std::size_t>(std::max<std::int64_t>(tableCount(sheet), 0)));
}

void StreamingRowSource::forEachRow(const std::string& sheet, std::int64_t table,
                                    const StreamingReadOptions& options, const RowBody& body) const {
    const std::unique_ptr<StreamingRowWalk> walk = rowWalk(sheet, table, options);
    while (std::optional<StreamedRow> row = walk->next()) body(*row);
}

void StreamingRowSource::checkTableIndex(std::int64_t table, const std::string& sheet) const {
    const std::int64_t count = tableCount(sheet);
    // One unsigned comparison covers both bounds: a table of -1 becomes the largest 64-bit value
    // and so fails the test like an index that is too high.
    if (static_cast<std::uint64_t>(table) < static_cast<std::uint64_t>(count)) return;
    const std::string tables = count == 1 ? "one table" : std::to_string(count) + " tables";
    throw SheetError::invalidWorkbook("sheet " + sheet + " has " + tables + "; table " + std::to_string(table) +
                                      " does not exist");
}

StreamingRowSequence::StreamingRowSequence(const Setup& setup) : box_(std::make_shared<Box>()) {
    try {
        box_->walk = setup();
    } catch (...) {
        // Kept for the first step to throw, so that construction itself does not report it.
        box_->setupError = std::current_exception();
    }
}

std::optional<StreamedRow> StreamingRowSequence::step(Box& box) {
    // Steps may run on different background threads; the lock keeps two of them from advancing the
    // walk together.
    std::lock_guard lock(box.mutex);
    if (box.setupError) {
        // Taking the error out of the box makes it arrive once. The next step finds no walk and
        // reports the end.
        const std::exception_ptr error = std::exchange(box.setupError, nullptr);
        std::rethrow_exception(error);
    }
    if (!box.walk) return std::nullopt;
    std::optional<StreamedRow> row;
    try {
        row = box.walk->next();
    } catch (...) {
        box.walk.reset();  // an error ends the sequence
        throw;
    }
    // Dropping the walk at its end releases it early and makes later steps return none without
    // calling it again.
    if (!row) box.walk.reset();
    return row;
}

std::future<std::optional<StreamedRow>> StreamingRowSequence::next() {
    auto promise = std::make_shared<std::promise<std::optional<StreamedRow>>>();
    std::future<std::optional<StreamedRow>> future = promise->get_future();
    // The task holds its own references to the box and the promise, so it can still finish if the
    // sequence is destroyed first.
    BackgroundExecutor::shared().submit([box = box_, promise] {
        try {
            promise->set_value(step(*box));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

void StreamingReader::forEachRowValues(const std::string& sheet, std::int64_t table,
                                       std::optional<std::int64_t> width, const StreamingReadOptions& options,
                                       const ValuesBody& body) const {
    source->forEachRow(sheet, table, options, [&](const StreamedRow& row) { body(row.values(width)); });
}

StreamingRowSequence StreamingReader::rows(const std::string& sheet, std::int64_t table,
                                           const StreamingReadOptions& options) const {
    // The setup runs inside the constructor, so the walk is opened on the calling thread before
    // this returns; only the steps go to the background.
    return StreamingRowSequence([source = source, sheet, table, options] { return source->rowWalk(sheet, table, options); });
}

}  // namespace razad

std::size_t std::hash<razad::StreamingReadOptions>::operator()(const razad::StreamingReadOptions& o) const noexcept {
    return razad::hashing::all(o.includesStyles, o.formulaCells, o.includesEmptyRows);
}
