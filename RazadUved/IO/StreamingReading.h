#pragma once

#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CellValue.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace razad {

// One cell of a streamed row.
struct StreamedCell {
    CellRef ref;                     // 1-based
    std::optional<CellValue> value;  // absent for a cell without a value
    std::optional<CellStyle> style;  // absent unless the read asked for styles
    bool operator==(const StreamedCell&) const = default;
};

// One row of a table, read without building a workbook.
struct StreamedRow {
    std::int64_t index = 0;           // 1-based row (for delimited text, the record number)
    std::vector<StreamedCell> cells;  // increasing columns; may include cells without values

    // No cell has a value; a cell with only a style does not count.
    bool isEmpty() const noexcept;
    // The values by column from column 1: `width` of them (none for 0 or
    // less), or up to the last cell's column when no width is given; a later
    // cell of a column overwrites an earlier one, cells past the width are
    // left out.
    std::vector<std::optional<CellValue>> values(std::optional<std::int64_t> width = std::nullopt) const;

    bool operator==(const StreamedRow&) const = default;
};

struct StreamingReadOptions {
    bool includesStyles = false;
    FormulaCellReading formulaCells = FormulaCellReading::formulas;  // delimited text has no formulas
    bool includesEmptyRows = false;
    bool operator==(const StreamingReadOptions&) const = default;
};

// A pull cursor over the rows of one table. One consumer; not copyable.
class StreamingRowWalk {
public:
    virtual ~StreamingRowWalk() = default;
    // The next row, or none once the rows are exhausted; a walk that ended
    // ends again, and one that failed at its end fails again with the same
    // error.
    virtual std::optional<StreamedRow> next() = 0;
};

// A readable file of a streaming format. Tables are addressed by their
// position in the sheet (from 0). Shared by the readers over it; each loop,
// walk or sequence it starts is independent.
class StreamingRowSource {
public:
    using RowBody = std::function<void(const StreamedRow&)>;

    virtual ~StreamingRowSource() = default;

    virtual std::vector<std::string> sheetNames() const = 0;
    // Fails with the source's own error for a name that is no sheet of the file.
    virtual std::int64_t tableCount(const std::string& sheet) const = 0;
    // One absent name per table, unless the format names its tables.
    virtual std::vector<std::optional<std::string>> tableNames(const std::string& sheet) const;
    // Calls the body once per row in order; the first failure (of the reading
    // or of the body) ends the loop and passes on. By default, over rowWalk.
    virtual void forEachRow(const std::string& sheet, std::int64_t table, const StreamingReadOptions& options,
                            const RowBody& body) const;
    // A walk standing before the first row; fails when the sheet or the table
    // does not exist or the file cannot be opened.
    virtual std::unique_ptr<StreamingRowWalk> rowWalk(const std::string& sheet, std::int64_t table,
                                                      const StreamingReadOptions& options) const = 0;

    // Fails with invalidWorkbook ("sheet S has one table; table I does not
    // exist", "sheet S has N tables; ...") unless 0 <= table < tableCount.
    // Row sources call it before they open anything.
    void checkTableIndex(std::int64_t table, const std::string& sheet) const;
};

// The asynchronous sequence of one table's rows, each step run on the shared
// background executor, never on the consumer's thread. Made from a setup that
// gives the walk; a setup failure is delivered by the first step. It ends
// exactly once, normally or with an error, and yields nothing after. One
// consumer, one step at a time.
class StreamingRowSequence {
public:
    using Setup = std::function<std::unique_ptr<StreamingRowWalk>()>;

    // Runs the setup at once; never fails.
    explicit StreamingRowSequence(const Setup& setup);

    // The next row, none at the end, or the error that ends the sequence.
    std::future<std::optional<StreamedRow>> next();

private:
    struct Box {
        std::mutex mutex;
        std::unique_ptr<StreamingRowWalk> walk;
        std::exception_ptr setupError;
    };
    static std::optional<StreamedRow> step(Box& box);
    std::shared_ptr<Box> box_;
};

// What a streaming codec hands out: a row source with its file's format
// (csv for delimited text, xlsx or xlsm for workbooks).
struct StreamingReader {
    std::shared_ptr<const StreamingRowSource> source;
    SheetFormat format = SheetFormat::xlsx;

    using ValuesBody = std::function<void(const std::vector<std::optional<CellValue>>&)>;

    std::vector<std::string> sheetNames() const { return source->sheetNames(); }
    std::int64_t tableCount(const std::string& sheet) const { return source->tableCount(sheet); }
    std::vector<std::optional<std::string>> tableNames(const std::string& sheet) const {
        return source->tableNames(sheet);
    }
    void forEachRow(const std::string& sheet, std::int64_t table, const StreamingReadOptions& options,
                    const StreamingRowSource::RowBody& body) const {
        source->forEachRow(sheet, table, options, body);
    }
    // Each row as its dense values (StreamedRow::values with the width); the row number is not passed.
    void forEachRowValues(const std::string& sheet, std::int64_t table, std::optional<std::int64_t> width,
                          const StreamingReadOptions& options, const ValuesBody& body) const;
    // The rows as an asynchronous sequence over a walk; never fails to make.
    StreamingRowSequence rows(const std::string& sheet, std::int64_t table, const StreamingReadOptions& options) const;
};

}  // namespace razad

template <>
struct std::hash<razad::StreamingReadOptions> {
    std::size_t operator()(const razad::StreamingReadOptions& o) const noexcept;
};
