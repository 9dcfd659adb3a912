/*
 * Exercises a spreadsheet buffer from opening to destruction: loading, edits, delayed drafts,
 * saves and exports, checked through the bytes left on disk. Files are opened through openAndWait,
 * which runs the event loop until the read ends, except where a refusal must come at once. An edit
 * schedules a draft write on the hand-fired scheduler, so a draft exists only after fireAll or
 * once the buffer is destroyed. A successful save removes the draft, so tests look at the draft
 * before they save. Save and load results are optional sentences, where an empty optional means
 * success.
 */
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Foundation/WriteProblems.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"
#include "SheetTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <functional>

#include <sys/stat.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Each tuple is row, column, value, whereas setValue takes the value first. Rows and columns count
// from 1, so {2, 2, v} fills B2, while the sheet itself is picked by the zero-based index 0.
razad::Workbook workbookWith(std::initializer_list<std::tuple<std::int64_t, std::int64_t, razad::CellValue>> cells) {
    razad::Workbook workbook;
    // This relies on a default-constructed workbook already holding one sheet, since none is added
    // here.
    workbook.sheets.modify(0, [&](razad::Sheet& sheet) {
        for (const auto& [row, column, value] : cells)
            sheet.setValue(value, row, column);
    });
    return workbook;
}

TEST_F(SheetBufferTest, ANewUntitledSheetIsDirtyAtOnce) {
    auto buffer = makeBuffer();
    // With no draft to restore there is still something unsaved: the untitled sheet exists in no
    // file, so it starts dirty and at revision 1, where a refused file stays at 0.
    buffer->startUntitled(std::nullopt);
    EXPECT_TRUE(buffer->isUntitled());
    EXPECT_TRUE(buffer->isDirty());
    EXPECT_TRUE(buffer->isLoaded());
    EXPECT_EQ(buffer->revision(), 1);
    EXPECT_EQ(buffer->format(), SpreadsheetFormat::xlsx);
    EXPECT_EQ(buffer->workbook().sheetNames(), std::vector<std::string>{"Sheet1"});

    // An untitled draft that does not parse starts a new workbook, still dirty.
    auto garbage = makeBuffer();
    garbage->startUntitled(QByteArray("not a workbook"));
    EXPECT_TRUE(garbage->isDirty());
    EXPECT_EQ(garbage->workbook().sheetNames(), std::vector<std::string>{"Sheet1"});

    auto drafted = makeBuffer();
    // The draft is handed over as xlsx bytes, the format an untitled sheet has, and its cells
    // replace the empty workbook.
    drafted->startUntitled(workbookBytes(workbookWith({{1, 1, razad::CellValue::text("kept")}}), SpreadsheetFormat::xlsx));
    EXPECT_EQ(drafted->displayText(1, 1), QStringLiteral("kept"));
}

// These refusals come from open() itself. The loop below never runs the event loop, so a refusal
// that waited for the worker would leave isLoaded() false and fail here.
TEST_F(SheetBufferTest, RefusedFilesEndLoadedWithTheirSentenceAndClean) {
    const QString big = pathOf(QStringLiteral("big.csv"));
    const QString exact = pathOf(QStringLiteral("exact.csv"));
    // The upper-case suffix checks that the match on .xls ignores case, and the content is no
    // workbook at all, so the sentence can only come from the name.
    const QString legacy = pathOf(QStringLiteral("old.XLS"));
    writeBytes(legacy, "whatever");
    // truncate sets a file's size without writing its content, which makes 40 MB files cheap. The
    // two sizes stand on either side of the limit: 40,000,001 is refused and 40,000,000 is still
    // read.
    for (const auto& [path, size] : {std::pair(big, 40000001), std::pair(exact, 40000000)})
        ASSERT_EQ(QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QString::number(size), path}), 0);
    // /dev/zero has no end, so it has to be turned away by its kind before anything reads from it.
    const std::pair<QString, QString> cases[] = {
        {folder, QString::fromUtf8("Folders can’t be opened as Sheets.")},
        {big, QStringLiteral("This sheet is over 40 MB, so it stays closed.")},
        {legacy, QString::fromUtf8("Legacy .xls files aren’t supported. Save as .xlsx or .csv and open that.")},
        {QStringLiteral("/dev/zero"), QString::fromUtf8("This item isn’t a regular file, so it stays closed in Sheets.")},
    };
    for (const auto& [path, sentence] : cases) {
        SCOPED_TRACE(path.toStdString());
        auto buffer = makeBuffer();
        buffer->open(QUrl::fromLocalFile(path), std::nullopt);
        EXPECT_TRUE(buffer->isLoaded()) << "refused at once, without a read";
        EXPECT_EQ(buffer->loadError(), sentence);
        EXPECT_FALSE(buffer->isDirty());
        // Revision 0 means no content was ever put in place, unlike the 1 that a new or drafted
        // sheet starts with.
        EXPECT_EQ(buffer->revision(), 0);
    }
    // Exactly 40,000,000 bytes is read (zeros are not text, so the read itself fails).
    auto buffer = makeBuffer();
    // The test ends without waiting, so this buffer is destroyed while its load is still pending.
    buffer->open(QUrl::fromLocalFile(exact), std::nullopt);
    EXPECT_FALSE(buffer->isLoaded());
    EXPECT_TRUE(buffer->isLoading());
}

