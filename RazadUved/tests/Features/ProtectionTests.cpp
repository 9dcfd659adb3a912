/*
 * Checks password protection for sheets and workbooks, protected ranges, and the Base64 codec that
 * carries salts and hashes. Legacy passwords become a short hex string, while modern ones are
 * hashed with SHA-512 over a salt and a spin count and stored as four separate fields. The tests
 * set a password or fill in stored fields, then verify, and alter one stored part at a time to
 * show that verification answers false instead of throwing. Invalid arguments to the hashing and
 * setting calls do throw. Oracle tables supply the reference hashes.
 */
#include "RazadUved/Features/Base64.h"
#include "RazadUved/Features/HashPrimitives.h"
#include "RazadUved/Features/Protection.h"

#include "FeatureTestSupport.h"
#include "ProtectionOracles.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace razad;

namespace {

// Folds only ASCII A to Z, which covers the hex digits it is applied to.
std::string lowerCased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

TEST(ProtectionLegacyHash, AgreesWithOpenpyxl) {
    for (const auto& c : oracle::legacyHashes) {
        EXPECT_EQ(LegacyPasswordHash::hash(c.password), c.hash) << c.password;
        // The hash is checked along three paths: computed directly, stored by the setter, and
        // recomputed when the password is verified.
        SheetProtection protection;
        protection.setLegacyPassword(std::string(c.password));
        EXPECT_EQ(protection.passwordHash, c.hash);
        EXPECT_TRUE(protection.verifyLegacyPassword(c.password)) << c.password;
    }
}

TEST(ProtectionLegacyHash, StoredHashesOfEitherLetterCaseVerify) {
    // Files from other producers write the hex digits in lower case, and with
    // leading zeros where the value is short; both name the same hash.
    for (const auto& c : oracle::legacyHashes) {
        SheetProtection protection;
        protection.passwordHash = lowerCased(c.hash);
        EXPECT_TRUE(protection.verifyLegacyPassword(c.password)) << c.hash;
        // An extra leading zero leaves the number unchanged, so stored hashes have to be compared
        // as values and not as strings.
        protection.passwordHash = "0" + std::string(c.hash);
        EXPECT_TRUE(protection.verifyLegacyPassword(c.password)) << c.hash;
        EXPECT_FALSE(protection.verifyLegacyPassword(std::string(c.password) + "x")) << c.hash;
    }
    WorkbookProtection workbook;
    workbook.passwordHash = "cbeb";
    EXPECT_TRUE(workbook.verifyLegacyPassword("test"));
    // Parsing must still be strict: spaces, a sign, a 0x prefix or a trailing non-digit makes the
    // stored hash match nothing, although several of these contain the right digits.
    for (const char* bad : {"", "CBEB ", " CBEB", "CBEBG", "0x CBEB", "-CBEB", "+CBEB"}) {
        workbook.passwordHash = bad;
        EXPECT_FALSE(workbook.verifyLegacyPassword("test")) << bad;
    }
}

TEST(ProtectionLegacyHash, EmptyAndLongPasswords) {
    EXPECT_EQ(LegacyPasswordHash::hash(""), "CE4B");
    // Fifteen Latin-1 characters always give four digits; longer or wider ones need not.
    for (const char* password : {"abcdefghijklmno", "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf"
                                                    "\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf\xc3\xbf"})
        EXPECT_EQ(LegacyPasswordHash::hash(password).size(), 4u) << password;
    std::string euros;
    // Each euro sign is one character of three UTF-8 bytes. Twenty of them give five hex digits,
    // so the hash must not be cut to 16 bits.
    for (int i = 0; i < 20; ++i) euros += "\xe2\x82\xac";
    EXPECT_EQ(LegacyPasswordHash::hash(euros), "76868");
    EXPECT_EQ(LegacyPasswordHash::hash(std::string(30, 'x')).size(), 6u);
    // Without a stored hash nothing verifies, not even the empty password.
    EXPECT_FALSE(SheetProtection().verifyLegacyPassword(""));
    EXPECT_FALSE(SheetProtection().verifyLegacyPassword("test"));
}

TEST(ProtectionModernHash, AgreesWithTheReference) {
    for (const auto& c : oracle::modernHashes) {
        // The hash takes the raw salt bytes, while the record below keeps the salt in its Base64
        // form.
        const auto salt = Base64::decode(c.saltBase64);
        ASSERT_TRUE(salt);
        EXPECT_EQ(Base64::encode(ModernPasswordHash::hash(c.password, *salt, c.spinCount)), c.hashBase64)
            << c.password << " " << c.spinCount;

        SheetProtection sheet;
        sheet.algorithmName = "SHA-512";
        sheet.saltValue = c.saltBase64;
        sheet.saltedHash = c.hashBase64;
        sheet.spinCount = c.spinCount;
        EXPECT_TRUE(sheet.verifyModernPassword(c.password)) << c.password;
        // A trailing space counts as part of the password; nothing is trimmed.
        EXPECT_FALSE(sheet.verifyModernPassword(std::string(c.password) + " ")) << c.password;
    }
}

TEST(ProtectionModernHash, SetThenVerifyRoundTrips) {
    const Bytes salt = featuretest::fromHex("000102030405060708090a0b0c0d0e0f");
    SheetProtection sheet;
    // Passing a salt makes the stored text predictable: the bytes 00 01 02 encode as "AAEC", and
    // the 16 bytes fill 24 characters with two fill signs.
    sheet.setModernPassword(std::string("Secret"), 1000, salt);
    EXPECT_EQ(sheet.algorithmName, "SHA-512");
    EXPECT_EQ(sheet.saltValue, "AAECAwQFBgcICQoLDA0ODw==");
    EXPECT_EQ(sheet.spinCount, 1000);
    EXPECT_TRUE(sheet.verifyModernPassword("Secret"));
    EXPECT_FALSE(sheet.verifyModernPassword("secret"));

    WorkbookProtection workbook(true, false, false);
    // The key symbol lies beyond U+FFFF and takes four UTF-8 bytes, which covers characters that
    // need a surrogate pair in UTF-16. No salt is given, so the setter supplies one.
    workbook.setModernPassword(std::string("\xf0\x9f\x94\x91 key"), 5);
    EXPECT_TRUE(workbook.verifyModernPassword("\xf0\x9f\x94\x91 key"));
    EXPECT_FALSE(workbook.verifyModernPassword("key"));
    EXPECT_TRUE(workbook.locksStructure);
}

TEST(ProtectionModernHash, FreshSaltsDifferAndHold16Bytes) {
    SheetProtection first, second;
    first.setModernPassword(std::string("same"), 10);
    second.setModernPassword(std::string("same"), 10);
    // ASSERT is needed because the next lines dereference the stored salt.
    ASSERT_TRUE(first.saltValue && second.saltValue);
    EXPECT_EQ(Base64::decode(*first.saltValue)->size(), 16u);
    EXPECT_NE(first.saltValue, second.saltValue);
    // The passwords and spin counts are the same, so the difference comes from the salt alone.
    EXPECT_NE(first.saltedHash, second.saltedHash);
    EXPECT_EQ(ModernPasswordHash::makeSalt().size(), 16u);
}

TEST(ProtectionModernHash, MalformedOrUnsupportedStoredValuesNeverVerify) {
    SheetProtection good;
    good.setModernPassword(std::string("pw"), 3, featuretest::fromHex("0102030405060708"));
    // Shows that the unmodified record verifies, so a refusal further down is due to the one
    // change made.
    ASSERT_TRUE(good.verifyModernPassword("pw"));
    // Builds a new record for each case, so changes do not add up.
    const auto fails = [](const char* what, auto change) {
        SheetProtection protection;
        protection.setModernPassword(std::string("pw"), 3, featuretest::fromHex("0102030405060708"));
        change(protection);
        EXPECT_FALSE(protection.verifyModernPassword("pw")) << what;
    };
    fails("lower-case algorithm", [](SheetProtection& p) { p.algorithmName = "sha-512"; });
    fails("other algorithm", [](SheetProtection& p) { p.algorithmName = "SHA-256"; });
    fails("no algorithm", [](SheetProtection& p) { p.algorithmName.reset(); });
    fails("spin count 0", [](SheetProtection& p) { p.spinCount = 0; });
    fails("negative spin count", [](SheetProtection& p) { p.spinCount = -3; });
    // This is 2^32, which would become 0 if it were narrowed to 32 bits.
    fails("spin count beyond 32 bits", [](SheetProtection& p) { p.spinCount = 4294967296; });
    fails("no spin count", [](SheetProtection& p) { p.spinCount.reset(); });
    fails("no salt", [](SheetProtection& p) { p.saltValue.reset(); });
    fails("no hash", [](SheetProtection& p) { p.saltedHash.reset(); });
    // A 64-byte hash takes 88 Base64 characters, so position 40 falls well inside the text.
    fails("line break in the hash", [](SheetProtection& p) { p.saltedHash->insert(40, "\n"); });
    // The 8-byte salt encodes as "AQIDBAUGBwg=". The space goes between two groups of four, and
    // the next case removes the single fill sign.
    fails("space in the salt", [](SheetProtection& p) { p.saltValue->insert(4, " "); });
    fails("fill missing", [](SheetProtection& p) { p.saltValue->pop_back(); });
    fails("hash cut short", [](SheetProtection& p) { p.saltedHash = Base64::encode(Bytes(63, 0)); });
    // The first 64 bytes are still the right hash, so a comparison that stopped at the expected
    // length would accept this record.
    fails("hash one byte long", [](SheetProtection& p) {
        Bytes longer = *Base64::decode(*p.saltedHash);
        longer.push_back(0);
        p.saltedHash = Base64::encode(longer);
    });
}

TEST(ProtectionModernHash, ASpinCountFromAFileCannotMakeACheckRunForHours) {
    // Four billion rounds would take over an hour; the check refuses at once.
    SheetProtection protection;
    protection.setModernPassword(std::string("pw"), 1, featuretest::fromHex("00"));
    // The stored hash was made with one round, so the answer would be false at this count anyway;
    // the time limit below is what shows that the rounds were not run.
    protection.spinCount = ModernPasswordHash::maximumSpinCount;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(protection.verifyModernPassword("pw"));
    protection.spinCount = ModernPasswordHash::maximumVerifiedSpinCount + 1;
    EXPECT_FALSE(protection.verifyModernPassword("pw"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Up to the cap a stored count is honoured.
    protection.setModernPassword(std::string("pw"), ModernPasswordHash::defaultSpinCount, featuretest::fromHex("00"));
    EXPECT_TRUE(protection.verifyModernPassword("pw"));
}

TEST(ProtectionModernHash, SpinCountsOutsideTheRangeAreCallerErrors) {
    // Hashing directly throws for a count that verification merely answers with false: there the
    // count is stored data, here it is an argument.
    EXPECT_THROW(ModernPasswordHash::hash("pw", Bytes{}, 0), std::invalid_argument);
    EXPECT_THROW(ModernPasswordHash::hash("pw", Bytes{}, 4294967296), std::invalid_argument);
    SheetProtection protection;
    EXPECT_THROW(protection.setModernPassword(std::string("pw"), -1), std::invalid_argument);
    // The count is rejected before any field is assigned, so the record still equals a new one.
    EXPECT_EQ(protection, SheetProtection());
}

TEST(ProtectionRecords, SettersTouchOnlyTheirOwnFields) {
    SheetProtection sheet;
    sheet.setLegacyPassword(std::string("legacy"));
    sheet.setModernPassword(std::string("modern"), 2);
    // An absent password clears the four modern fields, and the spin count and salt passed along
    // with it are ignored. The legacy hash stays.
    sheet.setModernPassword(std::nullopt, 2, featuretest::fromHex("01"));
    EXPECT_EQ(sheet.passwordHash, LegacyPasswordHash::hash("legacy"));
    EXPECT_FALSE(sheet.algorithmName || sheet.saltedHash || sheet.saltValue || sheet.spinCount);
    sheet.setModernPassword(std::string("modern"), 2);
    sheet.setLegacyPassword(std::nullopt);
    EXPECT_FALSE(sheet.passwordHash);
    // Clearing the legacy password likewise leaves the modern one working.
    EXPECT_TRUE(sheet.verifyModernPassword("modern"));
    EXPECT_TRUE(sheet.enabled);

    WorkbookProtection workbook;
    workbook.setRevisionsPassword(std::string("rev"));
    EXPECT_EQ(workbook.revisionsPasswordHash, LegacyPasswordHash::hash("rev"));
    EXPECT_FALSE(workbook.passwordHash);
    // The revisions password has its own field and does not unlock the workbook itself.
    EXPECT_FALSE(workbook.verifyLegacyPassword("rev"));
    workbook.setRevisionsPassword(std::nullopt);
    EXPECT_TRUE(workbook.isDefault());
}

TEST(ProtectionRecords, DefaultsAndIsDefault) {
    EXPECT_TRUE(SheetProtection().enabled);
    // A newly constructed record is enabled, so it is not the default state; unprotected() gives
    // that state.
    EXPECT_FALSE(SheetProtection().isDefault());
    EXPECT_TRUE(SheetProtection::unprotected().isDefault());
    const SheetProtection base = SheetProtection::unprotected();
    EXPECT_TRUE(base.allowsSelectingLockedCells && base.allowsSelectingUnlockedCells && base.allowsEditingObjects &&
                base.allowsEditingScenarios);
    EXPECT_FALSE(base.allowsFormattingCells || base.allowsSorting || base.allowsPivotTables);
    // Any single change makes the record non-default.
    const auto changes = std::vector<void (*)(SheetProtection&)>{
        [](SheetProtection& p) { p.allowsFormattingRows = true; },
        [](SheetProtection& p) { p.allowsEditingObjects = false; },
        [](SheetProtection& p) { p.passwordHash = "CBEB"; },
        [](SheetProtection& p) { p.spinCount = 1; },
        [](SheetProtection& p) { p.saltValue = ""; },
    };
    for (auto change : changes) {
        SheetProtection p = base;
        change(p);
        EXPECT_FALSE(p.isDefault());
        // Unequal records may share a hash in general, but these must differ, which shows that the
        // changed fields take part in it.
        EXPECT_NE(std::hash<SheetProtection>{}(p), std::hash<SheetProtection>{}(base));
    }
    // Sixteen positional flags of one type give the compiler no way to notice a swap; comparing
    // with base pins which positions hold true.
    const SheetProtection memberwise(false, true, true, false, false, false, false, false, false, false, false, false,
                                     false, false, true, true);
    EXPECT_EQ(memberwise, base);

    EXPECT_TRUE(WorkbookProtection().isDefault());
    EXPECT_FALSE(WorkbookProtection(false, true, false).isDefault());
    WorkbookProtection withHash;
    withHash.spinCount = 1;
    EXPECT_FALSE(withHash.isDefault());
}

TEST(ProtectionRecords, ProtectedRangesReadTheirSqref) {
    // Dollar signs are accepted and ignored, so $D$4 is the cell in row 4, column 4.
    const auto two = ProtectedRange::fromSqref("Inputs", "A1:B2 $D$4");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->ranges.ranges().size(), 2u);
    EXPECT_TRUE(two->ranges.contains(4, 4));
    EXPECT_FALSE(two->passwordHash || two->securityDescriptor);
    // One unreadable part rejects the whole list, so the valid A1 is not kept on its own.
    EXPECT_FALSE(ProtectedRange::fromSqref("Bad", "A1 nope"));
    // An empty list is valid and gives a range that covers no cells, unlike the unreadable one
    // above.
    const auto empty = ProtectedRange::fromSqref("Empty", "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ranges.empty());
    // Ranges compare as sets.
    EXPECT_EQ(ProtectedRange::fromSqref("R", "A1 B2"), ProtectedRange::fromSqref("R", "B2 A1"));
}

TEST(ProtectionBase64, RfcVectorsAndStrictDecoding) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(asBytes(plain)), encoded);
        const auto decoded = Base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(asText(*decoded), plain);
    }
    const Bytes all = featuretest::generated(5, 256);
    EXPECT_EQ(Base64::decode(Base64::encode(all)), all);
    // The bits of FB FF split into 62, 63 and 60, which are '+', '/' and '8', so both symbols of
    // the standard alphabet appear.
    EXPECT_EQ(Base64::encode(featuretest::fromHex("fbff")), "+/8=");
    // The list covers wrong fill, whitespace, the URL alphabet and text after the fill. "Zh==" is
    // refused because 'h' is 33, whose low four bits are not zero although they belong to no byte;
    // "Zm9=" likewise leaves a stray bit.
    for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zm9v\n", "Zm 9v", "Zm9v\r\nYmFy", "Zg==Zg==",
                            "Zm=v", "Zh==", "Zm9=", "Zm-_", "Zm9vYmFy=", "\xc3\xa9\xc3\xa9"})
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}
