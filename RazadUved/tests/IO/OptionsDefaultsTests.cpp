// Option records made with nothing named equal the same records with every
// default spelled out; the text-valued enumerations read only their texts;
// the helpers a read starts follow its size and the processors at hand.
#include "RazadUved/IO/CSVOptions.h"
#include "RazadUved/IO/Processors.h"
#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/TextEncoding.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <sched.h>
#include <thread>

namespace razad {
namespace {

// Equal values must also hash alike, or unordered containers would miss them. A field that enters
// the hash but not the comparison is caught by the second check.
template <typename T>
void expectSameValue(const T& a, const T& b) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<T>{}(a), std::hash<T>{}(b));
}

TEST(OptionsDefaults, MadeEmptyEqualsSpelledOut) {
    expectSameValue(CSVDialect(), CSVDialect{U',', U'"'});
    expectSameValue(CSVDialect::csv(), CSVDialect());
    EXPECT_EQ(CSVDialect::tsv(), (CSVDialect{U'\t', U'"'}));
    EXPECT_EQ(CSVDialect::semicolon(), (CSVDialect{U';', U'"'}));
    EXPECT_NE(CSVDialect::csv(), (CSVDialect{U',', U'\''}));
    // Both dialects hold the same two characters with the roles swapped. A hash that merely xored
    // its fields would give the same result for both.
    EXPECT_NE(std::hash<CSVDialect>{}(CSVDialect{U',', U';'}), std::hash<CSVDialect>{}(CSVDialect{U';', U','}));

    // The values are given by position, so adding or moving a field means going over these lists
    // again.
    expectSameValue(CSVReadOptions(), CSVReadOptions{std::nullopt, std::nullopt, false, {}, false});
    expectSameValue(CSVWriteOptions(), CSVWriteOptions{TextEncoding::utf8, false, CSVDialect::csv(), CSVNewline::crlf,
                                                       std::nullopt, false, std::nullopt, false, CSVQuoting::asNeeded});
    // The largest number here is the top of the signed 64-bit range. The four limits are the ones
    // a bare ZipLimits starts with.
    expectSameValue(ReadOptions(),
                    ReadOptions{FormulaCellReading::formulas, true, CSVReadOptions(), std::nullopt,
                                9'223'372'036'854'775'807, ZipLimits{100'000, 17'179'869'184, 1'000, 16'777'216},
                                std::nullopt, std::nullopt});
    expectSameValue(WriteOptions(), WriteOptions{CSVWriteOptions(), 10});

    ReadOptions changed;
    // A change inside the nested limits has to reach the comparison of the whole record.
    changed.limits.ratioFloor = 1;
    EXPECT_NE(changed, ReadOptions());
    // Starting again from the defaults leaves the sheet selection as the sole difference.
    changed = ReadOptions();
    changed.sheets = SheetSelection::indices({0});
    EXPECT_NE(changed, ReadOptions());
}

TEST(OptionsDefaults, TextValuedEnumerationsReadOnlyTheirTexts) {
    EXPECT_EQ(rawValue(CSVNewline::crlf), "\r\n");
    EXPECT_EQ(rawValue(CSVNewline::lf), "\n");
    EXPECT_EQ(fromRawValue<CSVNewline>("\r\n"), CSVNewline::crlf);
    EXPECT_EQ(fromRawValue<CSVNewline>("\n"), CSVNewline::lf);
    // A lone carriage return and the reversed pair give no value; neither falls back to the
    // nearest newline.
    EXPECT_EQ(fromRawValue<CSVNewline>("\r"), std::nullopt);
    EXPECT_EQ(fromRawValue<CSVNewline>("\n\r"), std::nullopt);

    EXPECT_EQ(rawValue(FormulaCellReading::cachedValues), "cachedValues");
    EXPECT_EQ(fromRawValue<FormulaCellReading>("formulas"), FormulaCellReading::formulas);
    EXPECT_EQ(fromRawValue<FormulaCellReading>("Formulas"), std::nullopt);
    EXPECT_EQ(allCases<FormulaCellReading>().size(), 2u);
}

TEST(OptionsDefaults, SheetSelectionsCompareExactly) {
    const auto named = SheetSelection::named({"Data", "Summary"});
    // A selection by name ignores the position, here 7, and compares the name with its case. A
    // selection by index ignores the name and counts from 0.
    EXPECT_TRUE(named.includes("Data", 7));
    EXPECT_FALSE(named.includes("data", 0));
    const auto first = SheetSelection::indices({0});
    EXPECT_TRUE(first.includes("Anything", 0));
    EXPECT_FALSE(first.includes("Anything", 1));
    // Two selections that pick no sheet still differ when one goes by name and the other by index.
    EXPECT_NE(SheetSelection::named({}), SheetSelection::indices({}));
}

TEST(OptionsDefaults, WorkersFollowTheSizeOfTheWorksheets) {
    ReadOptions automatic;
    // The arguments are the number of sheets, their size and the number of processors. A single
    // sheet gets one worker however large it is. With more sheets, helpers start at 0x400000, so
    // one less still gives 1. From there the count is the smaller of sheets and processors: 4 of
    // 8, then 8 for 20 sheets.
    EXPECT_EQ(automatic.workerCount(1, 1 << 30, 8), 1);
    EXPECT_EQ(automatic.workerCount(4, 0x3FFFFF, 8), 1);
    EXPECT_EQ(automatic.workerCount(4, 0x400000, 8), 4);
    EXPECT_EQ(automatic.workerCount(20, 0x400000, 8), 8);
    ReadOptions given;
    given.concurrency = 0;
    // A given count overrides the size rule, as the 3 workers for size 0 show, but it is kept
    // between 1 and the number of sheets: 0 becomes 1, and 30 becomes 4.
    EXPECT_EQ(given.workerCount(4, 1 << 30, 8), 1);
    given.concurrency = 3;
    EXPECT_EQ(given.workerCount(4, 0, 8), 3);
    given.concurrency = 30;
    EXPECT_EQ(given.workerCount(4, 0, 8), 4);
}

// A process kept to some processors (taskset, a container's cpuset) sizes
// its helpers by those, not by all the machine has.
TEST(OptionsDefaults, HelpersAreCountedByTheProcessorsTheThreadMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(availableProcessors(), unsigned(CPU_COUNT(&allowed)));
    // Processor 0 may be outside the allowed set, so the test takes the lowest one it may use. The
    // loop ends because a running thread has at least one.
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    unsigned onOne = 0;
    // Affinity belongs to the thread, so narrowing it on a helper leaves the test's own thread as
    // it was. The join makes the result visible before it is checked.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // If the affinity can't be set, onOne stays 0 and the expectation below fails.
        if (sched_setaffinity(0, sizeof one, &one) == 0) onOne = availableProcessors();
    }).join();
    EXPECT_EQ(onOne, 1u);
}

TEST(OptionsDefaults, EveryOfferedEncodingHasAConverter) {
    for (const TextEncoding encoding : allTextEncodings) {
        const std::string name(converterName(encoding));
        const iconv_t converter = iconv_open("UTF-8", name.c_str());
        // iconv_open reports an unknown name with this value and not with null, and such a handle
        // must not be closed.
        EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << name;
        if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
        // The converter's name must also read back as the same encoding, so two encodings can't
        // share one name.
        EXPECT_EQ(textEncodingNamed(name), encoding);
        EXPECT_FALSE(encodingName(encoding).empty());
    }
    EXPECT_EQ(textEncodingNamed("windows-1252"), TextEncoding::windowsLatin1);
    EXPECT_EQ(textEncodingNamed("latin-9"), std::nullopt);
    EXPECT_EQ(encodingName(TextEncoding::utf8), "Unicode (UTF-8)");
}

}  // namespace
}  // namespace razad