TEST_F(SheetBufferTest, ADraftWinsOverItsFileAndAGarbageDraftIsIgnored) {
    const QString csv = pathOf(QStringLiteral("data.csv"));
    writeBytes(csv, "from,file\r\n");
    // The draft is an xlsx package although the file is a CSV, as drafts of delimited text are.
    // The buffer must therefore parse the draft as xlsx and the file as CSV.
    const QByteArray draft = workbookBytes(workbookWith({{1, 1, razad::CellValue::text("from draft")}}), SpreadsheetFormat::xlsx);

    auto drafted = makeBuffer();
    openAndWait(*drafted, csv, draft);
    EXPECT_EQ(drafted->displayText(1, 1), QStringLiteral("from draft"));
    EXPECT_TRUE(drafted->isDirty());
    // The format comes from the file and not from the draft. Were it taken from the xlsx draft,
    // the next save would write a package into data.csv.
    EXPECT_EQ(drafted->format(), SpreadsheetFormat::csv);
    EXPECT_EQ(drafted->revision(), 1);
    EXPECT_FALSE(drafted->loadError());

    auto garbage = makeBuffer();
    // The bytes start with the signature of a zip package, the container xlsx uses, but hold no
    // package. The buffer has to drop them and show the file, clean and without an error.
    openAndWait(*garbage, csv, QByteArray("PK\x03\x04garbage"));
    EXPECT_EQ(garbage->displayText(1, 1), QStringLiteral("from"));
    EXPECT_FALSE(garbage->isDirty());
}

TEST_F(SheetBufferTest, ADraftSurvivesAFileThatCannotBeRead) {
    const QByteArray draft = workbookBytes(workbookWith({{2, 2, razad::CellValue::text("unsaved")}}), SpreadsheetFormat::xlsx);
    // Both cases open with the same valid draft; only the state of the file on disk differs.
    struct Case {
        const char* name;
        QByteArray content;  // empty: no file at all
    };
    const Case cases[] = {{"moved away", {}}, {"damaged", QByteArray("PK\x03\x04 no longer a package")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first word of the case name goes into the file name, giving gone-moved.xlsx and
        // gone-damaged.xlsx, so the cases never share a file.
        const QString path = pathOf(QStringLiteral("gone-%1.xlsx").arg(QString::fromLatin1(c.name).split(' ')[0]));
        if (!c.content.isEmpty())
            writeBytes(path, c.content);
        auto buffer = makeBuffer();
        openAndWait(*buffer, path, draft);
        // The failed read becomes a notice and not a load error, because the draft gives the tab
        // something to show.
        EXPECT_FALSE(buffer->loadError());
        EXPECT_EQ(buffer->displayText(2, 2), QStringLiteral("unsaved"));
        EXPECT_TRUE(buffer->isDirty()) << "the unsaved edits are still unsaved";
        // This has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(buffer->notice());
        EXPECT_TRUE(buffer->notice()->contains(QString::fromUtf8("couldn’t be read"))) << buffer->notice()->toStdString();
    }

    // Refused before any read: the draft is not shown, but closing must ask.
    const QString big = pathOf(QStringLiteral("huge.xlsx"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("40000001"), big}), 0);
    auto refused = makeBuffer();
    refused->open(QUrl::fromLocalFile(big), draft);
    EXPECT_TRUE(refused->loadError());
    // isDirty() speaks of the content on show, and a refused file shows none. hasUnsavedChanges()
    // also counts the draft that was handed in, so it is the one to ask before closing.
    EXPECT_FALSE(refused->isDirty());
    EXPECT_TRUE(refused->hasUnsavedChanges());
}

