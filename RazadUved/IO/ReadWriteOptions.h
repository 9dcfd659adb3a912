#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/CSVOptions.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/IO/SourceInfo.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace razad {

// Which worksheets a read takes: by exact, case-sensitive name, or by
// position in the workbook's sheet list (from 0).
class SheetSelection {
public:
    static SheetSelection named(std::vector<std::string> names) { return SheetSelection(std::move(names)); }
    static SheetSelection indices(std::vector<std::int64_t> indices) { return SheetSelection(std::move(indices)); }

    // Whether the sheet of that name at that position is read.
    bool includes(const std::string& name, std::int64_t index) const;

    const std::vector<std::string>* names() const noexcept { return std::get_if<std::vector<std::string>>(&by_); }
    const std::vector<std::int64_t>* indexList() const noexcept {
        return std::get_if<std::vector<std::int64_t>>(&by_);
    }
    bool operator==(const SheetSelection&) const = default;

private:
    explicit SheetSelection(std::variant<std::vector<std::string>, std::vector<std::int64_t>> by) : by_(std::move(by)) {}
    std::variant<std::vector<std::string>, std::vector<std::int64_t>> by_;
};

// What a caller asks of a read. Every field left out takes its default:
// formulas read as formulas, unknown parts kept for the next write, CSV
// defaults, no file name, no cell limit, the default ZIP limits, every
// sheet, automatic concurrency.
struct ReadOptions {
    // The cell limit that means none.
    static constexpr std::int64_t noCellLimit = std::numeric_limits<std::int64_t>::max();
    // Worksheet parts up to this many bytes together are read by one worker.
    static constexpr std::int64_t singleWorkerBytes = 0x3F'FFFF;

    FormulaCellReading formulaCells = FormulaCellReading::formulas;
    bool preservesUnknownParts = true;
    CSVReadOptions csv;
    std::optional<std::string> filename;  // used for its extension when the input is bytes
    std::int64_t cellLimit = noCellLimit;  // most cells read from the whole workbook
    ZipLimits limits;
    std::optional<SheetSelection> sheets;    // absent: every sheet
    std::optional<std::int64_t> concurrency;  // absent: automatic

    // How many worksheets the xlsx reader parses at once: one for fewer than
    // two worksheets; a given concurrency (at least one, at most one per
    // worksheet); else one while the worksheet parts hold at most
    // singleWorkerBytes together, above that one per worksheet up to the
    // active processors.
    std::int64_t workerCount(std::int64_t worksheets, std::int64_t worksheetBytes,
                             std::int64_t activeProcessors) const noexcept;

    bool operator==(const ReadOptions&) const = default;
};

// What a caller asks of a write.
struct WriteOptions {
    CSVWriteOptions csv;
    // Below this many warnings, another format is suggested only for a
    // dropped element that has no cell location.
    std::int64_t suggestionThreshold = 10;
    // The person knows the workbook holds only part of its file (its read
    // stopped at the cell limit) and saves it all the same; without this a
    // file write of such a workbook is refused.
    bool savesPartialWorkbook = false;
    bool operator==(const WriteOptions&) const = default;
};

// The bytes of a written file, what was lost on the way and, when another
// format would have kept it, that format. Holds no lock; plain value.
struct WriteResult {
    struct Suggestion {
        SheetFormat format;
        std::string message;  // "2 element(s) cannot be represented in CSV; writing XLSX would keep them."
        bool operator==(const Suggestion&) const = default;
    };

    Bytes data;
    std::vector<ConversionWarning> warnings;
    std::optional<Suggestion> suggestion;

    // The format that would keep what a write to `target` lost, judged from
    // its warnings: xlsm for a dropped macro, numbers when every dropped
    // element is a further table, else xlsx; none when that is the target,
    // when it would resolve nothing, or when there are fewer warnings than
    // the threshold and every dropped one names a cell.
    static std::optional<Suggestion> makeSuggestion(const std::vector<ConversionWarning>& warnings,
                                                    SheetFormat target, const WriteOptions& options);
};

}  // namespace razad

template <>
struct std::hash<razad::SheetSelection> {
    std::size_t operator()(const razad::SheetSelection& s) const noexcept;
};
template <>
struct std::hash<razad::ReadOptions> {
    std::size_t operator()(const razad::ReadOptions& o) const noexcept;
};
template <>
struct std::hash<razad::SourceInfo> {
    std::size_t operator()(const razad::SourceInfo& s) const noexcept;
};
template <>
struct std::hash<razad::WriteOptions> {
    std::size_t operator()(const razad::WriteOptions& o) const noexcept;
};
template <>
struct std::hash<razad::WriteResult::Suggestion> {
    std::size_t operator()(const razad::WriteResult::Suggestion& s) const noexcept;
};
