/*
 * Reads a workbook package into a model and writes that model out again, then renders what was
 * lost as tab-separated text. The target's extension and then the probed source format must both
 * turn out to be xlsx or xlsm; otherwise a SheetError is thrown before the package is read.
 * Warnings of the read and of the write, with the write's suggestion, are gathered in one report
 * for the text function.
 */
#include "tools/ru-probe/WorkbookCopy.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/FormatDetection.h"
#include "RazadUved/IO/SheetError.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/Package/PackageReader.h"

namespace razad::probe {

namespace {

SheetFormat inputFormat(const std::filesystem::path& in) {
    const FormatProbe verdict = FormatProbe::probe(in);
    if (verdict.kind() != FormatProbe::Kind::spreadsheet) throw verdict.refusal();
    return *verdict.format();
}

SheetFormat outputFormat(const std::filesystem::path& out) {
    const std::optional<SheetFormat> format = formatForExtension(fileNameExtension(out.filename().string()));
    if (!format) throw SheetError::unrecognizedFormat();
    // A known format such as .ods fails here with the no-codec sentence; an extension that names
    // no format has already failed as unrecognized.
    if (*format != SheetFormat::xlsx && *format != SheetFormat::xlsm) throw SheetError::noCodec(*format);
    return *format;
}

}  // namespace

CopyReport copyWorkbook(const std::filesystem::path& in, const std::filesystem::path& out) {
    // The target is judged first: nothing is read for a save that cannot happen.
    const SheetFormat target = outputFormat(out);
    const SheetFormat source = inputFormat(in);
    if (source != SheetFormat::xlsx && source != SheetFormat::xlsm) throw SheetError::noCodec(source);
    const sheetxlsx::PackageRead read = sheetxlsx::readPackage(std::make_shared<FileByteSource>(in), ReadOptions{});
    // Written beside `out` as it is made, so a failed save leaves `out` as it
    // was and the package is never held whole.
    const WriteResult written = sheetxlsx::WorkbookWriter::writeWorkbookPackageFile(
        read.workbook, target == SheetFormat::xlsm, WriteOptions{}, out);
    CopyReport report{read.warnings, std::move(written.suggestion)};
    report.warnings.insert(report.warnings.end(), written.warnings.begin(), written.warnings.end());
    return report;
}

// A report with no warnings and no suggestion gives an empty string, so a lossless copy prints
// nothing.
std::string copyReportText(const CopyReport& report) {
    std::string out;
    for (const ConversionWarning& warning : report.warnings) {
        out += std::string(rawValue(warning.kind)) + "\t" + std::string(rawValue(warning.subject)) + "\t" +
               warning.description() + "\n";
    }
    if (report.suggestion) {
        out += "suggestion\t" + std::string(rawValue(report.suggestion->format)) + "\t" + report.suggestion->message +
               "\n";
    }
    return out;
}

}  // namespace razad::probe
