/*
 * Turns passwords into the stored forms used by sheet and workbook protection, and checks
 * passwords against them. Two schemes stand side by side: a short legacy hash kept as hex text,
 * and a salted, iterated SHA-512 hash kept as Base64 with its algorithm name, salt and spin count.
 * The sheet and workbook methods are thin wrappers over shared helpers, so both behave alike. The
 * schemes use separate fields, and setting or clearing one leaves the other as it was.
 */
#include "RazadUved/Features/Protection.h"

#include "RazadUved/Features/Base64.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Features/HashPrimitives.h"
#include "RazadUved/Model/UnicodeText.h"

#include <stdexcept>

namespace razad {

namespace {

// XORs every character, shifted by its 1-based position, into one number, then the length and a
// constant. For "a": 0x61 shifted by 1 is 0xC2, XOR length 1 is 0xC3, XOR 0xCE4B is 0xCE88. An
// empty password gives 0xCE4B.
std::uint64_t legacyValue(std::string_view password) {
    const std::vector<char32_t> scalars = text::scalars(password);
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        // The modulo keeps the shift below 64, since shifting a 64-bit value by 64 is undefined.
        const std::uint64_t v = std::uint64_t(scalars[i]) << ((i + 1) % 64);
        // Bits from position 15 up are folded back to the bottom. A tenth character "a" is 0x61
        // shifted by 10, 0x18400, which folds to 3 | 0x400 = 0x403.
        h ^= (v >> 15) | (v & 0x7FFF);
    }
    h ^= scalars.size();
    return h ^ 0xCE4B;
}

std::optional<std::uint64_t> hexValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return std::nullopt;
        // If any of the top four bits is set, the next shift would lose it. Sixteen significant
        // digits fit and a seventeenth is refused; leading zeros cost nothing.
        if (value >> 60) return std::nullopt;
        value = value << 4 | std::uint64_t(digit);
    }
    return value;
}

// Keeps the four fields together: all are set, or with no password all are cleared.
void setModernFields(std::optional<std::string>& algorithmName, std::optional<std::string>& saltedHash,
                     std::optional<std::string>& saltValue, std::optional<std::int64_t>& spinCount,
                     const std::optional<std::string>& password, std::int64_t count, const std::optional<Bytes>& salt) {
    if (!password) {
        algorithmName.reset();
        saltedHash.reset();
        saltValue.reset();
        spinCount.reset();
        return;
    }
    // A given salt is used as it is, even when empty; only nullopt draws a random one.
    const Bytes saltBytes = salt ? *salt : ModernPasswordHash::makeSalt();
    // Computed before any field is assigned, so a spin count that hash() rejects throws and leaves
    // the previous password in place.
    const Bytes hash = ModernPasswordHash::hash(*password, saltBytes, count);
    algorithmName = std::string(ModernPasswordHash::algorithmName);
    saltedHash = Base64::encode(hash);
    saltValue = Base64::encode(saltBytes);
    spinCount = count;
}

bool verifyModernFields(const std::optional<std::string>& algorithmName, const std::optional<std::string>& saltedHash,
                        const std::optional<std::string>& saltValue, const std::optional<std::int64_t>& spinCount,
                        std::string_view password) {
    // A missing algorithm name also compares unequal here, so a partly filled set of fields never
    // verifies.
    if (algorithmName != ModernPasswordHash::algorithmName || !saltedHash || !saltValue || !spinCount) return false;
    // Must come before hash(), which throws on a count outside its range; here such a count means
    // no match. Counts above maximumVerifiedSpinCount are refused even for the right password,
    // which bounds the work a stored count can demand.
    if (*spinCount < 1 || *spinCount > ModernPasswordHash::maximumSpinCount ||
        *spinCount > ModernPasswordHash::maximumVerifiedSpinCount)
        return false;
    const auto salt = Base64::decode(*saltValue);
    const auto stored = Base64::decode(*saltedHash);
    // The loop below indexes stored by the length of computed, so a shorter stored hash would be
    // read past its end.
    if (!salt || !stored || stored->size() != SHA512::digestSize) return false;
    const Bytes computed = ModernPasswordHash::hash(password, *salt, *spinCount);
    // Collects the differences of all bytes without stopping at the first, so the time taken does
    // not show how many leading bytes agree. It stays 0 only if every byte matches.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < computed.size(); ++i) difference |= computed[i] ^ (*stored)[i];
    return difference == 0;
}

}  // namespace

