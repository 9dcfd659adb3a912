#pragma once

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/XML/SAXHandler.h"
#include "SheetXLSX/Reading/PartFeed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading the parts of a package that are read whole: everything but the
// worksheets and the shared strings, which stream (but for plain shared
// strings of a size inflated in one call).
namespace sheetxlsx {

// The largest part the reader inflates whole (256 MiB). A bigger part of a
// kind that is read whole is refused rather than held in memory.
inline constexpr std::int64_t wholePartLimit = 268'435'456;

// Up to this declared size (16 MiB) a deflated part is inflated in one call
// into a buffer of the declared size; above it, piece by piece into a buffer
// that grows only with what really arrives, so that a size an entry merely
// claims costs no memory.
inline constexpr std::int64_t oneCallInflateLimit = 16'777'216;

// The entry's bytes, CRC-checked, inflated in one call (libdeflate) when it is
// deflated and declares at most `oneCallInflateLimit` bytes. Fails as
// ZipArchive::extract does, with corruptedContainer naming the entry when its
// data do not make the declared size, and with malformedPart(name, ...) when
// the entry declares more than `wholePartLimit` bytes.
razad::Bytes extractPart(const razad::ZipArchive& archive, const std::string& name);

// The strings of a shared-strings part of the plain form (plainSharedStrings),
// inflated whole in one call: none for a part of another form, one declaring
// more than oneCallInflateLimit bytes, or one that does not extract, which
// the streaming road then reads (and reports, when it is at fault).
std::optional<std::vector<razad::CellValue>> plainSharedStringsPart(const razad::ZipArchive& archive,
                                                                    const std::string& name);

// The pieces parsePartPieces reads a part in (256 KiB).
inline constexpr std::int64_t partPieceBytes = 262'144;

// Runs a part through the handler piece by piece from an entry stream, in
// pieces of at most partPieceBytes; a container error that does not name the
// entry gets its name.
void parsePartPieces(const razad::ZipArchive& archive, const std::string& name, razad::SAXHandler& handler);

// Inside a `catch (...)` where a read goes past a part it cannot use: passes
// on what is no fault of the part and must stop the whole read (a
// cancellation, running out of memory), so that a read never reports
// success for a part it lost for want of memory; returns for anything else.
void passOnWhatIsNoFaultOfThePart();

// The part's bytes as extractPart gives them, or none when it cannot be
// extracted for any reason of its own (passOnWhatIsNoFaultOfThePart).
std::optional<razad::Bytes> extractOptionalPart(const razad::ZipArchive& archive, const std::string& name);

// The feed of a part of a kind read whole that a reader parses as it goes:
// refused as extractPart refuses one past wholePartLimit, then run through
// the handler piece by piece (parsePartPieces). The archive must outlive it.
PartFeed wholePartFeed(const razad::ZipArchive& archive, const std::string& name);

// Extracts the entry and runs it through the handler; errors pass through.
void readPart(const razad::ZipArchive& archive, const std::string& name, razad::SAXHandler& handler);

// The relationships of the part at `partPath` (its _rels part); empty when
// that part is missing, unreadable or malformed (never an error).
std::vector<razad::Relationship> readRelationships(const razad::ZipArchive& archive, const std::string& partPath);

}  // namespace sheetxlsx
