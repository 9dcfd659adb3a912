/*
 * Gets the parts of a ZIP archive out as bytes or feeds them to XML handlers. extractPart inflates
 * a part whole and readPart parses the result, while parsePartPieces inflates and parses side by
 * side, and wholePartFeed defers that until it is called. The optional variants turn a part's
 * faults into an empty result by way of passOnWhatIsNoFaultOfThePart.
 */
#include "SheetXLSX/Package/PartExtraction.h"

#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/OperationCancellation.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "SheetXLSX/Reading/PartPaths.h"
#include "SheetXLSX/Reading/Relationships.h"
#include "SheetXLSX/Reading/SharedStrings.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace sheetxlsx {

using razad::Bytes;
using razad::SheetError;

namespace {

// Lets a unique_ptr free the library's decompressor on each way out of extractPart, exceptions
// included.
struct DecompressorRelease {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// The inflater's own errors speak of "the entry"; a person needs to know which.
SheetError namingEntry(const SheetError& error, const std::string& name) {
    // Errors of another kind pass unchanged, as does a text that already holds the name, which
    // would otherwise appear twice.
    if (error.kind() != SheetError::Kind::corruptedContainer || error.detail().find(name) != std::string::npos) {
        return error;
    }
    return SheetError::corruptedContainer("entry " + name + ": " + error.detail());
}

// The buffer grows as pieces arrive and is not sized from the declared length. Each piece is
// copied out before it is handed back to the stream.
Bytes inflatePieces(const razad::ZipArchive& archive, const std::string& name) {
    try {
        razad::ZipEntryStream stream = archive.entryStream(name);
        Bytes out;
        while (auto piece = stream.nextPiece()) {
            out.insert(out.end(), piece->begin(), piece->end());
            stream.recycle(std::move(*piece));
        }
        return out;
    } catch (const SheetError& e) {
        throw namingEntry(e, name);
    }
}

// Judges deflated entries by their declared size, before anything is inflated; a size equal to the
// limit passes.
void refusePastWholePartLimit(const razad::ZipArchive::Entry& entry, const std::string& name) {
    if (entry.method != 8 || entry.uncompressedSize <= wholePartLimit) return;
    throw SheetError::malformedPart(name, "the part declares " + std::to_string(entry.uncompressedSize) +
                                              " bytes, more than the " + std::to_string(wholePartLimit) +
                                              " bytes this reader reads whole");
}

}  // namespace

// Chooses the way by the entry: missing or not deflated goes to the archive, past
// oneCallInflateLimit goes piece by piece, and the rest inflates in one call. The whole-part limit
// is tested before the buffer is allocated, so an excessive declared size costs no memory.
Bytes extractPart(const razad::ZipArchive& archive, const std::string& name) {
    const razad::ZipArchive::Entry* entry = archive.find(name);
    if (!entry || entry->method != 8) return archive.extract(name);  // its own errors
    refusePastWholePartLimit(*entry, name);
    if (entry->uncompressedSize > oneCallInflateLimit) return inflatePieces(archive, name);
    // The single inflate call below cannot be interrupted, so cancellation is asked about just
    // before it.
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
    // Data can inflate to the right length and still hold wrong bytes, which the length test above
    // does not show.
    if (razad::CRC32::checksum(out) != entry->crc32) {
        throw SheetError::corruptedContainer("entry " + name + " fails its CRC-32 check");
    }
    return out;
}

// Call it only inside a catch block: the bare throw needs an exception in hand and would otherwise
// terminate the program. If it returns, the fault was the part's own and the caller goes on with
// its fallback.
void passOnWhatIsNoFaultOfThePart() {
    try {
        throw;
    } catch (const razad::CancellationError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
    }
}

std::optional<Bytes> extractOptionalPart(const razad::ZipArchive& archive, const std::string& name) {
    try {
        return extractPart(archive, name);
    } catch (...) {
        passOnWhatIsNoFaultOfThePart();
        return std::nullopt;
    }
}

// None covers a missing, oversized or unextractable entry as well as a refusal by
// plainSharedStrings. The size is tested first, so a large part is not inflated here.
std::optional<std::vector<razad::CellValue>> plainSharedStringsPart(const razad::ZipArchive& archive,
                                                                    const std::string& name) {
    const razad::ZipArchive::Entry* entry = archive.find(name);
    if (!entry || entry->uncompressedSize > oneCallInflateLimit) return std::nullopt;
    const auto bytes = extractOptionalPart(archive, name);
    if (!bytes) return std::nullopt;
    return plainSharedStrings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The feed holds the archive by reference and must not outlive it; the name is its own copy. The
// limit is tested when the feed runs, not when it is made.
PartFeed wholePartFeed(const razad::ZipArchive& archive, const std::string& name) {
    return [&archive, name](razad::SAXHandler& handler) {
        if (const razad::ZipArchive::Entry* entry = archive.find(name)) refusePastWholePartLimit(*entry, name);
        parsePartPieces(archive, name, handler);
    };
}

void readPart(const razad::ZipArchive& archive, const std::string& name, razad::SAXHandler& handler) {
    const Bytes bytes = extractPart(archive, name);
    razad::SAXDriver::parse(bytes, name, handler);
}

// A damaged entry can fail here after the handler has already received part of its content.
void parsePartPieces(const razad::ZipArchive& archive, const std::string& name, razad::SAXHandler& handler) {
    try {
        razad::ZipEntryStream stream = archive.entryStream(name);
        // The parse holds a few pieces at once (ahead, in hand and handed
        // back), each written afresh by the inflater before anything reads
        // it: pieces of 1 MiB made a fresh process write megabytes of new
        // pages before the first row was read, on the thread the whole read
        // waits for. (The streaming reader keeps the larger pieces: with
        // these, the heap's trimming between its rows came to cost it more.)
        stream.limitPieces(partPieceBytes);
        razad::SAXDriver::parsePieces(stream, name, handler);
    } catch (const SheetError& e) {
        throw namingEntry(e, name);
    }
}

// A missing relationships part and an unreadable one give the same empty list. A fault midway also
// discards the relationships already parsed.
std::vector<razad::Relationship> readRelationships(const razad::ZipArchive& archive, const std::string& partPath) {
    RelsParser parser;
    try {
        readPart(archive, relationshipsPartPath(partPath), parser);
    } catch (...) {
        passOnWhatIsNoFaultOfThePart();
        return {};
    }
    return parser.rels;
}

}  // namespace sheetxlsx