namespace LegacyPasswordHash {

std::string hash(std::string_view password) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::uint64_t h = legacyValue(password);
    std::string out;
    // Digits come out lowest first and go in at the front. The do-while writes "0" for a zero
    // value, and no leading zeros are added.
    do {
        out.insert(out.begin(), digits[h & 15]);
        h >>= 4;
    } while (h != 0);
    return out;
}

// Compares numbers, not text, so "ce4b" and "00CE4B" both match where hash() would write "CE4B".
// Text that is not hex matches nothing.
bool matches(std::string_view storedHash, std::string_view password) {
    const auto stored = hexValue(storedHash);
    return stored && *stored == legacyValue(password);
}

}  // namespace LegacyPasswordHash

namespace ModernPasswordHash {

Bytes hash(std::string_view password, ByteView salt, std::int64_t spinCount) {
    // The upper bound follows from the round number being written in 32 bits.
    if (spinCount < 1 || spinCount > maximumSpinCount)
        throw std::invalid_argument("password hash spin count outside 1...4294967295");
    Bytes utf16;
    for (char32_t scalar : text::scalars(password)) {
        const auto put = [&](std::uint32_t unit) {
            // Low byte first: the password is hashed as UTF-16 little-endian, without a byte order
            // mark or terminator.
            utf16.push_back(std::uint8_t(unit));
            utf16.push_back(std::uint8_t(unit >> 8));
        };
        // Scalars beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
        // 0xD83D and 0xDE00.
        if (scalar >= 0x10000) {
            put(0xD800 + ((scalar - 0x10000) >> 10));
            put(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        } else {
            put(scalar);
        }
    }
    SHA512::State first;
    // Salt before password; swapping the two updates would give a hash that no longer matches
    // stored ones.
    first.update(salt);
    first.update(utf16);
    // One 68-byte message per round, the previous hash then the round number,
    // hashed in place: 100,000 rounds by default, none of them allocating.
    std::array<std::uint8_t, 68> round;
    // Fills the first 64 bytes. The last four are written at the start of each round, so nothing
    // uninitialised is hashed.
    first.finalize(round.data());
    for (std::int64_t i = 0; i < spinCount; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        // The round number counts from 0, little-endian: round 258 is written as 02 01 00 00.
        round[64] = std::uint8_t(n), round[65] = std::uint8_t(n >> 8), round[66] = std::uint8_t(n >> 16),
        round[67] = std::uint8_t(n >> 24);
        // Each round needs a fresh state. Its digest overwrites the previous one at the front of
        // the buffer, ready for the next round.
        SHA512::State state;
        state.update(round);
        state.finalize(round.data());
    }
    Bytes h;
    // Copies only the digest and leaves out the trailing round number.
    appendBytes(h, round.data(), SHA512::digestSize);
    return h;
}

// A new salt on each call, so setting the same password twice stores different hashes.
Bytes makeSalt() { return RandomBytes::generate(16); }

}  // namespace ModernPasswordHash

// Sixteen bools in a row: arguments passed in the wrong order still compile, so check them against
// the parameter list.
SheetProtection::SheetProtection(bool enabled, bool allowsSelectingLockedCells, bool allowsSelectingUnlockedCells,
                                 bool allowsFormattingCells, bool allowsFormattingColumns, bool allowsFormattingRows,
                                 bool allowsInsertingColumns, bool allowsInsertingRows, bool allowsInsertingHyperlinks,
                                 bool allowsDeletingColumns, bool allowsDeletingRows, bool allowsSorting,
                                 bool allowsFiltering, bool allowsPivotTables, bool allowsEditingObjects,
                                 bool allowsEditingScenarios)
    : enabled(enabled),
      allowsSelectingLockedCells(allowsSelectingLockedCells),
      allowsSelectingUnlockedCells(allowsSelectingUnlockedCells),
      allowsFormattingCells(allowsFormattingCells),
      allowsFormattingColumns(allowsFormattingColumns),
      allowsFormattingRows(allowsFormattingRows),
      allowsInsertingColumns(allowsInsertingColumns),
      allowsInsertingRows(allowsInsertingRows),
      allowsInsertingHyperlinks(allowsInsertingHyperlinks),
      allowsDeletingColumns(allowsDeletingColumns),
      allowsDeletingRows(allowsDeletingRows),
      allowsSorting(allowsSorting),
      allowsFiltering(allowsFiltering),
      allowsPivotTables(allowsPivotTables),
      allowsEditingObjects(allowsEditingObjects),
      allowsEditingScenarios(allowsEditingScenarios) {}

// Starts from the default settings and changes only enabled, so the allows flags keep their
// default values.
SheetProtection SheetProtection::unprotected() {
    SheetProtection protection;
    protection.enabled = false;
    return protection;
}

// nullopt removes the password, while an empty string still stores a hash, "CE4B".
void SheetProtection::setLegacyPassword(const std::optional<std::string>& password) {
    passwordHash = password ? std::optional(LegacyPasswordHash::hash(*password)) : std::nullopt;
}

// With no stored hash the answer is false for every password, the empty one included. The enabled
// flag plays no part.
bool SheetProtection::verifyLegacyPassword(std::string_view password) const {
    return passwordHash && LegacyPasswordHash::matches(*passwordHash, password);
}

// Throws std::invalid_argument for a spin count outside hash()'s range, leaving the fields
// unchanged; with nullopt as password the count is not looked at.
void SheetProtection::setModernPassword(const std::optional<std::string>& password, std::int64_t count,
                                        const std::optional<Bytes>& salt) {
    setModernFields(algorithmName, saltedHash, saltValue, spinCount, password, count, salt);
}

bool SheetProtection::verifyModernPassword(std::string_view password) const {
    return verifyModernFields(algorithmName, saltedHash, saltValue, spinCount, password);
}

void WorkbookProtection::setLegacyPassword(const std::optional<std::string>& password) {
    passwordHash = password ? std::optional(LegacyPasswordHash::hash(*password)) : std::nullopt;
}

bool WorkbookProtection::verifyLegacyPassword(std::string_view password) const {
    return passwordHash && LegacyPasswordHash::matches(*passwordHash, password);
}

// The revisions password has a field of its own in the legacy form, apart from the workbook's
// password.
void WorkbookProtection::setRevisionsPassword(const std::optional<std::string>& password) {
    revisionsPasswordHash = password ? std::optional(LegacyPasswordHash::hash(*password)) : std::nullopt;
}

void WorkbookProtection::setModernPassword(const std::optional<std::string>& password, std::int64_t count,
                                           const std::optional<Bytes>& salt) {
    setModernFields(algorithmName, saltedHash, saltValue, spinCount, password, count, salt);
}

bool WorkbookProtection::verifyModernPassword(std::string_view password) const {
    return verifyModernFields(algorithmName, saltedHash, saltValue, spinCount, password);
}

// Gives nullopt when the range text does not parse. No password is set on the result.
std::optional<ProtectedRange> ProtectedRange::fromSqref(std::string name, std::string_view sqref) {
    auto ranges = MultiCellRange::parseRanges(sqref);
    if (!ranges) return std::nullopt;
    return ProtectedRange(std::move(name), std::move(*ranges));
}

}  // namespace razad

