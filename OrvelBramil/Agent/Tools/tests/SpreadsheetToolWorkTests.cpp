/*
 * Checks the functions through which an agent reads, writes and saves spreadsheets, from turning
 * A1 texts into positions up to the JSON answers. The address cases are plain function calls; the
 * others add a tab to a store, fill its buffer directly or through writeCells, then compare the
 * answer with the buffer and the file on disk. Tool and test reach the same buffer through the
 * tab's id, so a change made on one side shows on the other. A tab backed by a file has to finish
 * loading before its cells can be read.
 */
#include "../../../Workspace/tests/TestDoubles.h"

#include "OrvelBramil/Agent/Tools/SpreadsheetToolWork.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;
using namespace orvel::sheettools;
using namespace Qt::StringLiterals;

namespace {

// Whole answers are compared as text. QJsonObject keeps its keys sorted, so the expected strings
// list theirs alphabetically.
std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

TEST(SheetAddresses, A1TextsReadAsTheirPositions) {
    // A position is row first, then column. Letters and digits are gathered separately, wherever
    // they stand: "A1B2" gives the letters AB, 1 * 26 + 2 = column 28, and the digits 12, row 12.
    // Outer spaces and dollar signs are dropped, but a space inside makes the text no address. XFD
    // is 24 * 676 + 6 * 26 + 4 = 16384, the last column.
    const std::pair<QString, std::optional<CellPosition>> cases[] = {
        {u"A1"_s, CellPosition{1, 1}},        {u" b2 "_s, CellPosition{2, 2}},
        {u"$A$1"_s, CellPosition{1, 1}},      {u"A$1"_s, CellPosition{1, 1}},
        {u"1A"_s, CellPosition{1, 1}},        {u"A1B2"_s, CellPosition{12, 28}},
        {u"XFD1048576"_s, CellPosition{1048576, 16384}},
        {u"A0"_s, std::nullopt},              {u"A"_s, std::nullopt},
        {u"12"_s, std::nullopt},              {u"A 1"_s, std::nullopt},
        {u"A:1"_s, std::nullopt},             {u"A\u00B2"_s, std::nullopt},
        {QString(20, u'A') + u"1"_s, std::nullopt},
        {u"A99999999999999999999"_s, std::nullopt},
        // Column letters are A to Z: other letters name no column.
        {u"\u00C4\u00D61"_s, std::nullopt},     {u"\u00E41"_s, std::nullopt},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(parseA1Address(address), expected) << address.toStdString();

    // Windows are first row, first column, last row, last column; 40 by 10 is the default passed
    // in below. A text whose first part names no cell, such as "A:C", falls back to that default,
    // while an unusable second part, as in "B2:Z", leaves the single first cell. Corners given in
    // reverse are put in order.
    const std::tuple<std::optional<QString>, CellWindow> ranges[] = {
        {std::nullopt, {1, 1, 40, 10}},
        {u""_s, {1, 1, 40, 10}},
        {u"b2"_s, {2, 2, 2, 2}},
        {u"C5:A1"_s, {1, 1, 5, 3}},
        {u"Sheet1!A1:B2"_s, {1, 1, 40, 10}},
        {u"A:C"_s, {1, 1, 40, 10}},
        {u":"_s, {1, 1, 40, 10}},
        {u"B2:Z"_s, {2, 2, 2, 2}},
        {u"A1::B2"_s, {1, 1, 2, 2}},
    };
    for (const auto& [range, expected] : ranges)
        EXPECT_EQ(parseA1Range(range, 40, 10), expected) << range.value_or(u"(none)"_s).toStdString();
    // An address that names no cell of the grid makes no window at all.
    for (const QString& outside : {u"ZZZZZZZZZZZZZZZ1:A1"_s, u"A1:A999999999999999999999"_s, u"A0:B2"_s, u"XFE1"_s,
                                   u"A1:XFD1048577"_s})
        EXPECT_EQ(parseA1Range(outside, 40, 10), std::nullopt) << outside.toStdString();
    // Even an empty default yields one cell, so a window never has zero rows or columns.
    EXPECT_EQ(parseA1Range(std::nullopt, 0, 0), (CellWindow{1, 1, 1, 1}));

    // The way back, row before column again. Column letters have no zero digit: 27 is AA (26 + 1)
    // and 52 is AZ (26 + 26), not a B with something after it.
    EXPECT_EQ(a1AddressText(1, 1), u"A1"_s);
    EXPECT_EQ(a1AddressText(5, 27), u"AA5"_s);
    EXPECT_EQ(a1AddressText(3, 52), u"AZ3"_s);
    EXPECT_EQ(a1AddressText(1, 16384), u"XFD1"_s);
}

// Fixture with a fresh store and folder for each case. Members are built in the order declared and
// destroyed in reverse, so the home stands before the store and outlasts it.
class SheetToolTest : public ::testing::Test {
protected:
    ScopedHome home;
    StoreHarness harness;
    // Refers into the harness, so it has to stay declared after it.
    WorkspaceStore& store = *harness;
    QTemporaryDir folder;

    // A sheet without a file: its buffer can be used at once, with no wait for a load.
    WorkspaceTab untitledSheet() {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::spreadsheet, u"Untitled Sheet"_s);
        tab.isUntitled = true;
        store.addTab(tab);
        return tab;
    }

    // The file is written before the tab joins the store, so a load of that tab finds its content.
    WorkspaceTab fileSheet(const QString& name, const QByteArray& content) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::spreadsheet, name);
        tab.filePath = folder.filePath(name);
        writeFile(*tab.filePath, content);
        store.addTab(tab);
        return tab;
    }

    // Asking for the buffer gets the load going, and its result arrives through the event loop,
    // hence the draining. After ten seconds the wait gives up and the expectation fails, so a
    // stuck load cannot hang the run.
    SpreadsheetBuffer& loaded(const WorkspaceTab& tab) {
        SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(tab);
        QDeadlineTimer deadline(10000);
        while (!buffer.isLoaded() && !deadline.hasExpired())
            drainEvents();
        EXPECT_TRUE(buffer.isLoaded());
        return buffer;
    }

    // The spelling the answers use for "tabId": no braces, lower case.
    static QString id(const WorkspaceTab& tab) { return tab.id.toString(QUuid::WithoutBraces).toLower(); }
};

