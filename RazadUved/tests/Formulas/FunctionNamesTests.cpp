/*
 * Checks how function names translate between the form kept in a formula tree and the form written
 * in xlsx or ods text. StoredNames covers reading, WrittenNames covers printing, and the last test
 * walks the mapping table that joins the two and takes its entries in both directions. The lookup
 * tables are built on first use and shared by the whole process, so the concurrency test has to
 * run before any other code that looks up a name.
 */
#include "RazadUved/Formulas/FunctionNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace razad;

namespace {
constexpr SheetFormat xlsx = SheetFormat::xlsx;
constexpr SheetFormat ods = SheetFormat::ods;
}  // namespace

// First, so that it sees the tables before anything else in this program
// builds them: eight threads racing to the first use build them once.
TEST(FunctionNames, ConcurrentFirstUseBuildsTheTablesOnce) {
    // An ASSERT rather than an EXPECT, because with the tables already built the race below would
    // prove nothing.
    ASSERT_EQ(FormulaFunctionNames::buildCount(), 0) << "another test used the tables first";
    std::atomic<int> ready{0};
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            // The counter acts as a starting gate: each thread spins until all eight have arrived,
            // so the first lookups overlap as closely as possible.
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            // Each thread writes a slot of its own in a vector sized beforehand, so no lock is
            // needed. That is also why i is captured by value while the rest is captured by
            // reference.
            results[std::size_t(i)] = FormulaFunctionNames::storedName("acot", ods);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(FormulaFunctionNames::buildCount(), 1);
    for (const auto& r : results) EXPECT_EQ(r, "_xlfn.ACOT");
}

