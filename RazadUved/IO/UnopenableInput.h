#pragma once

#include "RazadUved/Container/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

class ByteSource;
class ZipArchive;

// Inputs that are recognisably spreadsheets but that no codec of the library
// opens; the codec set refuses them with SheetError::unopenable, whose
// sentence says why.
enum class UnopenableInput {
    encryptedOOXML,      // an OLE compound file holding the UTF-16 name "EncryptedPackage"
    legacyCompoundFile,  // any other OLE compound file (a binary .xls, say)
    encryptedODF,        // a package whose META-INF/manifest.xml holds "encryption-data"
    encryptedNumbers,    // a package with the top-level entry ".iwph"
    binaryWorkbook,      // a package whose content types name the binary main part (.xlsb)
};

// "encryptedOOXML", "legacyCompoundFile", "encryptedODF", "encryptedNumbers",
// "binaryWorkbook".
std::string_view rawValue(UnopenableInput input) noexcept;

// Cheap recognition of unopenable inputs. The compound-file probes read the
// 8-byte signature and, only when it is there, search the input for the
// encrypted-package name in windows of 1 MiB, so a compound file is never held
// whole. The package probe reads one small entry and tests one name.
namespace UnopenableProbe {

// D0 CF 11 E0 A1 B1 1A E1: the header of the Compound File Binary Format.
inline constexpr std::array<std::uint8_t, 8> compoundFileSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::int64_t scanWindow = 1'048'576;

// encryptedOOXML or legacyCompoundFile for a compound file, none for anything
// else. Never fails: a scan that fails counts as legacyCompoundFile.
std::optional<UnopenableInput> probe(ByteView bytes) noexcept;
// The same over a source; its read failures are thrown.
std::optional<UnopenableInput> probeSource(const ByteSource& source);
// encryptedNumbers, encryptedODF or binaryWorkbook for an opened package,
// else none. Never fails: an entry that cannot be read counts as absent.
std::optional<UnopenableInput> probeArchive(const ZipArchive& archive) noexcept;
// Whether the entry holds the text, read piece by piece so that a large entry
// is never held whole (the bytes are searched as they are: ill-formed UTF-8
// cannot hide or forge an ASCII text). Fails as an extraction would (a
// missing entry, another method, a CRC mismatch).
bool entryContains(const ZipArchive& archive, const std::string& name, std::string_view wanted);
// encryptedOOXML when the source holds "EncryptedPackage" in UTF-16LE, else
// legacyCompoundFile. The directory is not parsed. Read failures are thrown.
UnopenableInput compoundFileKind(const ByteSource& source);
// Whether the UTF-16LE bytes of an ASCII name occur anywhere in the source,
// also across two windows. Read failures are thrown.
bool containsUTF16Name(const ByteSource& source, std::string_view name);

}  // namespace UnopenableProbe

}  // namespace razad
