#include "RazadUved/IO/FormatDetection.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/BorrowedByteSource.h"
#include "RazadUved/IO/TextEncodingSniffer.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <functional>
#include <system_error>

namespace razad {

namespace {

constexpr std::string_view odsMimeType = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view macroEnabledMainPart = "ms-excel.sheet.macroEnabled.main+xml";
// A "mimetype" entry is one line; one larger than this cannot be the
// spreadsheet type and is not inflated (a hostile package could make it huge).
constexpr std::int64_t largestMimeType = 65'536;

std::optional<bool> odsMimeTypeEntry(const ZipArchive& archive) {
    const ZipArchive::Entry* entry = archive.find("mimetype");
    if (!entry) return std::nullopt;
    if (entry->uncompressedSize > largestMimeType) return false;
    const Bytes content = archive.extract("mimetype");
    return text::trimmedWhitespace(repairingUTF8Text(asText(content))) == odsMimeType;
}

bool isZip(const ByteSource& source) {
    const Bytes head = source.data(0, std::min<std::int64_t>(source.count(), 4));
    return ZipArchive::hasZipSignature(head);
}

bool passesTextTest(const ByteSource& source) {
    const std::int64_t sampleEnd = std::min<std::int64_t>(source.count(), TextEncodingSniffer::textSampleSize);
    bool passes = false;
    source.withBytes(0, sampleEnd, [&](ByteView sample) {
        passes = TextEncodingSniffer::isPlainText(sample.data(), sample.size(), sampleEnd == source.count());
    });
    return passes;
}

std::optional<SheetFormat> extensionFormat(const std::optional<std::string>& fileName) {
    if (!fileName) return std::nullopt;
    return formatForExtension(fileNameExtension(*fileName));
}

// The archive over the source, or none when it does not open; then
// `refusal`, when given, holds the reader's own error. A cancelled task still
// stops the caller.
std::optional<ZipArchive> openPackage(std::shared_ptr<const ByteSource> source, const ZipLimits& limits,
                                      std::optional<SheetError>* refusal = nullptr) {
    try {
        return ZipArchive::open(std::move(source), limits);
    } catch (const CancellationError&) {
        throw;
    } catch (const SheetError& error) {
        if (refusal) *refusal = error;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

FormatProbe FormatProbe::unrecognized(SheetError refusal) {
    FormatProbe probe = unrecognized();
    probe.zipRefusal_ = std::move(refusal);
    return probe;
}

SheetError FormatProbe::refusal() const {
    if (input_) return SheetError::unopenable(*input_);
    if (zipRefusal_) return *zipRefusal_;
    return SheetError::unrecognizedFormat();
}

std::string FormatProbe::description() const {
    switch (kind_) {
    case Kind::spreadsheet: return std::string(rawValue(*format_));
    case Kind::unopenable: return "unopenable(" + std::string(rawValue(*input_)) + ")";
    case Kind::unrecognized: break;
    }
    return "unrecognized";
}

std::optional<SheetFormat> FormatProbe::packageFormat(const ZipArchive& archive) noexcept {
    try {
        if (odsMimeTypeEntry(archive).value_or(false)) return SheetFormat::ods;
    } catch (...) {
    }
    try {
        return UnopenableProbe::entryContains(archive, "[Content_Types].xml", macroEnabledMainPart) ? SheetFormat::xlsm
                                                                                   : SheetFormat::xlsx;
    } catch (...) {
    }
    if (archive.entry("Index/Document.iwa") || archive.entry("Index.zip")) return SheetFormat::numbers;
    return std::nullopt;
}

FormatProbe FormatProbe::probe(std::shared_ptr<const ByteSource> source, const std::optional<std::string>& fileName,
                               const ZipLimits& limits) {
    const Bytes head = source->data(0, std::min<std::int64_t>(source->count(), 8));
    if (head.size() == UnopenableProbe::compoundFileSignature.size() &&
        std::equal(head.begin(), head.end(), UnopenableProbe::compoundFileSignature.begin())) {
        return unopenable(UnopenableProbe::compoundFileKind(*source));
    }
    if (ZipArchive::hasZipSignature(head)) {
        std::optional<SheetError> refused;
        const std::optional<ZipArchive> archive = openPackage(source, limits, &refused);
        if (!archive) return refused ? unrecognized(std::move(*refused)) : unrecognized();
        const std::optional<SheetFormat> format = packageFormat(*archive);
        if (!format) return unrecognized();
        if (const auto input = UnopenableProbe::probeArchive(*archive)) return unopenable(*input);
        return spreadsheet(*format);
    }
    if (passesTextTest(*source)) return spreadsheet(SheetFormat::csv);
    if (const auto format = extensionFormat(fileName)) return spreadsheet(*format);
    return unrecognized();
}

FormatProbe FormatProbe::probe(const std::filesystem::path& location) {
    if (isDirectory(location))
        return NumbersBundle::isBundle(location) ? spreadsheet(SheetFormat::numbers) : unrecognized();
    auto source = std::make_shared<const FileByteSource>(location);
    return probe(std::move(source), location.filename().string(), ZipLimits{});
}

FormatProbe FormatProbe::probe(ByteView bytes, const std::optional<std::string>& fileName) noexcept {
    try {
        return probe(std::make_shared<const BorrowedByteSource>(bytes), fileName, ZipLimits{});
    } catch (...) {
        return unrecognized();
    }
}

std::optional<SheetFormat> detectFormat(ByteView bytes, const std::optional<std::string>& fileName) noexcept {
    try {
        return detectFormat(std::make_shared<const BorrowedByteSource>(bytes), fileName);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<SheetFormat> detectFormat(std::shared_ptr<const ByteSource> source,
                                        const std::optional<std::string>& fileName) {
    if (isZip(*source)) {
        const std::optional<ZipArchive> archive = openPackage(std::move(source), ZipLimits{});
        return archive ? FormatProbe::packageFormat(*archive) : std::nullopt;
    }
    if (passesTextTest(*source)) return SheetFormat::csv;
    return extensionFormat(fileName);
}

std::optional<SheetFormat> detectFormat(const std::filesystem::path& location) {
    if (isDirectory(location))
        return NumbersBundle::isBundle(location) ? std::optional(SheetFormat::numbers) : std::nullopt;
    return detectFormat(std::make_shared<const FileByteSource>(location), location.filename().string());
}

bool NumbersBundle::isBundle(const std::filesystem::path& folder) {
    return pathExists(folder / "Index.zip") || pathExists(folder / "Index" / "Document.iwa");
}

bool isDirectory(const std::filesystem::path& location) {
    std::error_code error;
    return std::filesystem::is_directory(location, error);
}

}  // namespace razad

std::size_t std::hash<razad::FormatProbe>::operator()(const razad::FormatProbe& probe) const noexcept {
    return razad::hashing::all(static_cast<int>(probe.kind()), probe.format(), probe.unopenableInput());
}
