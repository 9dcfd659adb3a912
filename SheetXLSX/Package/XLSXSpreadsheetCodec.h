#pragma once

#include "RazadUved/IO/SpreadsheetCodec.h"

namespace sheetxlsx {

// The xlsx and xlsm packages as members of a codec set: reading through the
// package reader, writing through the package writer.
template <razad::SheetFormat Format>
class PackageSpreadsheetCodec final : public razad::SpreadsheetCodec {
public:
    static razad::Codec shared();

    razad::SheetFormat format() const noexcept override { return Format; }
    bool readsPackage(const razad::ZipArchive& archive) const noexcept override;
    razad::ReadResult read(razad::ByteView bytes, const razad::ReadOptions& options) const override;
    razad::WriteResult write(const razad::Workbook& workbook, const razad::WriteOptions& options) const override;
    razad::WorkbookSummary inspect(razad::ByteView bytes, const razad::InspectOptions& options) const override;
    // Positioned reads: the file is never loaded whole.
    razad::ReadResult readFile(const std::filesystem::path& location, const razad::ReadOptions& options) const override;
    razad::WorkbookSummary inspectFile(const std::filesystem::path& location,
                                       const razad::InspectOptions& options) const override;
    // Row by row; the CSV options have no effect on packages.
    razad::StreamingReader streamingReaderFile(const std::filesystem::path& location, const razad::ZipLimits& limits,
                                               const razad::CSVReadOptions& csv) const override;
    razad::StreamingReader streamingReader(razad::Bytes bytes, const razad::ZipLimits& limits,
                                           const razad::CSVReadOptions& csv,
                                           const std::optional<std::string>& filename) const override;
    // XLSXStreamingWriter on the file; xlsm gives the macro-enabled workbook type.
    std::shared_ptr<razad::StreamingRowSink> streamingWriter(const std::filesystem::path& location,
                                                             const std::string& sheetName, razad::DateEpoch epoch,
                                                             const razad::CSVWriteOptions& csv) const override;
    std::shared_ptr<razad::StreamingRowSink> streamingWriterInto(int descriptor, const std::string& name,
                                                                 const std::string& sheetName, razad::DateEpoch epoch,
                                                                 const razad::CSVWriteOptions& csv) const override;
};

using XLSXSpreadsheetCodec = PackageSpreadsheetCodec<razad::SheetFormat::xlsx>;
using XLSMSpreadsheetCodec = PackageSpreadsheetCodec<razad::SheetFormat::xlsm>;

extern template class PackageSpreadsheetCodec<razad::SheetFormat::xlsx>;
extern template class PackageSpreadsheetCodec<razad::SheetFormat::xlsm>;

}  // namespace sheetxlsx
