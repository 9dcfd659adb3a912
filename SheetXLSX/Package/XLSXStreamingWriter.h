#pragma once

#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/IO/StreamingWriting.h"
#include "RazadUved/Model/CivilDate.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sheetxlsx {

class StyleRegistry;

// An xlsx or xlsm package written row by row without a workbook: each row
// becomes worksheet XML at once and goes, through a 64 KiB buffer, into the
// worksheet entry the ZIP writer deflates straight into the file; strings are
// written inline. Finishing adds a minimal package around the sheets (content
// types, relationships, properties, a workbook part that asks for a full
// recalculation on load, the default theme and the interned styles). Only the
// sheet list and the style registry grow with the data.
//
// Where a file could not be opened by other readers, the write is refused
// with invalidWorkbook instead: a sheet name that is no valid title, longer
// than 31 characters or that an earlier sheet holds already (ignoring case),
// a row past 1,048,576 and a cell past column 16,384. One owner, one thread.
class XLSXStreamingWriter final : public razad::StreamingRowSink {
public:
    static constexpr std::int64_t maximumRows = 1'048'576;
    static constexpr std::int64_t maximumColumns = 16'384;

    // Begins the first worksheet of a package written beside `file` through
    // an AtomicFileTarget of its own: `file` is replaced by the whole package
    // at close() and keeps what it held when the writer fails, is cancelled
    // or dropped. Errors are thrown.
    XLSXStreamingWriter(const std::filesystem::path& file, const std::string& firstSheetName, razad::DateEpoch epoch,
                        bool macroEnabled);
    // The same written into the empty file open as `descriptor`, which it
    // takes and closes (also when this throws), for a caller that manages its
    // own target; `name` names the file in errors.
    XLSXStreamingWriter(int descriptor, const std::string& name, const std::string& firstSheetName,
                        razad::DateEpoch epoch, bool macroEnabled);
    // An unfinished writer closes its file: with a path nothing is left, with
    // a descriptor the partial content stays for its owner to remove.
    ~XLSXStreamingWriter() override;
    XLSXStreamingWriter(const XLSXStreamingWriter&) = delete;
    XLSXStreamingWriter& operator=(const XLSXStreamingWriter&) = delete;

    // Ends the open worksheet and starts the next under the name.
    void beginSheet(const std::string& name) override;
    // One row; the cell at position p goes to column p. A cell without a
    // value and with the default style is left out.
    void appendRow(const std::vector<razad::Cell>& cells) override;
    // Each value as a cell, dates and times with their kind's default format.
    void appendValues(const std::vector<std::optional<razad::CellValue>>& values);
    // Closes the last worksheet and writes the rest of the package; nothing
    // once finished or cancelled. Cancellation of the running task is noticed
    // before the central directory is written.
    void close() override;
    void cancel() noexcept override;
    // What the format could not hold of the values written so far (long
    // texts, unknown error codes, dates before the epoch), cell by cell.
    std::vector<razad::ConversionWarning> warnings() const override { return warnings_; }

private:
    void requireWriting() const;
    void checkSheetName(const std::string& name) const;
    void startSheet(const std::string& name);
    void endSheet();
    void flush();

    razad::ZipFileWriter zip_;
    std::unique_ptr<StyleRegistry> styles_;
    std::vector<std::pair<std::string, std::string>> sheets_;  // name, path
    bool open_ = false;
    std::int64_t row_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
    razad::DateEpoch epoch_;
    bool macroEnabled_;
    std::string pending_;
    std::vector<razad::ConversionWarning> warnings_;
};

}  // namespace sheetxlsx