TEST_F(SheetToolTest, ReadsAnswerTheDefaultWindowAndStayBounded) {
    const WorkspaceTab tab = untitledSheet();
    // An empty sheet still answers one cell holding an empty text, and an untitled sheet counts as
    // dirty before anything is typed.
    EXPECT_EQ(text(readSheet(store, id(tab), std::nullopt, std::nullopt)),
              R"({"isDirty":true,"range":"A1:A1","sheet":"Sheet1","sheets":["Sheet1"],"tabId":")" + id(tab).toStdString() +
                  R"(","truncated":false,"values":[[""]]})");

    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(tab);
    // The cell at Z100 stretches the used part past the default window, so the next read shows the
    // default's own limit, J40. B2 lies inside it and is found at [1][1], as the arrays count from
    // zero.
    buffer.setCells({{100, 26, u"far"_s}, {2, 2, u"=6*7"_s}});
    QJsonObject read = readSheet(store, id(tab), std::nullopt, std::nullopt);
    EXPECT_EQ(read.value("range"_L1).toString(), u"A1:J40"_s);
    EXPECT_EQ(read.value("values"_L1).toArray().size(), 40);
    EXPECT_EQ(read.value("values"_L1)[1][1].toString(), u"42"_s);

    read = readSheet(store, id(tab), std::nullopt, u"b2"_s);
    EXPECT_EQ(read.value("range"_L1).toString(), u"B2:B2"_s);
    EXPECT_EQ(encodeJson(read.value("values"_L1).toArray()), u"[[\"42\"]]"_s);

    // The whole grid asked for: the answer says which part was read.
    read = readSheet(store, id(tab), std::nullopt, u"A1:XFD1048576"_s);
    // The expected range is worked out from the rows received, so the range named and the values
    // sent cannot drift apart unnoticed. The product is taken in 64 bits.
    const QJsonArray rows = read.value("values"_L1).toArray();
    EXPECT_LE(qint64(rows.size()) * rows.first().toArray().size(), SpreadsheetBuffer::kMaxDisplayCells);
    EXPECT_EQ(read.value("range"_L1).toString(),
              u"A1:"_s + a1AddressText(rows.size(), rows.first().toArray().size()));

    read = readSheet(store, id(tab), u"nope"_s, std::nullopt);
    EXPECT_EQ(text(read), R"({"error":"No sheet is named “nope”. The sheets are: Sheet1."})");

    // A valid id of another kind of tab gets the same answer as a text that is no id.
    WorkspaceTab slides = makeTab(WorkspaceTab::Kind::slides, u"Deck"_s);
    slides.isUntitled = true;
    store.addTab(slides);
    EXPECT_EQ(text(readSheet(store, id(slides), std::nullopt, std::nullopt)), R"({"error":"Unknown Sheets tab."})");
    EXPECT_EQ(text(readSheet(store, u"not a uuid"_s, std::nullopt, std::nullopt)), R"({"error":"Unknown Sheets tab."})");
}

