/*
 * Feeds bytes or a file path to the package reader, the inspector or the streaming reader. Whole
 * reads pass through readPackage and then resultOf; inspections wrap their input in a byte source,
 * and inspectSource opens the archive over it for inspectPackage. Format does not reach a whole
 * read: it is what the probe result is compared with, what inspection is told, and the label put
 * on a streaming reader.
 */
#include "SheetXLSX/Package/XLSXCodec.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/FormatDetection.h"
#include "SheetXLSX/Package/Inspection.h"
#include "SheetXLSX/Package/StreamingReader.h"

#include <memory>

namespace sheetxlsx {

namespace {

// One body for both codecs: the workbook keeps the same warnings the caller gets.
XLSXReadResult resultOf(PackageRead read) {
    // This copy has to come before the moves below; taken afterwards, it would leave the workbook
    // with an emptied list.
    read.workbook.readWarnings = read.warnings;
    return XLSXReadResult{std::move(read.workbook), std::move(read.warnings)};
}

razad::WorkbookSummary inspectSource(std::shared_ptr<const razad::ByteSource> source, razad::SheetFormat format,
                                     const razad::InspectOptions& options) {
    // The limits already apply while the archive is opened, before inspectPackage sees any of it.
    const razad::ZipArchive archive = razad::ZipArchive::open(std::move(source), options.limits);
    return inspectPackage(archive, format, options);
}

}  // namespace

template <razad::SheetFormat Format>
bool PackageCodec<Format>::readsPackage(const razad::ZipArchive& package) noexcept {
    return razad::FormatProbe::packageFormat(package) == Format;
}

template <razad::SheetFormat Format>
XLSXReadResult PackageCodec<Format>::read(razad::Bytes data, const razad::ReadOptions& options) {
    return resultOf(readPackage(std::move(data), options));
}

template <razad::SheetFormat Format>
XLSXReadResult PackageCodec<Format>::readFile(const std::filesystem::path& file, const razad::ReadOptions& options) {
    return resultOf(readPackage(std::make_shared<razad::FileByteSource>(file), options));
}

template <razad::SheetFormat Format>
razad::WorkbookSummary PackageCodec<Format>::inspect(razad::Bytes data, const razad::InspectOptions& options) {
    return inspectSource(std::make_shared<razad::DataByteSource>(std::move(data)), Format, options);
}

template <razad::SheetFormat Format>
razad::WorkbookSummary PackageCodec<Format>::inspectFile(const std::filesystem::path& file,
                                                         const razad::InspectOptions& options) {
    return inspectSource(std::make_shared<razad::FileByteSource>(file), Format, options);
}

template <razad::SheetFormat Format>
razad::StreamingReader PackageCodec<Format>::streamingReaderFile(const std::filesystem::path& file,
                                                                 const razad::ZipLimits& limits) {
    return razad::StreamingReader{XLSXStreamingReader::open(file, limits), Format};
}

template <razad::SheetFormat Format>
razad::StreamingReader PackageCodec<Format>::streamingReader(razad::Bytes data, const razad::ZipLimits& limits) {
    return razad::StreamingReader{XLSXStreamingReader::open(std::move(data), limits), Format};
}

// The member definitions live in this source file and the header declares both instantiations
// extern, so other sources link against these two. A further format needs a line in both places.
template class PackageCodec<razad::SheetFormat::xlsx>;
template class PackageCodec<razad::SheetFormat::xlsm>;

}  // namespace sheetxlsx
