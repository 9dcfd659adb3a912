/*
 * Adapts the static functions of PackageCodec to the virtual SpreadsheetCodec interface. Reads,
 * inspections and streaming readers forward to the PackageCodec of the same format, while writes
 * go to WorkbookWriter or to a new XLSXStreamingWriter. The writers do not receive the format
 * itself, just a flag that is true for xlsm. The codec has no data members, so one const object
 * per format serves all callers.
 */
#include "SheetXLSX/Package/XLSXSpreadsheetCodec.h"

#include "SheetXLSX/Package/XLSXCodec.h"
#include "SheetXLSX/Package/XLSXStreamingWriter.h"
#include "SheetXLSX/Writing/PackageWriter.h"

namespace sheetxlsx {

namespace {

// Takes the result by value and moves both members on, so the workbook is not copied on its way
// into the interface's result type.
razad::ReadResult asReadResult(XLSXReadResult read) {
    return razad::ReadResult(std::move(read.workbook), std::move(read.warnings));
}

}  // namespace

template <razad::SheetFormat Format>
razad::Codec PackageSpreadsheetCodec<Format>::shared() {
    // Built on the first call, which the language makes safe across threads, and once for each
    // Format. The handle is given this object's address, and static storage keeps that address
    // valid after the function returns.
    static const PackageSpreadsheetCodec codec;
    return razad::Codec{&codec};
}

template <razad::SheetFormat Format>
bool PackageSpreadsheetCodec<Format>::readsPackage(const razad::ZipArchive& archive) const noexcept {
    return PackageCodec<Format>::readsPackage(archive);
}

template <razad::SheetFormat Format>
razad::ReadResult PackageSpreadsheetCodec<Format>::read(razad::ByteView bytes, const razad::ReadOptions& options) const {
    // The view does not own its bytes but the reader wants a buffer it can keep, so the whole
    // input is copied here. For large files readFile avoids that copy.
    return asReadResult(PackageCodec<Format>::read(razad::Bytes(bytes.begin(), bytes.end()), options));
}

template <razad::SheetFormat Format>
razad::WriteResult PackageSpreadsheetCodec<Format>::write(const razad::Workbook& workbook,
                                                          const razad::WriteOptions& options) const {
    return WorkbookWriter::writeWorkbookPackage(workbook, Format == razad::SheetFormat::xlsm, options);
}

template <razad::SheetFormat Format>
razad::WorkbookSummary PackageSpreadsheetCodec<Format>::inspect(razad::ByteView bytes,
                                                                const razad::InspectOptions& options) const {
    return PackageCodec<Format>::inspect(razad::Bytes(bytes.begin(), bytes.end()), options);
}

template <razad::SheetFormat Format>
razad::ReadResult PackageSpreadsheetCodec<Format>::readFile(const std::filesystem::path& location,
                                                            const razad::ReadOptions& options) const {
    return asReadResult(PackageCodec<Format>::readFile(location, options));
}

template <razad::SheetFormat Format>
razad::WorkbookSummary PackageSpreadsheetCodec<Format>::inspectFile(const std::filesystem::path& location,
                                                                    const razad::InspectOptions& options) const {
    return PackageCodec<Format>::inspectFile(location, options);
}

template <razad::SheetFormat Format>
razad::StreamingReader PackageSpreadsheetCodec<Format>::streamingReaderFile(const std::filesystem::path& location,
                                                                            const razad::ZipLimits& limits,
                                                                            const razad::CSVReadOptions&) const {
    return PackageCodec<Format>::streamingReaderFile(location, limits);
}

template <razad::SheetFormat Format>
razad::StreamingReader PackageSpreadsheetCodec<Format>::streamingReader(razad::Bytes bytes,
                                                                        const razad::ZipLimits& limits,
                                                                        const razad::CSVReadOptions&,
                                                                        const std::optional<std::string>&) const {
    // The file name is ignored like the CSV options; the bytes are moved, not copied.
    return PackageCodec<Format>::streamingReader(std::move(bytes), limits);
}

template <razad::SheetFormat Format>
std::shared_ptr<razad::StreamingRowSink> PackageSpreadsheetCodec<Format>::streamingWriter(
    const std::filesystem::path& location, const std::string& sheetName, razad::DateEpoch epoch,
    const razad::CSVWriteOptions&) const {
    // The constructor already begins the first worksheet, so an unusable sheetName throws from
    // this call, before a row is offered.
    return std::make_shared<XLSXStreamingWriter>(location, sheetName, epoch, Format == razad::SheetFormat::xlsm);
}

template <razad::SheetFormat Format>
std::shared_ptr<razad::StreamingRowSink> PackageSpreadsheetCodec<Format>::streamingWriterInto(
    int descriptor, const std::string& name, const std::string& sheetName, razad::DateEpoch epoch,
    const razad::CSVWriteOptions&) const {
    // The writer takes over the descriptor, so the caller must not close it afterwards.
    return std::make_shared<XLSXStreamingWriter>(descriptor, name, sheetName, epoch,
                                                 Format == razad::SheetFormat::xlsm);
}

// These emit the code that the header's extern declarations promise to other sources.
template class PackageSpreadsheetCodec<razad::SheetFormat::xlsx>;
template class PackageSpreadsheetCodec<razad::SheetFormat::xlsm>;

}  // namespace sheetxlsx
