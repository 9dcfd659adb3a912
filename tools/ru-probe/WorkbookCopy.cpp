#include "tools/ru-probe/WorkbookCopy.h"

#include "RazadUved/Container/AtomicFileTarget.h"
#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/IO/FormatDetection.h"
#include "RazadUved/IO/SheetError.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/Package/PackageReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace razad::probe {

namespace {

void writeAll(const std::filesystem::path& path, ByteView bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw SheetError::ioFailure("cannot write " + path.filename().string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : EIO;
            ::close(fd);
            throw SheetError::ioFailure("cannot write " + path.filename().string() + ": " + std::strerror(error));
        }
        done += std::size_t(wrote);
    }
    if (::close(fd) != 0) {
        throw SheetError::ioFailure("cannot write " + path.filename().string() + ": " + std::strerror(errno));
    }
}

// The bytes land beside `out` first, so a failed save leaves it as it was.
void replaceFile(const std::filesystem::path& out, ByteView bytes) {
    AtomicFileTarget target(out);
    try {
        writeAll(target.url(), bytes);
        target.commit();
    } catch (...) {
        target.discardQuietly();
        throw;
    }
}

SheetFormat inputFormat(const std::filesystem::path& in) {
    const FormatProbe verdict = FormatProbe::probe(in);
    if (verdict.kind() != FormatProbe::Kind::spreadsheet) throw verdict.refusal();
    return *verdict.format();
}

SheetFormat outputFormat(const std::filesystem::path& out) {
    const std::optional<SheetFormat> format = formatForExtension(fileNameExtension(out.filename().string()));
    if (!format) throw SheetError::unrecognizedFormat();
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
    WriteResult written =
        sheetxlsx::WorkbookWriter::writeWorkbookPackage(read.workbook, target == SheetFormat::xlsm, WriteOptions{});
    replaceFile(out, written.data);
    CopyReport report{read.warnings, std::move(written.suggestion)};
    report.warnings.insert(report.warnings.end(), written.warnings.begin(), written.warnings.end());
    return report;
}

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
