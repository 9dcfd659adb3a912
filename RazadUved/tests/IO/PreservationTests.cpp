// The records that carry a package's unmodelled content from a read to the
// next write: kept parts, relationships, the store's and a sheet's emptiness,
// and the phrases that name kept sheets.
#include "RazadUved/Container/CRC32.h"
#include "RazadUved/Container/Deflate.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/SheetPreservation.h"
#include "RazadUved/Sheet/Sheet.h"

#include "IOTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace razad {
namespace {

using namespace razad::testing;

// Always deflates, whatever method number it is given, so a test can label deflate data with
// another method. The checksum and the size are those of the plain content, as a package entry
// records them.
OpaquePart deflated(std::string_view content, std::uint16_t method = 8) {
    const Bytes plain = bytesOf(content);
    return OpaquePart::compressed(*Deflate::deflate(plain, 9), method, CRC32::checksum(plain),
                                  static_cast<std::int64_t>(plain.size()));
}

TEST(Preservation, KeptPartsGiveTheirContent) {
    const std::string content(5000, 'x');
    const Bytes compressed = *Deflate::deflate(bytesOf(content), 9);
    // The two results come from different places: data() is what the bytes really give,
    // byteCount() is the recorded size, returned unchanged. A stored "abc" recorded as 99 bytes
    // gives "abc" and 99. Deflated content of 5000 bytes recorded as 4999 gives nothing and 4999,
    // because the size must match what inflates. Failures come back as empty data and do not
    // throw. The stored case also records a checksum of 0 and still gives its content.
    const struct {
        const char* what;
        OpaquePart part;
        std::string data;
        std::int64_t byteCount;
    } cases[] = {
        {"plain bytes", OpaquePart::bytes(bytesOf("abc")), "abc", 3},
        {"a stored entry, whatever its size says", OpaquePart::compressed(bytesOf("abc"), 0, 0, 99), "abc", 99},
        {"a deflated entry", deflated(content), content, 5000},
        {"any other method is read as deflate", deflated(content, 12), content, 5000},
        {"a size the data does not inflate to", OpaquePart::compressed(compressed, 8, 0, 4999), "", 4999},
        {"damaged deflate data", OpaquePart::compressed(bytesOf("\xff\xff\xff"), 8, 0, 10), "", 10},
        {"a negative size", OpaquePart::compressed(compressed, 8, 0, -1), "", -1},
        {"nothing to inflate", OpaquePart::compressed(Bytes(), 8, 0, 0), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(asText(c.part.data()), c.data);
        EXPECT_EQ(c.part.byteCount(), c.byteCount);
    }
}

TEST(Preservation, RelationshipIdsReadAsNumbers) {
    // The id must be exactly "rId", then at most one sign, then digits to the end. Leading zeros
    // are fine, so "rId007" is 7. Both ends of the signed 64-bit range are read, and one past the
    // top gives no number instead of wrapping around.
    const struct {
        const char* id;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"rId12", 12},
        {"rId007", 7},
        {"rId+3", 3},
        {"rId-3", -3},
        {"rId9223372036854775807", INT64_MAX},
        {"rId-9223372036854775808", INT64_MIN},
        {"rId9223372036854775808", std::nullopt},
        {"rId", std::nullopt},
        {"rId+", std::nullopt},
        {"rId-", std::nullopt},
        {"rId+-3", std::nullopt},
        {"rId 3", std::nullopt},
        {"RID1", std::nullopt},
        {"rid1", std::nullopt},
        {"rId1a", std::nullopt},
        {"xrId1", std::nullopt},
        {"", std::nullopt},
    };
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    for (const auto& c : cases) EXPECT_EQ((Relationship{c.id, "t", "x", std::nullopt}.idNumber()), c.number) << c.id;
}

TEST(Preservation, VBAProjectsByTheirPath) {
    // The file name decides, in whatever folder it lies, and it must match fully and in case. A
    // longer name such as vbaProjectSignature.bin or vbaProject.bin.bak is not a project.
    const struct {
        std::vector<std::string> paths;
        bool hasProject;
    } cases[] = {
        {{}, false},
        {{"xl/vbaProject.bin"}, true},
        {{"xl/embeddings/vbaProject.bin"}, true},
        {{"xl/vbaProjectSignature.bin"}, false},
        {{"xl/VBAPROJECT.BIN"}, false},
        {{"xl/vbaProject.bin.bak", "xl/media/image1.png"}, false},
    };
    for (const auto& c : cases) {
        PreservationStore store;
        for (const auto& path : c.paths) store.parts.emplace(path, OpaquePart::bytes(Bytes()));
        EXPECT_EQ(store.hasVBAProject(), c.hasProject) << ::testing::PrintToString(c.paths);
    }
}

TEST(Preservation, AStoreIsEmptyWithoutKeptPartsOrElements) {
    PreservationStore store;
    EXPECT_TRUE(store.isEmpty());
    EXPECT_FALSE(store.hasVBAProject());
    EXPECT_EQ(store.keptPartCount(), 0);
    EXPECT_TRUE(store.partPaths().empty());
    EXPECT_TRUE(store.partData().empty());
    EXPECT_FALSE(store.sourceFormat || store.styleTables || store.theme || store.sharedStrings);
    EXPECT_FALSE(store.cellMetadataSourceID.identifier());

    // Relationships, content types, style tables and shared strings are filled in here, and the
    // store must still call itself empty: none of them counts as kept content.
    store.relationships["_rels/.rels"] = {Relationship{"rId1", "t", "xl/workbook.xml", std::nullopt}};
    store.contentTypeDefaults["xml"] = "application/xml";
    store.contentTypeOverrides["xl/workbook.xml"] = "x";
    store.styleTables = StyleTables();
    // An empty list is set here, which is not the same as the unset field checked above, yet it
    // does not count either.
    store.sharedStrings = std::vector<CellValue>{};
    EXPECT_TRUE(store.isEmpty());

    // Each pass fills one thing in a fresh store, so each is shown to be enough by itself. A part
    // counts even when it has no bytes.
    for (int which = 0; which < 3; ++which) {
        PreservationStore kept;
        if (which == 0) kept.parts.emplace("xl/a.bin", OpaquePart::bytes(Bytes()));
        if (which == 1) kept.workbookFragments.push_back({"fileVersion", "<fileVersion/>"});
        if (which == 2) kept.styleFragments.push_back({"colors", "<colors/>"});
        EXPECT_FALSE(kept.isEmpty()) << which;
    }
}

TEST(Preservation, PartDataReadsAndReplacesEveryPart) {
    PreservationStore store;
    // One part is deflated and the other stored, and they go in against the order of their names.
    // The paths must come out sorted, and the data plain in both cases.
    store.parts.emplace("xl/b.bin", deflated("bee"));
    store.parts.emplace("xl/a.bin", OpaquePart::compressed(bytesOf("ay"), 0, 0, 2));
    EXPECT_EQ(store.partPaths(), (std::vector<std::string>{"xl/a.bin", "xl/b.bin"}));
    EXPECT_EQ(store.keptPartCount(), 2);
    const auto data = store.partData();
    EXPECT_EQ(asText(data.at("xl/a.bin")), "ay");
    EXPECT_EQ(asText(data.at("xl/b.bin")), "bee");

    // The given map replaces the parts as a whole, so the two earlier ones are gone and one is
    // left.
    store.setPartData({{"customXml/item1.xml", bytesOf("<a/>")}});
    ASSERT_EQ(store.keptPartCount(), 1);
    // Data set this way is held as plain bytes, not compressed. The assertion above makes sure
    // that one part is there.
    ASSERT_NE(store.parts.at("customXml/item1.xml").plainBytes(), nullptr);
    store.setPartData({});
    EXPECT_TRUE(store.parts.empty());
}

TEST(Preservation, StoresCompareWithoutTheirMetadataIdentity) {
    PreservationStore a;
    a.sourceFormat = SheetFormat::xlsx;
    a.parts.emplace("xl/vbaProject.bin", deflated("macros"));
    a.dynamicArrayMetadataIndices = {1, 2};
    a.persons["{1}"] = "Ann";
    PreservationStore b = a;
    // Each store takes an identity from its own call, and neither the comparison nor the hash may
    // look at it.
    a.cellMetadataSourceID = MetadataSourceIdentity::fresh();
    b.cellMetadataSourceID = MetadataSourceIdentity::fresh();
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PreservationStore>{}(a), std::hash<PreservationStore>{}(b));
    // Only the comparison is checked for this field. Unequal stores are allowed to share a hash,
    // so a missing hash check here is no promise either way.
    b.dynamicArrayMetadataIndices.insert(3);
    EXPECT_NE(a, b);
    // Copying again removes the earlier difference, so the missing source format is the one thing
    // that tells the two apart.
    b = a;
    b.sourceFormat.reset();
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<PreservationStore>{}(a), std::hash<PreservationStore>{}(b));
}