// Reads show formula results rounded to 15 significant digits: 0.1 + 0.2 is 0.30000000000000004 as
// a double and reads as 0.3. The 19 digits typed as a plain number come back complete.
TEST_F(SheetToolTest, ReadsGiveNumbersAsThePersonReadsThemAndTheFileKeepsThemExact) {
    const WorkspaceTab tab = untitledSheet();
    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(tab);
    buffer.setCells({{1, 1, u"=12*0.35"_s}, {1, 2, u"=0.1+0.2"_s}, {1, 3, u"=2^60"_s}, {1, 4, u"1234567890123456789"_s}});
    EXPECT_EQ(encodeJson(readSheet(store, id(tab), std::nullopt, u"A1:D1"_s).value("values"_L1).toArray()),
              uR"([["4.2","0.3","1.15292150460685E+18","1234567890123456789"]])"_s);

    QByteArray bytes;
    QString failure;
    ASSERT_TRUE(buffer.exportData(SpreadsheetFormat::xlsx, bytes, failure)) << failure.toStdString();
    const razad::Sheet written = readWorkbook(bytes, SpreadsheetFormat::xlsx).sheets[0];
    // The result stored beside the formula in the file. A missing one comes back as nullopt, which
    // fails the comparison instead of being dereferenced.
    const auto cached = [&](std::int64_t column) {
        const std::optional<razad::CellValue> value = written.value(1, column);
        return value && value->cachedValue() ? value->cachedValue()->doubleValue() : std::nullopt;
    };
    // Compared exactly, without a tolerance: a file holding the rounded 4.2 or 0.3 would have lost
    // digits.
    EXPECT_EQ(cached(1), 12 * 0.35);
    EXPECT_EQ(cached(2), 0.1 + 0.2);
}

TEST_F(SheetToolTest, AFileTabIsLoadingAtTheFirstReadAndReadableLater) {
    const WorkspaceTab tab = fileSheet(u"data.csv"_s, "x,y\r\n1,2\r\n");
    // No events have been drained since the tab was added, so the content cannot be expected yet.
    // The tool answers at once instead of blocking.
    EXPECT_EQ(text(readSheet(store, id(tab), std::nullopt, std::nullopt)), R"({"error":"Sheet is still loading."})");
    loaded(tab);
    const QJsonObject read = readSheet(store, id(tab), std::nullopt, std::nullopt);
    EXPECT_EQ(encodeJson(read.value("values"_L1).toArray()), u"[[\"x\",\"y\"],[\"1\",\"2\"]]"_s);
    EXPECT_FALSE(read.value("isDirty"_L1).toBool());

    const WorkspaceTab broken = fileSheet(u"broken.xlsx"_s, "not a package");
    // A load that fails also ends as loaded; otherwise this wait would run out. The reason is then
    // given by the read.
    loaded(broken);
    const QJsonObject refused = readSheet(store, id(broken), std::nullopt, std::nullopt);
    EXPECT_FALSE(refused.value("error"_L1).toString().isEmpty());
    // The answer must differ from the loading one, or the agent would keep asking for a sheet that
    // will not come.
    EXPECT_NE(refused.value("error"_L1).toString(), u"Sheet is still loading."_s);
}

