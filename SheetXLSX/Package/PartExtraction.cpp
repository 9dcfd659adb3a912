#include "SheetXLSX/Package/PartExtraction.h"

#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/Relationships.h"

#include <libdeflate.h>

#include <memory>

namespace sheetxlsx {

using razad::Bytes;
using razad::SheetError;

namespace {

struct DecompressorRelease {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

}  // namespace

Bytes extractPart(const razad::ZipArchive& archive, const std::string& name) {
    const razad::ZipArchive::Entry* entry = archive.find(name);
    if (!entry || entry->method != 8) return archive.extract(name);  // its own errors
    if (entry->uncompressedSize > wholePartLimit) {
        throw SheetError::malformedPart(name, "the part declares " + std::to_string(entry->uncompressedSize) +
                                                  " bytes, more than the " + std::to_string(wholePartLimit) +
                                                  " bytes this reader reads whole");
    }
    razad::OperationCancellation::check();
    const auto range = archive.dataRange(*entry);
    Bytes out(static_cast<std::size_t>(entry->uncompressedSize));
    std::unique_ptr<libdeflate_decompressor, DecompressorRelease> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) throw SheetError::ioFailure("cannot start the decompressor");
    libdeflate_result result = LIBDEFLATE_SUCCESS;
    archive.source().withBytes(range.lo, range.hi, [&](razad::ByteView in) {
        // The exact-size form fails on anything but the declared length.
        result = libdeflate_deflate_decompress(decompressor.get(), in.data(), in.size(), out.data(), out.size(), nullptr);
    });
    if (result != LIBDEFLATE_SUCCESS) {
        throw SheetError::corruptedContainer("entry " + name + " does not inflate to its declared " +
                                             std::to_string(entry->uncompressedSize) + " bytes");
    }
    if (razad::CRC32::checksum(out) != entry->crc32) {
        throw SheetError::corruptedContainer("entry " + name + " fails its CRC-32 check");
    }
    return out;
}

void readPart(const razad::ZipArchive& archive, const std::string& name, razad::SAXHandler& handler) {
    const Bytes bytes = extractPart(archive, name);
    razad::SAXDriver::parse(bytes, name, handler);
}

std::vector<razad::Relationship> readRelationships(const razad::ZipArchive& archive, const std::string& partPath) {
    RelsParser parser;
    try {
        readPart(archive, relationshipsPartPath(partPath), parser);
    } catch (const razad::CancellationError&) {
        throw;
    } catch (...) {
        return {};
    }
    return parser.rels;
}

}  // namespace sheetxlsx