TEST(Preservation, ASheetRecordIsEmptyWithoutFragmentsRelationshipsOrBody) {
    SheetPreservation record;
    EXPECT_TRUE(record.isEmpty());
    EXPECT_EQ(record.unmatchedConditionalExtensions, 0);
    EXPECT_FALSE(record.isUnread);
    // These five fields describe content that belongs to the sheet but give nothing to write back
    // by themselves, so filling them must leave the record empty.
    record.drawingPath = "xl/drawings/drawing1.xml";
    record.drawingParts = {"xl/charts/chart1.xml"};
    record.pageSetupRelationshipId = "rId2";
    record.comments[CellRef{1, 1}] = CellNote{};
    record.partPath = "xl/worksheets/sheet1.xml";
    EXPECT_TRUE(record.isEmpty());

    // One record for each thing that ends emptiness: a fragment, a relationship and a foreign
    // body.
    SheetPreservation fragment, relationship, foreign;
    fragment.fragments.push_back({"extLst", "<extLst/>"});
    relationship.relationships.push_back({"rId1", "t", "../drawings/drawing1.xml", std::nullopt});
    foreign.foreignSheet = ForeignSheet{"chartsheet", "t", std::string(ForeignSheet::worksheetContentType), Bytes()};
    for (const auto* kept : {&fragment, &relationship, &foreign}) EXPECT_FALSE(kept->isEmpty());

    // The bookkeeping that emptiness passes over still tells records apart.
    const SheetPreservation copy = record;
    EXPECT_EQ(copy, record);
    EXPECT_EQ(std::hash<SheetPreservation>{}(copy), std::hash<SheetPreservation>{}(record));
    EXPECT_NE(record, SheetPreservation());
    // Each entry changes a single bookkeeping field, so a field left out of the comparison shows
    // up as a failure with its index. A new field of this sort needs an entry here.
    const std::function<void(SheetPreservation&)> changes[] = {
        [](SheetPreservation& r) { r.drawingPath = "xl/drawings/drawing2.xml"; },
        [](SheetPreservation& r) { r.drawingParts.clear(); },
        [](SheetPreservation& r) { r.pageSetupRelationshipId.reset(); },
        [](SheetPreservation& r) { r.comments[CellRef{2, 1}] = CellNote{}; },
        [](SheetPreservation& r) { r.partPath = "xl/worksheets/sheet2.xml"; },
        [](SheetPreservation& r) { r.isUnread = true; },
        [](SheetPreservation& r) { r.unmatchedConditionalExtensions = 1; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh copy for each change keeps the earlier changes from hiding a field that the
        // comparison skips.
        SheetPreservation changed = record;
        changes[i](changed);
        // Still empty yet unequal: code that asks whether two records are the same must compare
        // them and not rely on isEmpty().
        EXPECT_TRUE(changed.isEmpty()) << i;
        EXPECT_NE(changed, record) << i;
    }
    // The copy holds its own body bytes, so the hash must follow the content and not where it is
    // stored.
    EXPECT_EQ(std::hash<SheetPreservation>{}(foreign), std::hash<SheetPreservation>{}(SheetPreservation(foreign)));
}

TEST(Preservation, ForeignSheetsNameTheirKind) {
    // Four roots have a phrase of their own. Any other root, the empty one included, is put
    // between angle brackets as it stands. The match depends on case, so "ChartSheet" is not a
    // chart sheet but "a <ChartSheet> sheet".
    const struct {
        const char* root;
        const char* phrase;
    } cases[] = {
        {"worksheet", "an unread worksheet"}, {"chartsheet", "a chart sheet"}, {"dialogsheet", "a dialog sheet"},
        {"macrosheet", "a macro sheet"},      {"ChartSheet", "a <ChartSheet> sheet"}, {"sheet", "a <sheet> sheet"},
        {"", "a <> sheet"},
    };
    for (const auto& c : cases) EXPECT_EQ((ForeignSheet{c.root, "", "", Bytes()}.kindPhrase()), c.phrase);
    // A foreign sheet made without arguments starts with the worksheet content type, so other
    // kinds have to set theirs.
    EXPECT_EQ(ForeignSheet().contentType, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
}

TEST(Preservation, SheetsCarryTheirRecordAsAValue) {
    Sheet sheet("Data");
    EXPECT_TRUE(sheet.preserved.isEmpty());
    EXPECT_EQ(sheet.preserved, SheetPreservation());
    sheet.preserved.foreignSheet = ForeignSheet{"chartsheet", "t", "c", bytesOf("<chartsheet/>")};
    // The state follows from the record: a foreign body makes the sheet nonGrid with no flag to
    // set beside it.
    EXPECT_EQ(sheet.contentState(), SheetContentState::nonGrid);
    Sheet copy = sheet;
    copy.name = "Renamed";
    EXPECT_EQ(copy.preserved, sheet.preserved);
    // Putting an empty record in the copy turns the copy back into a grid sheet. The original must
    // keep its foreign body, which shows that the two do not share one record.
    copy.preserved = SheetPreservation();
    EXPECT_EQ(copy.contentState(), SheetContentState::grid);
    EXPECT_TRUE(sheet.preserved.foreignSheet);
}

}  // namespace
}  // namespace razad