// The scheduler runs nothing by itself, so no time passes here: live() shows what is pending and
// fireAll() runs it, returning how many callbacks ran.
TEST_F(SheetBufferTest, DraftsAreWrittenOnceHalfASecondAfterABurstAndNotAfterASave) {
    const QString csv = pathOf(QStringLiteral("burst.csv"));
    writeBytes(csv, "a\r\n");
    auto buffer = makeBuffer();
    openAndWait(*buffer, csv);
    QSignalSpy written(buffer.get(), &SpreadsheetBuffer::draftWritten);
    const QString draftPath = draftSpreadsheetURL(buffer->tabID());

    buffer->setCellText(1, 2, QStringLiteral("one"));
    buffer->setCellText(1, 3, QStringLiteral("two"));
    // Two edits leave one pending write, so the delay counts from the last edit and a burst costs
    // one draft.
    ASSERT_EQ(scheduler.live().size(), 1u) << "the second edit called off the first write";
    EXPECT_EQ(scheduler.live().front()->milliseconds, 500);
    EXPECT_EQ(scheduler.fireAll(), 1);
    EXPECT_EQ(written.count(), 1);
    // Drafts of delimited text are xlsx packages holding both edits.
    const razad::Workbook drafted = readWorkbook(readBytes(draftPath), SpreadsheetFormat::xlsx);
    EXPECT_EQ(drafted.sheets[0].value(1, 2), razad::CellValue::text("one"));
    EXPECT_EQ(drafted.sheets[0].value(1, 3), razad::CellValue::text("two"));
    // The draft holds the user's unsaved text, so neither the group nor others may read it. The
    // masked value must equal an empty set of permissions.
    EXPECT_EQ(QFileInfo(draftPath).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // A save within the delay: the pending write is called off and the draft goes.
    buffer->setCellText(2, 1, QStringLiteral("three"));
    ASSERT_EQ(buffer->save(), std::nullopt);
    EXPECT_FALSE(buffer->isDirty());
    // Zero callbacks fired shows the save cancelled the pending write. Had it still run, it would
    // have put back a draft of content that is already saved.
    EXPECT_EQ(scheduler.fireAll(), 0);
    EXPECT_EQ(written.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(draftPath));
}

TEST_F(SheetBufferTest, AnEditNotYetDraftedIsDraftedWhenTheBufferGoes) {
    // The test picks the id itself because the draft's path derives from it, and the path is
    // needed after the buffer is gone.
    const QUuid id = QUuid::createUuid();
    {
        // The inner scope destroys the buffer while its delayed write is still pending. The
        // scheduler is never fired in this test, so the draft read below must have been written on
        // destruction.
        auto buffer = makeBuffer(id);
        buffer->startUntitled(std::nullopt);
        buffer->setCellText(1, 1, QStringLiteral("last words"));
    }
    const razad::Workbook drafted = readWorkbook(readBytes(draftSpreadsheetURL(id)), SpreadsheetFormat::xlsx);
    EXPECT_EQ(drafted.sheets[0].value(1, 1), razad::CellValue::text("last words"));
}

// A draft the drafts folder cannot take is told with its reason and stays
// pending: the buffer going (the application quitting) writes it once the
// folder takes it again, and the notice goes.
TEST_F(SheetBufferTest, ADraftThatCannotBeWrittenIsToldAndWrittenWhenTheBufferGoes) {
    const QUuid id = QUuid::createUuid();
    {
        auto buffer = makeBuffer(id);
        buffer->startUntitled(std::nullopt);
        buffer->setCellText(1, 1, QStringLiteral("kept"));
        {
            FolderPermissionsApply rules;
            // Without write permission on the folder no new file can be created in it, while read
            // and execute still let the path be looked up.
            QFile::setPermissions(draftsDirectory(), QFile::ReadOwner | QFile::ExeOwner);
            // One callback ran, so the write was attempted; the checks below show that it failed
            // and was reported.
            EXPECT_EQ(scheduler.fireAll(), 1);
            // Write permission has to be back before the outer scope ends, because destroying the
            // buffer makes the second attempt.
            QFile::setPermissions(draftsDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        EXPECT_FALSE(QFileInfo::exists(draftSpreadsheetURL(id)));
        // The list is shared and compared whole, so a problem left standing by anything else would
        // fail this too.
        EXPECT_EQ(WriteProblems::shared().sentences(),
                  QStringList{QStringLiteral("The draft of an untitled document couldn\u2019t be saved because its folder "
                                             "can\u2019t be written to. The tab keeps your text, and saving the draft is "
                                             "tried again at the next change.")});
    }
    const razad::Workbook drafted = readWorkbook(readBytes(draftSpreadsheetURL(id)), SpreadsheetFormat::xlsx);
    EXPECT_EQ(drafted.sheets[0].value(1, 1), razad::CellValue::text("kept"));
    // The successful write withdraws the sentence, so the list holds only problems that still
    // stand.
    EXPECT_TRUE(WriteProblems::shared().sentences().isEmpty());
}

TEST_F(SheetBufferTest, SavingWithoutAFileFailsAndKeepsTheWork) {
    auto buffer = makeBuffer();
    buffer->startUntitled(std::nullopt);
    buffer->setCellText(1, 1, QStringLiteral("x"));
    // The returned sentence is the failure. The buffer must stay dirty, or closing the tab could
    // drop text that is in no file.
    EXPECT_TRUE(buffer->save());
    EXPECT_TRUE(buffer->isDirty());
}

TEST_F(SheetBufferTest, DelimitedFilesRoundTripWithCrLfAndNoByteOrderMark) {
    for (const char* name : {"round.csv", "round.tsv"}) {
        SCOPED_TRACE(name);
        const bool tabs = QString::fromLatin1(name).endsWith(QLatin1String("tsv"));
        const QString path = pathOf(QString::fromLatin1(name));
        writeBytes(path, tabs ? "a\tb\r\nc\td\r\n" : "a,b\r\nc,d\r\n");
        auto buffer = makeBuffer();
        openAndWait(*buffer, path);
        buffer->setCellText(2, 2, QStringLiteral("x"));
        ASSERT_EQ(buffer->save(), std::nullopt);
        const QByteArray saved = readBytes(path);
        // The whole file is compared, so a byte order mark, a changed line end or a requoted field
        // would each show up.
        EXPECT_EQ(saved, tabs ? QByteArray("a\tb\r\nc\tx\r\n") : QByteArray("a,b\r\nc,x\r\n"));

        // Python's own reader agrees on where x stands.
        QProcess python;
        // newline='' leaves the line ends to the csv module, as it requires. Python counts from 0,
        // so [1][1] is the cell edited above as (2, 2).
        python.start(QStringLiteral(OB_PYTHON),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,sys;print(list(csv.reader(open(sys.argv[1],newline=''),"
                                     "delimiter=sys.argv[2]))[1][1])"),
                      path, tabs ? QStringLiteral("\t") : QStringLiteral(",")});
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("x"));
    }
}

// The text in UTF-16 little-endian (no mark).
QByteArray utf16le(const QString& text) {
    // Works on UTF-16 code units, low byte first: é, U+00E9, gives E9 00. A character outside the
    // basic plane arrives as two surrogates and comes out as four bytes.
    QByteArray out;
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// A CSV is saved in the form it was found in: its encoding and mark, its
// delimiter and its line ends, so that the program that wrote it reads it
// back as it was; a file that is not UTF-8 opens in the encoding its bytes
// and the locale suggest, and the tab says which.
TEST_F(SheetBufferTest, ACsvIsSavedInTheFormItWasFoundIn) {
    // Each case writes bytes under the given locale, types one cell at row and column, and expects
    // exactly saved on disk.
    struct Case {
        const char* name;
        const char* locale;
        QByteArray bytes;
        int row, column;
        QString typed;
        QByteArray saved;
        QString encodingShown;  // empty: nothing to say
    };
    const QByteArray mark("\xFF\xFE");
    // In decimal.csv the comma belongs to the number 1,5 and the semicolon separates, so picking
    // the comma would split the value. The euro sign in latin.csv is saved as the byte 80, which
    // Windows Latin 1 has and ISO 8859-1 does not. The last two cases also keep untouched cells in
    // their original bytes.
    const Case cases[] = {
        {"utf16.csv", "C.UTF-8", mark + utf16le(QStringLiteral("a,b\r\nc,d\r\n")), 2, 2, QString::fromUtf8("é"),
         mark + utf16le(QString::fromUtf8("a,b\r\nc,é\r\n")), {}},
        {"decimal.csv", "C.UTF-8", "name;value\nx;1,5\n", 1, 1, QStringLiteral("nom"), "nom;value\nx;1,5\n", {}},
        {"lines.csv", "C.UTF-8", "a,b\nc,d\n", 2, 2, QStringLiteral("x"), "a,b\nc,x\n", {}},
        {"latin.csv", "de_DE.UTF-8", "nom;ville\ncaf\xE9;M\xFCnchen\n", 2, 2, QString::fromUtf8("Köln €"),
         "nom;ville\ncaf\xE9;K\xF6ln \x80\n", QStringLiteral("Western (Windows Latin 1)")},
        {"cyrillic.csv", "ru_RU.UTF-8", "\xE8\xEC\xFF;\xE3\xEE\xF0\xEE\xE4\n\xC8\xE2\xE0\xED;\xCC\xEE\xF1\xEA\xE2\xE0\n", 2,
         1, QString::fromUtf8("Пётр"), "\xE8\xEC\xFF;\xE3\xEE\xF0\xEE\xE4\n\xCF\xB8\xF2\xF0;\xCC\xEE\xF1\xEA\xE2\xE0\n",
         QStringLiteral("Cyrillic (Windows)")},
    };
    // Declared outside the loop so that LC_ALL is restored once, after the last case, even when an
    // ASSERT leaves the test early.
    const KeptLocale kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The locale must be set before the file is opened, because it helps to choose the
        // encoding of bytes that are not UTF-8.
        qputenv("LC_ALL", c.locale);
        const QString path = pathOf(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        auto buffer = makeBuffer();
        openAndWait(*buffer, path);
        // The message dereferences the optional safely: it is evaluated only on failure, and
        // failure here means there is a value.
        ASSERT_EQ(buffer->loadError(), std::nullopt) << buffer->loadError()->toStdString();
        if (c.encodingShown.isEmpty()) {
            EXPECT_EQ(buffer->notice(), std::nullopt);
        } else {
            ASSERT_TRUE(buffer->notice());
            EXPECT_TRUE(buffer->notice()->contains(c.encodingShown)) << buffer->notice()->toStdString();
            EXPECT_TRUE(buffer->notice()->contains(QString::fromLatin1(c.name))) << buffer->notice()->toStdString();
        }
        buffer->setCellText(c.row, c.column, c.typed);
        ASSERT_EQ(buffer->save(), std::nullopt);
        // Compared as spaced hex so that a mismatch prints readable bytes whatever the encoding.
        EXPECT_EQ(readBytes(path).toHex(' '), c.saved.toHex(' '));
    }
}

// What no encoding tried decodes is refused in a sentence that names the
// file: text behind a UTF-8 mark that is not UTF-8 (the mark says what it
// is, so no other encoding is tried).
TEST_F(SheetBufferTest, UndecodableTextIsRefusedNamingTheFile) {
    // The literal is split after the mark because c, a and f are hex digits and would otherwise be
    // read as part of the \xBF escape. The C3 A9 is valid UTF-8; the lone EF before a v is what
    // cannot be decoded.
    const std::pair<const char*, QByteArray> cases[] = {
        {"damaged.csv", "\xEF\xBB\xBF" "caf\xC3\xA9,ville\nna\xEFve,x\n"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString path = pathOf(QString::fromLatin1(name));
        writeBytes(path, bytes);
        auto buffer = makeBuffer();
        openAndWait(*buffer, path);
        ASSERT_TRUE(buffer->loadError());
        EXPECT_TRUE(buffer->loadError()->contains(QString::fromUtf8("“%1”").arg(QString::fromLatin1(name))))
            << buffer->loadError()->toStdString();
        // The sentence must speak of the encoding, not of a broken workbook part, which would make
        // no sense for a text file.
        EXPECT_FALSE(buffer->loadError()->contains(QStringLiteral("malformed part"))) << buffer->loadError()->toStdString();
        EXPECT_TRUE(buffer->loadError()->contains(QStringLiteral("UTF-8"))) << buffer->loadError()->toStdString();
    }
}

TEST_F(SheetBufferTest, ASaveThatWouldLoseContentIsRefusedUntilAccepted) {
    const QString path = pathOf(QStringLiteral("lossy.csv"));
    const QByteArray original("a,b\r\n");
    writeBytes(path, original);
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    // The formula goes to the first sheet and the text to the second: addSheet() makes the new
    // sheet the active one, and setCellText() writes to the active sheet. Selecting sheet 0 again
    // matters because a CSV takes only the sheet on screen.
    buffer->setCellText(1, 3, QStringLiteral("=1+1"));
    buffer->addSheet();
    buffer->setCellText(1, 1, QStringLiteral("on the second sheet"));
    buffer->selectSheet(0);
    // Writes the draft now, so that the check below can tell that a refused save leaves it in
    // place.
    scheduler.fireAll();

    // Without an argument, save() refuses when content would be lost. Both reasons must be in the
    // one sentence, so the person sees everything they would accept.
    const std::optional<QString> refused = buffer->save();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("other sheet"))) << refused->toStdString();
    EXPECT_TRUE(refused->contains(QStringLiteral("formula"))) << refused->toStdString();
    EXPECT_EQ(readBytes(path), original) << "nothing was written";
    EXPECT_TRUE(buffer->isDirty());
    EXPECT_TRUE(QFileInfo::exists(draftSpreadsheetURL(buffer->tabID()))) << "the draft stays";
    EXPECT_FALSE(buffer->saveLosses().isEmpty());

    // The person accepts: the sheet on screen is written as CSV, a formula
    // as the value it shows.
    ASSERT_EQ(buffer->save(SpreadsheetBuffer::Loss::accept), std::nullopt);
    EXPECT_EQ(readBytes(path), QByteArray("a,b,2\r\n"));
    EXPECT_FALSE(buffer->isDirty());
}

TEST_F(SheetBufferTest, ASavedFileKeepsItsPermissions) {
    const QString path = pathOf(QStringLiteral("private.csv"));
    writeBytes(path, "a\r\n");
    // Set after writing, since a newly created file gets its permissions from the umask.
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0600), 0);
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    buffer->setCellText(1, 1, QStringLiteral("b"));
    ASSERT_EQ(buffer->save(), std::nullopt);
    struct stat status {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &status), 0);
    // The mask keeps the set-id and sticky bits along with the nine permission bits, and leaves
    // out the file type that st_mode also carries.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(SheetBufferTest, AWorkbookCutByTheCellLimitIsNeverSavedOverItsFile) {
    // 200,001 cells: one more than the tab reads.
    razad::Workbook big;
    big.sheets.modify(0, [](razad::Sheet& sheet) {
        // Rows 1 to 20,000 fill ten columns each, which makes 200,000 cells; row 20,001 adds just
        // its first column, the one cell over.
        for (std::int64_t row = 1; row <= 20001; ++row)
            for (std::int64_t column = 1; column <= 10; ++column)
                if (row <= 20000 || column == 1)
                    sheet.setValue(razad::CellValue::integer(row), row, column);
    });
    const QString path = pathOf(QStringLiteral("big.xlsx"));
    const QByteArray original = workbookBytes(big, SpreadsheetFormat::xlsx);
    writeBytes(path, original);
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError());
    EXPECT_TRUE(buffer->holdsPartialFile());
    ASSERT_TRUE(buffer->notice());
    EXPECT_TRUE(buffer->notice()->contains(QStringLiteral("200,000"))) << buffer->notice()->toStdString();
    buffer->setCellText(1, 1, QStringLiteral("edited"));
    // Accepting losses does not help here: the cells past the limit were never loaded, so saving
    // would delete them from the only file that has them.
    const std::optional<QString> refused = buffer->save(SpreadsheetBuffer::Loss::accept);
    ASSERT_TRUE(refused);
    EXPECT_EQ(readBytes(path), original);
    EXPECT_TRUE(buffer->isDirty());
    // Pointed at a new file, the workbook is whole there.
    buffer->setFileURL(QUrl::fromLocalFile(pathOf(QStringLiteral("copy.xlsx"))));
    EXPECT_FALSE(buffer->holdsPartialFile());
}

