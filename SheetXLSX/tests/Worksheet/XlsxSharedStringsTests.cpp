/*
 * Tests the shared string table from single entries up to a full save. intern() returns the
 * position of a value together with its phonetic guide, adding it if new, and xml() or write()
 * then lists the entries in position order, which is what cells refer to by number. Small cases
 * fix the exact XML, a plain map serves as the reference for many random draws, and the last tests
 * watch how the part is streamed and how much memory a save needs.
 */
#include "SheetXLSX/Worksheet/SharedStringTable.h"
#include "SheetXLSX/Writing/PackageWriter.h"
#include "SheetXLSX/Writing/PieceBuffer.h"
#include "SheetXLSX/Writing/StyleRegistry.h"

#include "../Writing/WritingTestSupport.h"

#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <unordered_map>

using namespace sheetxlsx;
using razad::CellValue;

namespace {

TEST(XlsxSharedStrings, RepeatedTextsShareAnEntryAndSeededOnesKeepTheirPositions) {
    StyleRegistry styles;
    SharedStringTable table;
    EXPECT_EQ(table.intern(CellValue::text("a"), {}), 0);
    EXPECT_EQ(table.intern(CellValue::text("b"), {}), 1);
    EXPECT_EQ(table.intern(CellValue::text("a"), {}), 0);
    // Three interns gave two entries, and the expected count is 2 as well: it follows the entries,
    // not the number of uses.
    EXPECT_EQ(table.xml(styles),
              "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" "
              "uniqueCount=\"2\"><si><t>a</t></si><si><t>b</t></si></sst>");
    // The repeated x keeps its own slot, because cells of a source file may refer to position 2.
    // Lookups still find the first one, so x gives 0 and the new z goes to 3.
    SharedStringTable seeded({CellValue::text("x"), CellValue::text("y"), CellValue::text("x")}, {});
    EXPECT_EQ(seeded.intern(CellValue::text("x"), {}), 0);
    EXPECT_EQ(seeded.intern(CellValue::text("z"), {}), 3);
    EXPECT_NE(seeded.xml(styles).find("count=\"4\" uniqueCount=\"4\""), std::string::npos);
}

TEST(XlsxSharedStrings, SpacesRunsAndPhoneticGuides) {
    StyleRegistry styles;
    SharedStringTable table;
    razad::Font bold;
    bold.bold = true;
    table.intern(CellValue::text(" lead"), {});
    table.intern(CellValue::text("in side"), {});
    // These three bytes are the ideographic space, U+3000, which counts as an edge space just like
    // an ordinary one.
    table.intern(CellValue::text("\xE3\x80\x80wide"), {});
    // The second run has no font, so it must be written without run properties, and its leading
    // space needs preserving on its own.
    table.intern(CellValue::richText({{"Bold", bold, {}}, {" plain", {}, {}}}), {});
    const auto guide = razad::PhoneticText{
        {{"abc", 0, 2}}, razad::PhoneticText::Kind::hiragana, razad::PhoneticText::Alignment::left, std::nullopt};
    EXPECT_EQ(table.intern(CellValue::text("kanji"), guide), 4);
    // The same text without the guide is a separate entry, otherwise one cell would gain or lose
    // the other's reading.
    EXPECT_EQ(table.intern(CellValue::text("kanji"), {}), 5);
    // A value that isn't text still takes a position, written as an empty text, so the positions
    // after it stay right.
    table.intern(CellValue::integer(3), {});
    const std::string xml = table.xml(styles);
    EXPECT_NE(xml.find("<si><t xml:space=\"preserve\"> lead</t></si><si><t>in side</t></si>"
                       "<si><t xml:space=\"preserve\">\xE3\x80\x80wide</t></si>"
                       "<si><r><rPr><b val=\"1\"/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> plain</t></r></si>"
                       "<si><t>kanji</t><rPh sb=\"0\" eb=\"2\"><t>abc</t></rPh>"
                       "<phoneticPr fontId=\"0\" type=\"Hiragana\" alignment=\"left\"/></si>"
                       "<si><t>kanji</t></si><si><t></t></si>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(writingtest::xmlProblem(xml), std::nullopt);
}

// A space inside a text needs no marking, but a tab or line feed does wherever it stands. A lone
// carriage return in the middle does not.
TEST(XlsxSharedStrings, SpacePreservationFollowsEdgesLineFeedsAndTabs) {
    const std::pair<std::string, bool> cases[] = {
        {" lead", true},      {"trail ", true},           {"in side", false},         {"tab\there", true},
        {"line\nfeed", true}, {"\xE3\x80\x80wide", true}, {"wide\xE3\x80\x80", true}, {"cr\ronly", false},
    };
    for (const auto& [text, preserved] : cases) {
        const auto xml = textElementXML(text);
        EXPECT_EQ(xml.starts_with("<t xml:space=\"preserve\">"), preserved) << xml;
    }
}

TEST(XlsxSharedStrings, ATextAndAOneRunRichTextAreTwoEntries) {
    SharedStringTable table;
    EXPECT_EQ(table.intern(CellValue::text("same"), {}), 0);
    EXPECT_EQ(table.intern(CellValue::richText({{"same", std::nullopt, std::nullopt}}), {}), 1);
    // Two guides from this helper differ only in their reading, so the positions below show that
    // the guide's content is part of the key: a gives 2, b gives 3, and a again gives 2.
    const auto guide = [](std::string reading) {
        return razad::PhoneticText{{{std::move(reading), 0, 1}},
                                   razad::PhoneticText::Kind::hiragana,
                                   razad::PhoneticText::Alignment::left,
                                   std::nullopt};
    };
    EXPECT_EQ(table.intern(CellValue::text("same"), guide("a")), 2);
    EXPECT_EQ(table.intern(CellValue::text("same"), guide("b")), 3);
    EXPECT_EQ(table.intern(CellValue::text("same"), guide("a")), 2);
}

// The entries as a plain map holds them, each value beside its guide: the
// positions the table must give, new entries appended.
struct PlainEntry {
    CellValue value = CellValue::integer(0);
    std::optional<razad::PhoneticText> phonetic;
    // Compares the value and the guide together, which is the rule the table under test must
    // follow.
    bool operator==(const PlainEntry&) const = default;
};
struct PlainEntryHash {
    std::size_t operator()(const PlainEntry& entry) const noexcept {
        // Equal entries hash alike, as the map requires. The 7 merely stands in for a missing
        // guide; a collision costs time and not correctness, since equality decides.
        return entry.value.hash() ^ (entry.phonetic ? std::hash<razad::PhoneticText>{}(*entry.phonetic) : 7);
    }
};
struct PlainTable {
    std::vector<PlainEntry> items;
    std::unordered_map<PlainEntry, std::int64_t, PlainEntryHash> index;
    std::int64_t intern(const PlainEntry& entry) {
        // The size is taken before the entry is appended, so it is the position a new entry will
        // get. For a known entry try_emplace changes nothing and the old position is returned.
        // Interning a, b, a gives 0, 1, 0.
        const auto [found, added] = index.try_emplace(entry, std::int64_t(items.size()));
        if (added) items.push_back(entry);
        return found->second;
    }
};

// Texts, rich texts, guides and other values drawn from small pools, so that
// most draws repeat an entry and the table grows through several sizes.
struct EntryPool {
    std::mt19937 random;
    explicit EntryPool(unsigned seed) : random(seed) {}
    // The generator is seeded by the caller, so a failing draw can be reproduced from the seed and
    // the draw number in the test's message.
    PlainEntry draw() {
        const auto pick = [&](unsigned n) { return unsigned(random() % n); };
        PlainEntry entry;
        // Up to two trailing spaces make texts that differ only at the end, and bring space
        // preservation into the XML comparison.
        const std::string text = "t" + std::to_string(pick(20'000)) + std::string(pick(3), ' ');
        // One draw in ten is a rich text and one in ten an integer from 0 to 49; the other eight
        // are plain texts.
        switch (pick(10)) {
            case 0: entry.value = CellValue::richText({{text, std::nullopt, std::nullopt}}); break;
            case 1: entry.value = CellValue::integer(pick(50)); break;
            default: entry.value = CellValue::text(text); break;
        }
        // About one entry in twenty gets a guide, with one of three readings, so the same value
        // turns up with and without one.
        if (pick(20) == 0) {
            entry.phonetic = razad::PhoneticText{{{"r" + std::to_string(pick(3)), 0, 1}},
                                                 razad::PhoneticText::Kind::hiragana,
                                                 razad::PhoneticText::Alignment::left,
                                                 std::nullopt};
        }
        return entry;
    }
};

TEST(XlsxSharedStrings, PositionsAndTextAgreeWithAPlainMapOverManyDraws) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        EntryPool pool(seed);
        // A seeded table keeps every position of its seed, duplicates included.
        std::vector<CellValue> seedValues;
        std::vector<std::optional<razad::PhoneticText>> seedGuides;
        PlainTable plain;
        // Seed 1 starts from an empty table, seed 2 from values with their guides, and seed 3 from
        // the values alone.
        const int seeded = seed == 1 ? 0 : 5'000;
        for (int i = 0; i < seeded; ++i) {
            PlainEntry entry = pool.draw();
            seedValues.push_back(entry.value);
            seedGuides.push_back(entry.phonetic);
            // The index keeps the first position of a repeated entry, while the list below takes
            // every one. PlainTable::intern would skip the repeats and shift the later positions.
            plain.index.try_emplace(entry, std::int64_t(plain.items.size()));
            plain.items.push_back(std::move(entry));
        }
        SharedStringTable table(seedValues, seed == 3 ? std::vector<std::optional<razad::PhoneticText>>{} : seedGuides);
        if (seed == 3) {
            // Without the guides the seed's entries are plain values.
            for (int i = 0; i < seeded; ++i) plain.items[std::size_t(i)].phonetic.reset();
            // Entries that differed only in their guide are now equal, and the old keys still hold
            // guides. The index is rebuilt from the front so that the first of the equal entries
            // wins.
            plain.index.clear();
            for (std::size_t i = 0; i < plain.items.size(); ++i) plain.index.try_emplace(plain.items[i], std::int64_t(i));
        }
        for (int i = 0; i < 60'000; ++i) {
            const PlainEntry entry = pool.draw();
            const auto expected = plain.intern(entry);
            // Stops at the first difference, since one wrong position would shift those after it.
            ASSERT_EQ(table.intern(entry.value, entry.phonetic), expected) << "draw " << i;
        }
        ASSERT_EQ(table.size(), plain.items.size());

        StyleRegistry styles, plainStyles;
        std::vector<CellValue> values;
        std::vector<std::optional<razad::PhoneticText>> guides;
        for (const auto& item : plain.items) {
            values.push_back(item.value);
            guides.push_back(item.phonetic);
        }
        // Positions alone wouldn't show what was stored. A second table seeded with the plain list
        // must give the same XML, which compares the contents too; each table gets its own style
        // registry so that neither affects the other.
        EXPECT_EQ(table.xml(styles), SharedStringTable(values, guides).xml(plainStyles));
    }
}

// The part is handed on in runs as it is written, never gathered whole.
TEST(XlsxSharedStrings, TheTableIsWrittenInRuns) {
    SharedStringTable table;
    for (int i = 0; i < 50'000; ++i) table.intern(CellValue::text("text number " + std::to_string(i)), {});
    StyleRegistry styles;
    std::vector<std::size_t> runs;
    std::string whole;
    // Records the size of each run next to its bytes, so both the streaming and the joined text
    // can be checked.
    PieceBuffer pieces([&](razad::ByteView bytes) {
        runs.push_back(bytes.size());
        whole.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
    table.write(pieces, styles);
    // Delivers the last partial run; without it the joined text would be cut short.
    pieces.flush();
    EXPECT_GT(runs.size(), 10u);
    // A run may pass the threshold, as a piece can overshoot it, but must stay under twice that
    // size.
    EXPECT_LT(*std::max_element(runs.begin(), runs.end()), 2 * PieceBuffer::threshold);
    EXPECT_EQ(whole, table.xml(styles));
    EXPECT_EQ(writingtest::xmlProblem(whole), std::nullopt);
}

// A save of 200,000 distinct texts (about 5 MB of characters) grows the
// process's peak by what the texts' index and the compressed package take,
// not by hundreds of bytes a text: the table holds each entry once, and
// shares the model's characters.
TEST(XlsxSharedStrings, ASaveOfManyDistinctTextsCostsLittleBeyondThem) {
    constexpr int texts = 200'000;
    // Declared outside the setup lambda because the save lambda it returns refers to the workbook
    // after the setup has ended.
    std::optional<razad::Workbook> workbook;
    const auto growth = writingtest::peakGrowthOf([&] {
        razad::Sheet sheet("Texts");
        for (int i = 0; i < texts; ++i) {
            // Four texts a row: number 5 lands in row 2, column 2, and the last one in row 50,000,
            // column 4.
            sheet.setValue(CellValue::text("distinct text " + std::to_string(i)), i / 4 + 1, i % 4 + 1);
        }
        workbook.emplace(std::vector<razad::Sheet>{std::move(sheet)});
        // The save is returned as a separate step, so building the workbook is kept apart from it.
        // Its result, the package size, comes back as the growth's value.
        return [&] { return long(WorkbookWriter::writeWorkbookPackage(*workbook, false, {}).data.size()); };
    });
    ASSERT_TRUE(growth);
    const long grownKB = growth->grownKB, packageBytes = growth->value;
    ASSERT_GT(packageBytes, 0);
    // 40 bytes a text for the index, the package itself, and 16 MB for the
    // compressor's blocks in flight and the allocator.
    const long allowedKB = (texts * 40L + packageBytes) / 1024 + 16 * 1024;
    EXPECT_LT(grownKB, allowedKB) << "the save grew the peak by " << grownKB << " KB";
}

}  // namespace

