/*
 * Tells apart spreadsheet inputs that get refused, by a file signature and a few names rather than
 * by parsing. Raw bytes and byte sources first pass the signature test; what passes is scanned for
 * one UTF-16 name that separates an encrypted package from any other compound file. An opened zip
 * archive takes another path: an entry name, then the manifest, then the content types, and the
 * first match decides. The two noexcept probes turn exceptions from their reads into an answer,
 * while the source probe and the two search helpers let them through.
 */
#include "RazadUved/IO/UnopenableInput.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/BorrowedByteSource.h"
#include "RazadUved/XML/UTF8Text.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>

namespace razad {

std::string_view rawValue(UnopenableInput input) noexcept {
    switch (input) {
    case UnopenableInput::encryptedOOXML: return "encryptedOOXML";
    case UnopenableInput::legacyCompoundFile: return "legacyCompoundFile";
    case UnopenableInput::encryptedODF: return "encryptedODF";
    case UnopenableInput::encryptedNumbers: return "encryptedNumbers";
    case UnopenableInput::binaryWorkbook: return "binaryWorkbook";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "encryptedOOXML";
}

namespace UnopenableProbe {

namespace {

bool startsWithSignature(ByteView head) noexcept {
    // The size test has to come first: std::equal reads eight bytes from head without knowing
    // where it ends.
    return head.size() >= compoundFileSignature.size() &&
           std::equal(compoundFileSignature.begin(), compoundFileSignature.end(), head.begin());
}

}  // namespace

bool entryContains(const ZipArchive& archive, const std::string& name, std::string_view wanted) {
    ZipEntryStream stream = archive.entryStream(name);
    const std::boyer_moore_horspool_searcher searcher(wanted.begin(), wanted.end());
    std::string window;
    bool found = false;
    while (auto piece = stream.nextPiece()) {
        // After a hit the loop still draws and recycles the remaining pieces, so an error that
        // shows only at the entry's end is thrown even though the text was found.
        if (!found) {
            window.append(asText(*piece));
            found = std::search(window.begin(), window.end(), searcher) != window.end();
            // Keeps the last wanted.size() - 1 bytes for the next round. With a text of 4 bytes, 3
            // stay, so a match split 1 + 3 over two pieces is still seen; a shorter window is kept
            // whole.
            window.erase(0, window.size() - std::min(window.size(), wanted.size() - 1));
        }
        stream.recycle(std::move(*piece));
    }
    return found;
}

bool containsUTF16Name(const ByteSource& source, std::string_view name) {
    std::string encoded;
    // Only right for ASCII names: each character becomes itself and a zero byte, so the 16
    // characters of "EncryptedPackage" give 32 bytes.
    for (const char c : name) {
        encoded += c;
        encoded += '\0';
    }
    const std::int64_t count = source.count();
    // Also keeps the overlap below from becoming -1, which would make the windows skip a byte.
    if (encoded.empty()) return count > 0;
    const std::boyer_moore_horspool_searcher searcher(encoded.begin(), encoded.end());
    const auto overlap = static_cast<std::int64_t>(encoded.size()) - 1;
    std::int64_t start = 0;
    while (start < count) {
        // With 32 encoded bytes the overlap is 31: the first window is 0 to 1048576 and the second
        // starts at 1048545.
        const std::int64_t end = std::min(start + scanWindow, count);
        bool found = false;
        source.withBytes(start, end, [&](ByteView window) {
            const std::string_view text = asText(window);
            found = std::search(text.begin(), text.end(), searcher) != text.end();
        });
        if (found) return true;
        // Without this stop, start would fall back to count - overlap and the last window would be
        // scanned forever.
        if (end == count) break;
        // The next window repeats the last name length - 1 bytes, so a name
        // cut by the window's end is seen whole in the next one.
        start = end - overlap;
    }
    return false;
}

UnopenableInput compoundFileKind(const ByteSource& source) {
    return containsUTF16Name(source, "EncryptedPackage") ? UnopenableInput::encryptedOOXML
                                                         : UnopenableInput::legacyCompoundFile;
}

std::optional<UnopenableInput> probe(ByteView bytes) noexcept {
    if (!startsWithSignature(bytes)) return std::nullopt;
    try {
        return compoundFileKind(BorrowedByteSource(bytes));
    } catch (...) {
        // The signature has already matched, so the input is still reported as a compound file
        // when the scan throws.
        return UnopenableInput::legacyCompoundFile;
    }
}

std::optional<UnopenableInput> probeSource(const ByteSource& source) {
    // Clamped to the source's length, so a source under eight bytes is read whole and then fails
    // the size test.
    const Bytes head = source.data(0, std::min<std::int64_t>(source.count(), compoundFileSignature.size()));
    if (!startsWithSignature(head)) return std::nullopt;
    return compoundFileKind(source);
}

std::optional<UnopenableInput> probeArchive(const ZipArchive& archive) noexcept {
    if (archive.entry(".iwph")) return UnopenableInput::encryptedNumbers;
    // An entry that cannot be read (missing, another method, a cancelled
    // task) counts as absent.
    try {
        const Bytes manifest = archive.extract("META-INF/manifest.xml");
        if (repairingUTF8Text(asText(manifest)).find("encryption-data") != std::string::npos)
            return UnopenableInput::encryptedODF;
    } catch (...) {
    }
    // The binary generation shares the package and its content types with
    // .xlsx; only the main part's type tells them apart.
    try {
        // Has its own try block, so a manifest that cannot be read does not keep this test from
        // running.
        if (entryContains(archive, "[Content_Types].xml", "ms-excel.sheet.binary.macroEnabled.main"))
            return UnopenableInput::binaryWorkbook;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace UnopenableProbe

}  // namespace razad