// A field longer than a cell holds is shown cut: the tab says so, naming the
// cell, and never saves the cut text over the file that holds it whole.
TEST_F(SheetBufferTest, AFieldCutToACellsLengthIsNeverSavedOverItsFile) {
    const QString path = pathOf(QStringLiteral("long.csv"));
    // The second field of the second row is 40,000 characters long, over the 32,767 a cell holds,
    // so the cell to be named is B2.
    const QByteArray original = "a,b\nc,\"" + QByteArray(40000, 'x') + "\"\n";
    writeBytes(path, original);
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError());
    EXPECT_TRUE(buffer->holdsPartialFile());
    ASSERT_TRUE(buffer->notice());
    for (const char* named : {"long.csv", "32,767", "B2"})
        EXPECT_TRUE(buffer->notice()->contains(QLatin1String(named))) << buffer->notice()->toStdString();
    // Two limits can leave a file partly read, and the notice must name the one that applied, not
    // the one on cell count.
    EXPECT_FALSE(buffer->notice()->contains(QStringLiteral("200,000"))) << buffer->notice()->toStdString();
    buffer->setCellText(1, 1, QStringLiteral("edited"));
    const std::optional<QString> refused = buffer->save(SpreadsheetBuffer::Loss::accept);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("32,767"))) << refused->toStdString();
    EXPECT_EQ(readBytes(path), original);
}

