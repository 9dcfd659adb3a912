#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Sheet, range and workbook protection as the xlsx sheetProtection,
// protectedRange and workbookProtection elements state them, and the two
// password hashes those elements use. Passwords are never stored: only
// hashes. Verification answers false for anything missing, malformed or
// unsupported. Protection is carried through files; nothing here stops edits.
namespace razad {

// The short XOR-and-rotate verifier of the older formats, as upper-case hex
// without leading zeros ("CE4B" for the empty password).
namespace LegacyPasswordHash {

std::string hash(std::string_view password);

// Whether a stored legacy hash is the hash of the password. Hex digits of
// either case and leading zeros are accepted, as files from other producers
// write them ("cbeb", "0CBEB"); false when the stored text is not hex.
bool matches(std::string_view storedHash, std::string_view password);

}  // namespace LegacyPasswordHash

// The salted, iterated SHA-512 hash of Office Open XML.
namespace ModernPasswordHash {

inline constexpr std::string_view algorithmName = "SHA-512";
inline constexpr std::int64_t defaultSpinCount = 100'000;
// Spin counts a caller may ask for.
inline constexpr std::int64_t maximumSpinCount = 4'294'967'295;
// A stored spin count above this is not verified (answers false): a count
// from a file must not make one password check run for hours. 100 times the
// default: some seconds of work at the most.
inline constexpr std::int64_t maximumVerifiedSpinCount = 10'000'000;

// 64 bytes: SHA-512 over the salt and the UTF-16LE password, then spinCount
// rounds over the hash and the little-endian round number. A spin count
// outside 1 ... maximumSpinCount is a caller error (std::invalid_argument).
Bytes hash(std::string_view password, ByteView salt, std::int64_t spinCount);
// 16 bytes from the operating system's secure random source.
Bytes makeSalt();

}  // namespace ModernPasswordHash

struct SheetProtection {
    bool enabled = true;
    std::optional<std::string> passwordHash;  // legacy
    std::optional<std::string> algorithmName;
    std::optional<std::string> saltedHash;
    std::optional<std::string> saltValue;
    std::optional<std::int64_t> spinCount;
    bool allowsSelectingLockedCells = true;
    bool allowsSelectingUnlockedCells = true;
    bool allowsFormattingCells = false;
    bool allowsFormattingColumns = false;
    bool allowsFormattingRows = false;
    bool allowsInsertingColumns = false;
    bool allowsInsertingRows = false;
    bool allowsInsertingHyperlinks = false;
    bool allowsDeletingColumns = false;
    bool allowsDeletingRows = false;
    bool allowsSorting = false;
    bool allowsFiltering = false;
    bool allowsPivotTables = false;
    bool allowsEditingObjects = true;
    bool allowsEditingScenarios = true;

    // An enabled protection with no hashes and the standard permissions.
    SheetProtection() = default;
    // The flags in field order; no hashes.
    SheetProtection(bool enabled, bool allowsSelectingLockedCells, bool allowsSelectingUnlockedCells,
                    bool allowsFormattingCells, bool allowsFormattingColumns, bool allowsFormattingRows,
                    bool allowsInsertingColumns, bool allowsInsertingRows, bool allowsInsertingHyperlinks,
                    bool allowsDeletingColumns, bool allowsDeletingRows, bool allowsSorting, bool allowsFiltering,
                    bool allowsPivotTables, bool allowsEditingObjects, bool allowsEditingScenarios);

    // What a new sheet holds: the standard permissions with protection off.
    static SheetProtection unprotected();
    bool isDefault() const { return *this == unprotected(); }

    // The legacy and the modern operations touch disjoint fields and never `enabled`.
    void setLegacyPassword(const std::optional<std::string>& password);
    bool verifyLegacyPassword(std::string_view password) const;
    void setModernPassword(const std::optional<std::string>& password, std::int64_t spinCount,
                           const std::optional<Bytes>& salt = std::nullopt);
    bool verifyModernPassword(std::string_view password) const;

    bool operator==(const SheetProtection&) const = default;
};

struct WorkbookProtection {
    bool locksStructure = false;
    bool locksWindows = false;
    bool locksRevision = false;
    std::optional<std::string> passwordHash;           // legacy, workbook password
    std::optional<std::string> revisionsPasswordHash;  // legacy, revisions password
    std::optional<std::string> algorithmName;
    std::optional<std::string> saltedHash;
    std::optional<std::string> saltValue;
    std::optional<std::int64_t> spinCount;

    WorkbookProtection() = default;
    WorkbookProtection(bool locksStructure, bool locksWindows, bool locksRevision)
        : locksStructure(locksStructure), locksWindows(locksWindows), locksRevision(locksRevision) {}

    // No locks and no hashes: the writer then writes no element.
    bool isDefault() const { return *this == WorkbookProtection(); }

    void setLegacyPassword(const std::optional<std::string>& password);
    bool verifyLegacyPassword(std::string_view password) const;
    void setRevisionsPassword(const std::optional<std::string>& password);
    void setModernPassword(const std::optional<std::string>& password, std::int64_t spinCount,
                           const std::optional<Bytes>& salt = std::nullopt);
    bool verifyModernPassword(std::string_view password) const;

    bool operator==(const WorkbookProtection&) const = default;
};

struct ProtectedRange {
    std::string name;
    MultiCellRange ranges;
    std::optional<std::string> passwordHash;
    std::optional<std::string> algorithmName;
    std::optional<std::string> saltedHash;
    std::optional<std::string> saltValue;
    std::optional<std::int64_t> spinCount;
    std::optional<std::string> securityDescriptor;  // carried unchanged

    ProtectedRange(std::string name, MultiCellRange ranges, std::optional<std::string> securityDescriptor = std::nullopt)
        : name(std::move(name)), ranges(std::move(ranges)), securityDescriptor(std::move(securityDescriptor)) {}
    // Space-separated range references; nullopt when one does not read; "" gives no ranges.
    static std::optional<ProtectedRange> fromSqref(std::string name, std::string_view sqref);

    bool operator==(const ProtectedRange&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::SheetProtection> {
    std::size_t operator()(const razad::SheetProtection& p) const noexcept;
};
template <>
struct std::hash<razad::WorkbookProtection> {
    std::size_t operator()(const razad::WorkbookProtection& p) const noexcept;
};
template <>
struct std::hash<razad::ProtectedRange> {
    std::size_t operator()(const razad::ProtectedRange& p) const noexcept;
};