TEST_F(SheetToolTest, WritesAreOneStepAndListWhatIsNoCell) {
    const WorkspaceTab tab = untitledSheet();
    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(tab);
    buffer.addSheet();
    // Sheet1 is put in front, so that the write below has to switch sheets to reach Sheet2.
    buffer.selectSheet(0);
    const QJsonObject cells{{"A1"_L1, u"=1+1"_s},
                            {"b2"_L1, u"TRUE"_s},
                            {"nope"_L1, u"x"_s},
                            {QString(20, u'A') + u"1"_s, u"x"_s},
                            {"XFE1"_L1, u"past the last column"_s},
                            {"A1048577"_L1, u"past the last row"_s}};
    // The sheet name matches whatever its case, and the answer gives the sheet's own spelling. Bad
    // addresses don't stop the good ones: two cells are written and four listed, in the sorted
    // order of the JSON keys, where capitals come before "nope".
    EXPECT_EQ(text(writeCells(store, id(tab), u"SHEET2"_s, cells)),
              R"({"invalid":["A1048577","AAAAAAAAAAAAAAAAAAAA1","XFE1","nope"],"sheet":"Sheet2","tabId":")" +
                  id(tab).toStdString() + R"(","updated":2})");
    EXPECT_EQ(buffer.activeSheetIndex(), 1);
    EXPECT_EQ(buffer.undoDepth(), 2u) << "the added sheet and the one write";
    EXPECT_EQ(buffer.displayText(1, 1), u"2"_s);
    EXPECT_EQ(buffer.displayText(2, 2), u"TRUE"_s);

    // With no valid address there is nothing to undo, so no empty step may be added.
    const std::size_t steps = buffer.undoDepth();
    EXPECT_EQ(writeCells(store, id(tab), u"sheet1"_s, QJsonObject{{"nope"_L1, u"x"_s}}).value("updated"_L1).toInt(), 0);
    EXPECT_EQ(buffer.undoDepth(), steps);
    EXPECT_EQ(buffer.activeSheetIndex(), 0) << "a matching sheet still switches";
}

TEST_F(SheetToolTest, ASheetThatDoesNotExistIsAnErrorAndNothingIsWrittenElsewhere) {
    const WorkspaceTab tab = untitledSheet();
    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(tab);
    buffer.addSheet();
    buffer.selectSheet(0);
    buffer.setCellText(1, 1, u"the person's"_s);
    // Counted after the person's own edit, so any step the refused write added would show.
    const std::size_t steps = buffer.undoDepth();
    EXPECT_EQ(text(writeCells(store, id(tab), u"Totals"_s, QJsonObject{{"A1"_L1, u"agent"_s}})),
              R"({"error":"No sheet is named “Totals”, so no cells were written. The sheets are: Sheet1, Sheet2."})");
    EXPECT_EQ(buffer.displayText(1, 1), u"the person's"_s);
    EXPECT_EQ(buffer.undoDepth(), steps);
    EXPECT_EQ(buffer.activeSheetIndex(), 0);
    EXPECT_EQ(text(readSheet(store, id(tab), u"Totals"_s, std::nullopt)),
              R"({"error":"No sheet is named “Totals”. The sheets are: Sheet1, Sheet2."})");

    // However many sheets there are, the names echoed stay within their cap.
    for (int n = 0; n < 600; ++n)
        buffer.addSheet();
    const QString refused = readSheet(store, id(tab), u"Totals"_s, std::nullopt).value("error"_L1).toString();
    EXPECT_LT(refused.size(), 4200);
    EXPECT_TRUE(refused.endsWith(u" more."_s)) << refused.toStdString();
}