using razad::hashing::all;

// Takes in the stored hashes and salt, so two sheets given the same password with random salts
// normally hash differently.
std::size_t std::hash<razad::SheetProtection>::operator()(const razad::SheetProtection& p) const noexcept {
    return all(p.enabled, p.passwordHash, p.algorithmName, p.saltedHash, p.saltValue, p.spinCount,
                  p.allowsSelectingLockedCells, p.allowsSelectingUnlockedCells, p.allowsFormattingCells,
                  p.allowsFormattingColumns, p.allowsFormattingRows, p.allowsInsertingColumns, p.allowsInsertingRows,
                  p.allowsInsertingHyperlinks, p.allowsDeletingColumns, p.allowsDeletingRows, p.allowsSorting,
                  p.allowsFiltering, p.allowsPivotTables, p.allowsEditingObjects, p.allowsEditingScenarios);
}
std::size_t std::hash<razad::WorkbookProtection>::operator()(const razad::WorkbookProtection& p) const noexcept {
    return all(p.locksStructure, p.locksWindows, p.locksRevision, p.passwordHash, p.revisionsPasswordHash,
                  p.algorithmName, p.saltedHash, p.saltValue, p.spinCount);
}
// Covers the password fields and security descriptor besides name and ranges, so changing any of
// them while the value is a key in an unordered container would make it unfindable.
std::size_t std::hash<razad::ProtectedRange>::operator()(const razad::ProtectedRange& p) const noexcept {
    return all(p.name, p.ranges, p.passwordHash, p.algorithmName, p.saltedHash, p.saltValue, p.spinCount,
                  p.securityDescriptor);
}