// What an xlsx file cannot hold (a sheet name past 31 characters, a formula
// past 8,192, a text past 32,767) is named before anything is written, in a
// save and in an export to xlsx alike; delimited text holds all of it.
TEST_F(SheetBufferTest, WhatAnXlsxFileCannotHoldIsNamedBeforeItIsWritten) {
    // The edit is a function because it is applied twice per case: to a buffer on an xlsx file and
    // to one on a CSV.
    struct Case {
        const char* name;
        std::function<void(SpreadsheetBuffer&)> edit;
        QString said;
    };
    const Case cases[] = {
        {"a long sheet name",
         [](SpreadsheetBuffer& buffer) { buffer.renameActiveSheet(QStringLiteral("Quarterly results by region and month")); },
         QString::fromUtf8("the sheet name “Quarterly results by region and month” is 37 characters long, more than the "
                           "31 a sheet name of an xlsx file can hold")},
        {"a long formula",
         [](SpreadsheetBuffer& buffer) {
             // The text typed is 9,008 characters: =LEN(" and ") make 8, around 9,000 times x. The
             // expected sentence says 9,007 because the leading equals sign is not counted.
             buffer.setCellText(2, 3, QStringLiteral("=LEN(\"%1\")").arg(QString(9'000, u'x')));
         },
         QString::fromUtf8("the formula in cell C2 of “Sheet1” is 9,007 characters long, more than the 8,192 a formula "
                           "of an xlsx file can hold")},
        {"a long text",
         [](SpreadsheetBuffer& buffer) { buffer.setCellText(3, 1, QString(40'000, u'y')); },
         QString::fromUtf8("cell A3 of “Sheet1” holds 40,000 characters, more than the 32,767 a cell of an xlsx file "
                           "can hold")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pathOf(QStringLiteral("book.xlsx"));
        const QByteArray original = workbookBytes(workbookWith({{1, 1, razad::CellValue::integer(1)}}), SpreadsheetFormat::xlsx);
        writeBytes(path, original);
        auto buffer = makeBuffer();
        openAndWait(*buffer, path);
        ASSERT_FALSE(buffer->loadError());
        c.edit(*buffer);
        // Loss::accept is passed to show that this refusal is of another kind: the xlsx file
        // cannot hold the content at all, so there is nothing to accept.
        const std::optional<QString> refused = buffer->save(SpreadsheetBuffer::Loss::accept);
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->contains(QString::fromUtf8("“book.xlsx” wasn’t saved: ") + c.said)) << refused->toStdString();
        EXPECT_EQ(readBytes(path), original);

        // The same workbook from a CSV, exported as xlsx.
        const QString csv = pathOf(QStringLiteral("book.csv"));
        // The CSV buffer must give the same sentence, Sheet1 included, so the single sheet of a
        // CSV has that name as well.
        writeBytes(csv, "1\r\n");
        auto text = makeBuffer();
        openAndWait(*text, csv);
        ASSERT_FALSE(text->loadError());
        c.edit(*text);
        QByteArray bytes;
        QString error;
        // Export reports through its return value and the error argument, not through an optional
        // sentence as save() does.
        EXPECT_FALSE(text->exportData(SpreadsheetFormat::xlsx, bytes, error));
        EXPECT_TRUE(error.contains(QString::fromUtf8("“book.csv” wasn’t saved: ") + c.said)) << error.toStdString();
        EXPECT_FALSE(text->exportData(SpreadsheetFormat::xlsx, bytes, error, SpreadsheetBuffer::Loss::accept));
        // CSV export passes in all three cases without accepting losses, the formula one included,
        // although save() refuses a formula in a CSV until it is accepted.
        EXPECT_TRUE(text->exportData(SpreadsheetFormat::csv, bytes, error)) << error.toStdString();
    }
}

TEST_F(SheetBufferTest, ExportAndDraftFormatsOfAMacroWorkbook) {
    const QString path = pathOf(QStringLiteral("macros.xlsm"));
    writeBytes(path, workbookBytes(workbookWith({{1, 1, razad::CellValue::integer(1)}}), SpreadsheetFormat::xlsm));
    auto buffer = makeBuffer();
    openAndWait(*buffer, path);
    ASSERT_FALSE(buffer->loadError()) << buffer->loadError()->toStdString();
    EXPECT_EQ(buffer->format(), SpreadsheetFormat::xlsm);
    QByteArray exported;
    QString error;
    // Called without a format, exportData() turns the xlsm workbook into xlsx, while the draft and
    // the save below stay xlsm.
    ASSERT_TRUE(buffer->exportData(exported, error));
    // No format is passed to the reader, so what comes back is what the library finds in the bytes
    // and not what a file name claims.
    const auto probe = [](const QByteArray& bytes) {
        const razad::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
        return sheetCodecs().readWorkbookData(view, std::nullopt, razad::ReadOptions{}).workbook.sourceInfo->format;
    };
    EXPECT_EQ(probe(exported), razad::SheetFormat::xlsx);
    buffer->setCellText(1, 2, QStringLiteral("2"));
    // The draft has to be written and probed before the save, which removes it.
    scheduler.fireAll();
    EXPECT_EQ(probe(readBytes(draftSpreadsheetURL(buffer->tabID()))), razad::SheetFormat::xlsm);
    ASSERT_EQ(buffer->save(), std::nullopt);
    EXPECT_EQ(probe(readBytes(path)), razad::SheetFormat::xlsm);
}

}  // namespace