TEST_F(SheetToolTest, RangesPastTheGridAreErrorsAndCutRangesSaySo) {
    const WorkspaceTab tab = untitledSheet();
    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(tab);
    std::vector<SpreadsheetBuffer::CellUpdate> cells;
    // Fills A1 to F4, which makes that the used part the ranges below are cut to.
    for (std::int64_t row = 1; row <= 4; ++row)
        for (std::int64_t column = 1; column <= 6; ++column)
            cells.push_back({row, column, u"v"_s});
    buffer.setCells(cells);

    struct Case {
        QString range;
        std::string answered;  // "range", or the start of the error
        QString requested;     // "requestedRange" when the range was cut
    };
    // An address outside the grid is an error, while a valid range past the used part is cut.
    // C5:A1 is first put in order as A1:C5, then loses row 5, and "requestedRange" gives the
    // ordered form, not the text as typed.
    for (const Case& c : {Case{u"ZZZZZZZZZZZZZZZ1:A1"_s, "The range “ZZZZZZZZZZZZZZZ1:A1” reaches past", {}},
                          Case{u"A1:A999999999999999999999"_s, "The range “A1:A999999999999999999999” reaches past", {}},
                          Case{u"A0"_s, "The range “A0” reaches past", {}},
                          Case{u"A1:XFD1048576"_s, "A1:F4", u"A1:XFD1048576"_s},
                          Case{u"C5:A1"_s, "A1:C4", u"A1:C5"_s},
                          Case{u"B2:C3"_s, "B2:C3", {}}}) {
        const QJsonObject read = readSheet(store, id(tab), std::nullopt, c.range);
        // An error where a range was expected fails too, as its text doesn't start with something
        // like "A1:F4".
        if (read.contains("error"_L1)) {
            EXPECT_TRUE(read.value("error"_L1).toString().toStdString().starts_with(c.answered)) << text(read);
            continue;
        }
        EXPECT_EQ(read.value("range"_L1).toString().toStdString(), c.answered) << c.range.toStdString();
        EXPECT_EQ(read.value("truncated"_L1), QJsonValue(!c.requested.isEmpty())) << c.range.toStdString();
        // A range that was not cut has no "requestedRange"; the missing value reads as an empty
        // text and equals the empty expectation.
        EXPECT_EQ(read.value("requestedRange"_L1).toString(), c.requested) << c.range.toStdString();
    }

    // The cell cap cuts a window of the used part: whole rows, said so.
    buffer.setCellText(2000, 100, u"far"_s);
    const QJsonObject read = readSheet(store, id(tab), std::nullopt, u"A1:CV2000"_s);
    EXPECT_EQ(read.value("range"_L1).toString(), u"A1:CV100"_s);
    EXPECT_EQ(read.value("requestedRange"_L1).toString(), u"A1:CV2000"_s);
    EXPECT_EQ(read.value("truncated"_L1), QJsonValue(true));
    EXPECT_EQ(read.value("values"_L1).toArray().size(), 100);
}

TEST_F(SheetToolTest, ALongCellTextIsCutAtTheCharacterCapAndTheAnswerSaysWhere) {
    const WorkspaceTab tab = untitledSheet();
    SpreadsheetBuffer& buffer = store.runtimes().spreadsheetBuffer(tab);
    // The character cap is shared by the whole answer, row by row: A1 takes 5 characters, B1 gets
    // the remaining 47,995, C1 is left empty and row 2 is dropped.
    buffer.setCells({{1, 1, u"short"_s}, {1, 2, QString(10'000'000, u'x')}, {1, 3, u"after"_s}, {2, 1, u"below"_s}});
    const QJsonObject read = readSheet(store, id(tab), std::nullopt, std::nullopt);
    EXPECT_EQ(read.value("truncated"_L1), QJsonValue(true));
    EXPECT_EQ(read.value("cap"_L1), QJsonValue(48000));
    EXPECT_EQ(read.value("cutFrom"_L1).toString(), u"B1"_s);
    // The row in which the cut falls stays in the range at full width; "cutFrom" tells the emptied
    // C1 from a cell that is really empty.
    EXPECT_EQ(read.value("range"_L1).toString(), u"A1:C1"_s);
    EXPECT_EQ(read.value("requestedRange"_L1).toString(), u"A1:C2"_s);
    const QJsonArray rows = read.value("values"_L1).toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), u"short"_s);
    EXPECT_EQ(rows[0][1].toString().size(), 48000 - 5);
    EXPECT_EQ(rows[0][2].toString(), QString()) << "left out, as cutFrom says";
    EXPECT_LT(encodeJson(read).size(), 50000);

    // A letter under 300,000 accents is one character, yet it is cut too: the
    // answer carries at most twice the cap in code units.
    const QString accented = u"a"_s + QString(300'000, u'\u0301');
    buffer.setCells({{1, 1, accented}});
    const QJsonObject cut = readSheet(store, id(tab), std::nullopt, u"A1:A1"_s);
    EXPECT_EQ(cut.value("truncated"_L1), QJsonValue(true));
    EXPECT_EQ(cut.value("cutFrom"_L1).toString(), u"A1"_s);
    // The letter and its first 95,999 accents, 2 * 48,000 code units in all. Counting characters
    // alone would let all 300,001 units through.
    EXPECT_EQ(cut.value("values"_L1).toArray()[0][0].toString(), accented.left(96000));
}

