#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/Inspection.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/IO/StreamingReading.h"
#include "SheetXLSX/Package/PackageReader.h"

#include <filesystem>
#include <vector>

namespace sheetxlsx {

// A whole read: the workbook and what the read lost or changed, the same
// list the workbook keeps as its read warnings.
struct XLSXReadResult {
    razad::Workbook workbook;
    std::vector<razad::ConversionWarning> warnings;
};

// The entry points of the xlsx and xlsm codecs. They do no work of their own
// and hold no state: every call is independent and may come from any thread.
// The two differ only in the format they report and in the package they
// claim; reading ignores which one was asked, the package's main part decides
// whether a workbook comes back as xlsx or xlsm. Errors are the SheetError
// values of the reader, the inspector and the ZIP reader, passed on as thrown.
template <razad::SheetFormat Format>
class PackageCodec {
public:
    PackageCodec() = delete;

    static constexpr razad::SheetFormat format() noexcept { return Format; }
    // Whether the package content probe classifies the opened package as this format.
    static bool readsPackage(const razad::ZipArchive& package) noexcept;

    static XLSXReadResult read(razad::Bytes data, const razad::ReadOptions& options = {});
    // Reads the file with positioned reads; it is never loaded whole.
    static XLSXReadResult readFile(const std::filesystem::path& file, const razad::ReadOptions& options = {});

    // A summary without reading the cells; the archive is released before returning.
    static razad::WorkbookSummary inspect(razad::Bytes data, const razad::InspectOptions& options = {});
    static razad::WorkbookSummary inspectFile(const std::filesystem::path& file,
                                              const razad::InspectOptions& options = {});

    // Row-by-row readers over a file or in-memory data, marked with this format.
    static razad::StreamingReader streamingReaderFile(const std::filesystem::path& file,
                                                      const razad::ZipLimits& limits = {});
    static razad::StreamingReader streamingReader(razad::Bytes data, const razad::ZipLimits& limits = {});
};

using XLSXCodec = PackageCodec<razad::SheetFormat::xlsx>;
using XLSMCodec = PackageCodec<razad::SheetFormat::xlsm>;

extern template class PackageCodec<razad::SheetFormat::xlsx>;
extern template class PackageCodec<razad::SheetFormat::xlsm>;

}  // namespace sheetxlsx