TEST(FunctionNames, StoredNames) {
    struct Case {
        const char* written;
        SheetFormat dialect;
        const char* stored;
    };
    // Case is ignored for known names, but the _xlfn. prefix is matched exactly: _XLFN.concat
    // keeps its odd prefix and has just its last part upper-cased, as my.addin.total does. A bare
    // ACOT gains the prefix when read from ods and stays bare when read from xlsx. The sharp s
    // must become SS, and its literal is split because the following e would otherwise be read as
    // part of the hex escape.
    const Case cases[] = {
        {"LEGACY.NORMSINV", ods, "NORMSINV"},
        {"legacy.normsinv", ods, "NORMSINV"},
        {"ACOT", xlsx, "ACOT"},
        {"acot", ods, "_xlfn.ACOT"},
        {"_xlfn.ACOT", xlsx, "_xlfn.ACOT"},
        {"_xlfn.acot", xlsx, "_xlfn.ACOT"},
        {"SKEWP", ods, "_xlfn.SKEW.P"},
        {"_xlfn.skew.p", xlsx, "_xlfn.SKEW.P"},
        {"JIS", xlsx, "DBCS"},
        {"JIS", ods, "DBCS"},
        {"dbcs", xlsx, "DBCS"},
        {"FORMULA", ods, "_xlfn.FORMULATEXT"},
        {"sort", ods, "_xlfn._xlws.SORT"},
        {"filter", xlsx, "_xlfn._xlws.FILTER"},
        {"_xlfn._xlws.Filter", xlsx, "_xlfn._xlws.FILTER"},
        {"anchorarray", xlsx, "_xlfn.ANCHORARRAY"},
        {"_xlfn.concat", xlsx, "_xlfn.CONCAT"},
        {"_XLFN.concat", xlsx, "_XLFN.CONCAT"},
        {"my.addin.total", xlsx, "my.addin.TOTAL"},
        {"sum", ods, "SUM"},
        {"stra\xC3\x9F" "e", xlsx, "STRASSE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormulaFunctionNames::storedName(c.written, c.dialect), c.stored) << c.written;
}

TEST(FunctionNames, WrittenNames) {
    struct Case {
        const char* stored;
        SheetFormat dialect;
        const char* written;
    };
    // Printing is not a plain inverse of reading: a bare ACOT read from xlsx is written back as
    // _xlfn.ACOT. Names without a mapping, such as Unknown, pass through with their case
    // untouched.
    const Case cases[] = {
        {"NORMSINV", ods, "LEGACY.NORMSINV"},
        {"NORMSINV", xlsx, "NORMSINV"},
        {"ACOT", xlsx, "_xlfn.ACOT"},
        {"ACOT", ods, "ACOT"},
        {"_xlfn.ACOT", xlsx, "_xlfn.ACOT"},
        {"_xlfn.ACOT", ods, "ACOT"},
        {"_xlfn.SKEW.P", ods, "SKEWP"},
        {"DBCS", ods, "JIS"},
        {"CHIDIST", ods, "LEGACY.CHIDIST"},
        {"_xlfn.FORMULATEXT", ods, "FORMULA"},
        {"FORMULA", xlsx, "_xlfn.FORMULATEXT"},
        {"_xlfn._xlws.SORT", ods, "_xlfn._xlws.SORT"},
        {"my.addin.TOTAL", ods, "my.addin.TOTAL"},
        {"Unknown", xlsx, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormulaFunctionNames::writtenName(c.stored, c.dialect), c.written) << c.stored;
}

TEST(FunctionNames, XlsxOnlyAndUnprefixed) {
    for (const char* name : {"_xlfn.CONCAT", "FILTER", "_xlfn._xlws.FILTER", "xlookup", "_xlfn.ANCHORARRAY"})
        EXPECT_TRUE(FormulaFunctionNames::isXlsxOnly(name)) << name;
    // A prefix alone does not make a name exclusive to xlsx, as _xlfn.IFNA shows.
    for (const char* name : {"_xlfn.IFNA", "SUM", "TDIST", "ACOT", "CHIDIST", "_xlfn.skew.p"})
        EXPECT_FALSE(FormulaFunctionNames::isXlsxOnly(name)) << name;
    EXPECT_EQ(FormulaFunctionNames::unprefixedName("_xlfn._xlws.filter"), "FILTER");
    EXPECT_EQ(FormulaFunctionNames::unprefixedName("_xlfn.xlookup"), "XLOOKUP");
    // The prefix is dropped just for names that exist in xlsx alone, so ACOT keeps it and the
    // whole name is upper-cased.
    EXPECT_EQ(FormulaFunctionNames::unprefixedName("_xlfn.acot"), "_XLFN.ACOT");
    // Unlike storedName, this lookup accepts the prefix in upper case.
    EXPECT_EQ(FormulaFunctionNames::dynamicArrayStoredName("_XLFN._XLWS.FILTER"), "_xlfn._xlws.FILTER");
    EXPECT_EQ(FormulaFunctionNames::dynamicArrayStoredName("SUM"), std::nullopt);
}

TEST(FunctionNames, MappingsAreTheExplicitPairsThenTheFutureFunctions) {
    // Entries 0 to 10 are the 11 explicit pairs and 11 to 52 the 42 future functions. A function
    // added to either group moves these indexes.
    ASSERT_EQ(FormulaFunctionNames::mappingCount(), 53u);
    EXPECT_EQ(FormulaFunctionNames::mapping(0), (FormulaFunctionNames::Mapping{"DBCS", "JIS"}));
    EXPECT_EQ(FormulaFunctionNames::mapping(10), (FormulaFunctionNames::Mapping{"_xlfn.SKEW.P", "SKEWP"}));
    EXPECT_EQ(FormulaFunctionNames::mapping(11), (FormulaFunctionNames::Mapping{"_xlfn.ACOT", "ACOT"}));
    EXPECT_EQ(FormulaFunctionNames::mapping(52), (FormulaFunctionNames::Mapping{"_xlfn.XOR", "XOR"}));
    // Every stored name prints back to itself in xlsx and survives a trip through ods.
    for (std::size_t i = 0; i < FormulaFunctionNames::mappingCount(); ++i) {
        // Two entries sharing a name on either side would fail here, since a lookup can return
        // just one of them. For entry 10, _xlfn.SKEW.P is written as SKEWP in ods and must be read
        // back as _xlfn.SKEW.P.
        const auto& m = FormulaFunctionNames::mapping(i);
        EXPECT_EQ(FormulaFunctionNames::writtenName(m.xlsx, xlsx), m.xlsx);
        EXPECT_EQ(FormulaFunctionNames::writtenName(m.xlsx, ods), m.ods);
        EXPECT_EQ(FormulaFunctionNames::storedName(m.ods, ods), m.xlsx);
        EXPECT_EQ(FormulaFunctionNames::storedName(m.xlsx, xlsx), m.xlsx);
    }
}