TEST_F(SheetToolTest, ACellTextAnXlsxFileCannotHoldIsNeverWrittenToOne) {
    const WorkspaceTab untitled = untitledSheet();
    SpreadsheetBuffer& workbook = store.runtimes().spreadsheetBuffer(untitled);
    // Exactly the longest text allowed, so one more letter is the smallest excess.
    const QString longest(SpreadsheetBuffer::kLongestCellText, u'x');
    // One text too long refuses the whole write: A1 is fine by itself, yet stays empty. This
    // differs from bad addresses, which are skipped and listed.
    const QJsonObject refused = writeCells(store, id(untitled), std::nullopt,
                                           QJsonObject{{"A1"_L1, u"kept?"_s}, {"B7"_L1, longest + u"x"_s}});
    EXPECT_EQ(text(refused), R"({"error":"A cell of an xlsx file holds at most 32,767 characters, and the texts for )"
                             R"(these cells are longer: B7. No cells were written."})");
    EXPECT_EQ(workbook.displayText(1, 1), QString());
    EXPECT_EQ(writeCells(store, id(untitled), std::nullopt, QJsonObject{{"B7"_L1, longest}}).value("updated"_L1), 1);

    // Delimited text holds a cell of any length.
    const WorkspaceTab csv = fileSheet(u"long.csv"_s, "a\r\n");
    loaded(csv);
    EXPECT_EQ(writeCells(store, id(csv), std::nullopt, QJsonObject{{"A1"_L1, longest + u"x"_s}}).value("updated"_L1), 1);

    // What the person typed into an xlsx tab is not saved into the file either.
    QByteArray xlsx;
    QString failure;
    // The exported bytes serve twice: as a real xlsx file to open, and as what that file must
    // still hold after the refused save.
    ASSERT_TRUE(workbook.exportData(SpreadsheetFormat::xlsx, xlsx, failure)) << failure.toStdString();
    const WorkspaceTab book = fileSheet(u"book.xlsx"_s, xlsx);
    SpreadsheetBuffer& buffer = loaded(book);
    // The buffer itself takes the long text; the limit is applied when saving. 32,767 + 2 gives
    // the 32,769 characters named in the message.
    buffer.setCellText(3, 3, longest + u"yz"_s);
    // save() returns nothing on success and the reason on failure.
    const std::optional<QString> unsaved = buffer.save();
    ASSERT_TRUE(unsaved.has_value());
    EXPECT_TRUE(unsaved->contains(u"cell C3 of \u201CSheet1\u201D holds 32,769 characters"_s)) << unsaved->toStdString();
    QFile file(*book.filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), xlsx);
    // Still dirty, so the typed text counts as unsaved work.
    EXPECT_TRUE(buffer.isDirty());
}

TEST_F(SheetToolTest, SavesAnswerWhatHappened) {
    const WorkspaceTab untitled = untitledSheet();
    EXPECT_EQ(text(saveSpreadsheet(store, id(untitled))),
              R"({"error":"Untitled sheet — ask the user to Save and choose a location."})");
    // Unlike saving an untitled deck, this opens no save dialog; the answer leaves asking to the
    // agent.
    EXPECT_FALSE(store.exporterPresented());

    const WorkspaceTab tab = fileSheet(u"saved.csv"_s, "a\r\n");
    SpreadsheetBuffer& buffer = loaded(tab);
    writeCells(store, id(tab), std::nullopt, QJsonObject{{"B1"_L1, u"b"_s}});
    EXPECT_EQ(text(saveSpreadsheet(store, id(tab))), R"({"saved":true,"tabId":")" + id(tab).toStdString() + R"("})");
    EXPECT_FALSE(buffer.isDirty());
    QFile file(*tab.filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a,b\r\n"));
    // Closed before the same path is saved again.
    file.close();

    // A formula cannot live in CSV: refused, the person told, the model too.
    writeCells(store, id(tab), std::nullopt, QJsonObject{{"C1"_L1, u"=1+1"_s}});
    const QJsonObject refused = saveSpreadsheet(store, id(tab));
    EXPECT_FALSE(refused.value("saved"_L1).toBool());
    // The agent gets the very message the store shows the person.
    EXPECT_EQ(refused.value("error"_L1).toString(), store.saveError().value_or(QString()));
    EXPECT_TRUE(buffer.isDirty());
}

}  // namespace
