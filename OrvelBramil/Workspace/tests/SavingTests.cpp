/*
 * Checks how a tab's content reaches disk and what the save then does to the tab. A file tab is
 * written in place, while an untitled document, or a workbook read only in part, goes through the
 * exporter: saveTab prepares a name, a type and the content, and handleExportResult finishes once
 * the outcome is known. Closing a dirty tab adds two states: pendingCloseID while the question is
 * open, and closeAfterExport while the answering save runs. Tests write a draft before the buffer
 * is first requested to make it dirty, and drain events so that file buffers finish loading.
 */
#include "TestDoubles.h"

#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// The home is declared first because the harness and the folder path depend on it, and because it
// must outlive the store.
class SavingTest : public ::testing::Test {
protected:
    ScopedHome home;
    StoreHarness harness;
    WorkspaceStore& store = *harness;
    RuntimeRegistry& registry = harness->runtimes();
    QString folder = home.root() + QStringLiteral("/docs");

    // The member above is just a path. The directory has to exist before tests write files into
    // it.
    void SetUp() override { QDir().mkpath(folder); }

    // Returns the tab as it was added, which also selects it. Later changes show up in the store's
    // copy alone, so comparing the two proves that nothing changed.
    WorkspaceTab untitled(WorkspaceTab::Kind kind, const QString& title, bool markdown = false) {
        WorkspaceTab tab = makeTab(kind, title);
        tab.isUntitled = true;
        tab.prefersMarkdown = markdown;
        store.addTab(tab);
        return tab;
    }

    // A file tab whose buffer has finished loading `content`.
    WorkspaceTab fileTab(WorkspaceTab::Kind kind, const QString& name, const QByteArray& content) {
        // The file must exist before it is opened. The tab comes back through the selection, since
        // openFiles creates it and its id. Tests that need the content request the buffer and
        // drain events.
        const QString path = folder + QLatin1Char('/') + name;
        writeFile(path, content);
        store.openFiles({QUrl::fromLocalFile(path)});
        return *store.selectedTab();
    }
};

TEST_F(SavingTest, ExporterProposesANameByKind) {
    struct Case {
        const char* name;
        WorkspaceTab::Kind kind;
        const char* title;
        bool markdown;
        std::optional<SpreadsheetFormat> bufferFormat;
        const char* expected;
        const char* contentType;
    };
    // A fitting extension in the title is kept as typed, whatever its case: "Notes.MD" stays.
    // Untitled markdown keeps its number, giving "Untitled 2.md", while the deck "Untitled 3"
    // loses it and becomes "Untitled.qdf.json". A workbook's extension follows its buffer's
    // format, except that xlsm is offered as xlsx.
    const Case cases[] = {
        {"markdown untitled", WorkspaceTab::Kind::editor, "Untitled 2", true, {}, "Untitled 2.md", "text/markdown"},
        {"markdown title kept", WorkspaceTab::Kind::editor, "Notes.MD", true, {}, "Notes.MD", "text/markdown"},
        {"plain text", WorkspaceTab::Kind::editor, "Untitled 2", false, {}, "Untitled 2", "text/plain"},
        {"deck untitled", WorkspaceTab::Kind::slides, "Untitled 3", false, {}, "Untitled.qdf.json", "application/json"},
        {"deck named", WorkspaceTab::Kind::slides, "plan.QDF.JSON", false, {}, "plan.QDF.JSON", "application/json"},
        {"deck other name", WorkspaceTab::Kind::slides, "Quarterly review", false, {}, "Quarterly review.qdf.json", "application/json"},
        {"workbook", WorkspaceTab::Kind::spreadsheet, "Untitled Sheet", false, SpreadsheetFormat::xlsx, "Untitled.xlsx",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"csv buffer", WorkspaceTab::Kind::spreadsheet, "Budget", false, SpreadsheetFormat::csv, "Budget.csv", "text/csv"},
        {"tsv named", WorkspaceTab::Kind::spreadsheet, "t.TSV", false, SpreadsheetFormat::tsv, "t.TSV", "text/tab-separated-values"},
        {"xlsm offered as xlsx", WorkspaceTab::Kind::spreadsheet, "Macros", false, SpreadsheetFormat::xlsm, "Macros.xlsx",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    for (const Case& c : cases) {
        const WorkspaceTab tab = untitled(c.kind, QString::fromUtf8(c.title), c.markdown);
        // Set before the save, because the proposed name and content type are worked out from the
        // buffer's format at that moment.
        if (c.bufferFormat)
            registry.spreadsheetBuffer(tab).setFormat(*c.bufferFormat);
        // The previous row left the exporter shown, and without this reset a save that did nothing
        // would pass the next check.
        store.setExporterPresented(false);
        store.saveTab(tab.id);
        EXPECT_TRUE(store.exporterPresented()) << c.name;
        EXPECT_EQ(store.exportFilename(), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(store.exportContentType(), QString::fromUtf8(c.contentType)) << c.name;
        EXPECT_EQ(store.exportTabID(), tab.id) << c.name;
        EXPECT_EQ(store.exportUsesSpreadsheet(), c.kind == WorkspaceTab::Kind::spreadsheet) << c.name;
        if (c.kind == WorkspaceTab::Kind::spreadsheet) {
            // A workbook travels as bytes and the text stays empty, so the two kinds of content
            // are not mixed up.
            EXPECT_TRUE(store.exportText().isEmpty()) << c.name;
            QByteArray bytes;
            QString error;
            // The workbook is encoded a second time for the comparison, so equal content also has
            // to give equal bytes.
            ASSERT_TRUE(registry.existingSpreadsheetBuffer(tab.id)->exportData(bytes, error));
            EXPECT_EQ(store.exportData(), bytes) << c.name << ": the workbook's bytes";
        }
    }
}

TEST_F(SavingTest, ExporterCarriesTheBuffersContent) {
    const WorkspaceTab tab = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    // Written before the save, which makes the buffer itself: this test never requests one.
    writeFile(draftTextURL(tab.id), "# Draft");
    WorkspaceTab withDraft = tab;
    withDraft.isUntitled = true;
    store.addTab(withDraft);
    // Moves the selection away, so the save has to find its tab by id and bring the selection back
    // to it.
    store.newBrowserTab();
    store.saveTab(tab.id);
    EXPECT_EQ(store.exportText(), QStringLiteral("# Draft"));
    EXPECT_EQ(store.selection(), tab.id) << "the exporter works on the saved tab";
}

TEST_F(SavingTest, CanSaveCases) {
    const WorkspaceTab neverShown = fileTab(WorkspaceTab::Kind::editor, QStringLiteral("a.txt"), "a");
    EXPECT_FALSE(store.canSave(neverShown.id)) << "file tab never shown";
    // Requesting the buffer starts the load but doesn't finish it, so saving stays off until
    // events are drained.
    EditorBuffer& loading = registry.editorBuffer(neverShown);
    EXPECT_FALSE(store.canSave(neverShown.id)) << "still loading";
    drainEvents();
    EXPECT_TRUE(loading.isLoaded());
    EXPECT_TRUE(store.canSave(neverShown.id)) << "loaded";

    const WorkspaceTab folderTab = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("docs"));
    WorkspaceTab onFolder = folderTab;
    // The path names a directory, which can't be read as text, so there is no content that a save
    // could write.
    onFolder.filePath = folder;
    store.addTab(onFolder);
    registry.editorBuffer(onFolder);
    EXPECT_FALSE(store.canSave(onFolder.id)) << "load error";

    const WorkspaceTab restored = untitled(WorkspaceTab::Kind::spreadsheet, QStringLiteral("Untitled Sheet"));
    // An untitled tab has no file to wait for, so it can be saved even before its buffer is made.
    EXPECT_TRUE(store.canSave(restored.id)) << "untitled restored from the snapshot";
    store.newBrowserTab();
    // A browser tab and an unknown id both get a plain no, so callers may ask about whatever is
    // selected.
    EXPECT_FALSE(store.canSave(*store.selection())) << "browser";
    EXPECT_FALSE(store.canSave(QUuid::createUuid())) << "no tab";
}

TEST_F(SavingTest, SavingAFileTabWritesInPlaceAndClosesWhenAsked) {
    const WorkspaceTab tab = fileTab(WorkspaceTab::Kind::editor, QStringLiteral("notes.txt"), "old");
    // A draft for a file tab wins over the file: the buffer opens with "new words" instead of
    // "old" and is dirty from the start.
    writeFile(draftTextURL(tab.id), "new words");
    EditorBuffer& buffer = registry.editorBuffer(tab);
    drainEvents();
    ASSERT_TRUE(buffer.isDirty());

    store.saveSelectedTab();
    QFile written(*tab.filePath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new words"));
    EXPECT_FALSE(buffer.isDirty());
    // The draft goes once the file holds the words. Left behind, it would make the tab dirty again
    // when next opened.
    EXPECT_FALSE(QFileInfo::exists(draftTextURL(tab.id)));
    EXPECT_FALSE(store.exporterPresented());
    EXPECT_TRUE(store.tab(tab.id));

    // The buffer is clean by now, yet a save with this flag on still closes the tab. The flag is
    // used up, so it can't close another tab later.
    store.setCloseAfterExport(true);
    store.saveTab(tab.id);
    EXPECT_FALSE(store.tab(tab.id));
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_FALSE(readSnapshotFile().contains("notes.txt"));
}

// Text that would not open as a deck is written, in place or to a new file,
// only once the person allows it.
TEST_F(SavingTest, ADeckThatWouldNotOpenIsSavedOnlyWithThePersonsWord) {
    // The list and the outer object are left open, so this is not complete JSON.
    const QByteArray broken = R"({"slides":[{"title":"Kept"})";
    const WorkspaceTab file = fileTab(WorkspaceTab::Kind::slides, QStringLiteral("deck.qdf.json"), "{}");
    const WorkspaceTab fresh = untitled(WorkspaceTab::Kind::slides, QStringLiteral("Untitled Deck"));
    // The file tab goes first because each round expects no exporter before permission is given,
    // and the untitled tab's second save shows it.
    for (const WorkspaceTab& tab : {file, fresh}) {
        SCOPED_TRACE(tab.title.toStdString());
        SlidesBuffer& buffer = registry.slidesBuffer(tab);
        // The file tab has to finish loading, or the save would stop for that reason before it
        // looked at the text.
        drainEvents();
        buffer.updateJSON(QString::fromUtf8(broken), false);
        store.setSaveError(std::nullopt);
        store.setCloseAfterExport(true);
        store.saveTab(tab.id);
        EXPECT_EQ(store.saveError(), SlidesBuffer::invalidTextMessage(tab.title));
        EXPECT_TRUE(buffer.refusedInvalidText());
        EXPECT_FALSE(store.exporterPresented());
        // A refusal also drops the wish to close. Kept, it would make the permitted save below
        // close the tab.
        EXPECT_FALSE(store.closeAfterExport());
        EXPECT_TRUE(store.tab(tab.id));
        EXPECT_TRUE(buffer.isDirty());

        // Permission is given to the buffer, and the same save is then simply repeated.
        buffer.allowInvalidText();
        store.setSaveError(std::nullopt);
        store.saveTab(tab.id);
        EXPECT_EQ(store.saveError(), std::nullopt);
    }
    QFile written(folder + QStringLiteral("/deck.qdf.json"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The text is written byte for byte as typed, with no repair or reformatting.
    EXPECT_EQ(written.readAll(), broken);
    EXPECT_TRUE(store.exporterPresented());
    EXPECT_EQ(store.exportText(), QString::fromUtf8(broken));
}

TEST_F(SavingTest, FailingInPlaceSaveReportsAndKeepsTheWork) {
    const WorkspaceTab tab = fileTab(WorkspaceTab::Kind::slides, QStringLiteral("deck.qdf.json"), "{}");
    writeFile(draftTextURL(tab.id), R"({"slides":[]})");
    SlidesBuffer& buffer = registry.slidesBuffer(tab);
    drainEvents();
    // Removed after the load, so the buffer is sound and dirty but its file no longer has a
    // directory to be written into.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    store.setCloseAfterExport(true);
    store.saveTab(tab.id);
    ASSERT_TRUE(store.saveError());
    EXPECT_TRUE(store.saveError()->startsWith(QString::fromUtf8("The file “deck.qdf.json” couldn’t be saved"))) << store.saveError()->toStdString();
    // The close request is dropped with the failure; closing now would lose the words. The dirty
    // mark and the draft stay, so the save can be tried again.
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_TRUE(store.tab(tab.id));
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_TRUE(QFileInfo::exists(draftTextURL(tab.id)));
}

TEST_F(SavingTest, SavingAnOpenedWorkbookNeverReplacesItsContents) {
    // A save in place writes what the tab holds; whenever that is less than
    // the file (a file it could not read, a format that drops sheets and
    // formulas, a read cut at the cell limit), the file stays as it was.
    const auto waitLoaded = [](SpreadsheetBuffer& buffer) {
        // Reading a workbook may need more than one round of events, so this repeats them for up
        // to 20 seconds. It returns the final state, so a timeout fails the caller's assertion.
        QDeadlineTimer deadline(20000);
        while (!buffer.isLoaded() && !deadline.hasExpired())
            drainEvents();
        return buffer.isLoaded();
    };
    const auto fileContent = [](const QString& path) {
        QFile file(path);
        // A file that can't be opened gives empty bytes, which differ from each of the contents
        // expected below.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Unreadable: the tab shows the load error and a save writes nothing.
    const QByteArray damaged("PK\x03\x04 not really empty, the person's cells");
    const WorkspaceTab unreadable = fileTab(WorkspaceTab::Kind::spreadsheet, QStringLiteral("book.xlsx"), damaged);
    // A failed read still ends as loaded. The load error, not the loaded state, tells that the
    // cells are missing.
    ASSERT_TRUE(waitLoaded(registry.spreadsheetBuffer(unreadable)));
    EXPECT_TRUE(registry.existingSpreadsheetBuffer(unreadable.id)->loadError());
    store.saveTab(unreadable.id);
    EXPECT_EQ(fileContent(*unreadable.filePath), damaged);

    // Delimited text with a second sheet and a formula: refused and told.
    const QByteArray csv("a,b\r\n");
    const WorkspaceTab table = fileTab(WorkspaceTab::Kind::spreadsheet, QStringLiteral("table.csv"), csv);
    SpreadsheetBuffer& buffer = registry.spreadsheetBuffer(table);
    ASSERT_TRUE(waitLoaded(buffer));
    // Row 1, column 3 is the first free cell after a and b. A delimited file holds one table of
    // plain values, so neither this formula nor the second sheet would survive in it.
    buffer.setCellText(1, 3, QStringLiteral("=A1&B1"));
    buffer.addSheet();
    store.saveTab(table.id);
    ASSERT_TRUE(store.saveError());
    EXPECT_TRUE(store.saveError()->contains(QStringLiteral("other sheet"))) << store.saveError()->toStdString();
    EXPECT_TRUE(store.tab(table.id));
    // The refused edits stay in the tab as unsaved work, and the file keeps its single original
    // row.
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_EQ(fileContent(*table.filePath), csv);
    store.setSaveError(std::nullopt);

    // A workbook of more cells than the tab reads goes to the exporter under
    // a new name; the file keeps every cell.
    razad::Workbook big;
    // 20,000 rows of ten cells and one more cell in row 20,001 make 200,001 cells, enough for the
    // tab to stop reading before the end.
    big.sheets.modify(0, [](razad::Sheet& sheet) {
        for (std::int64_t row = 1; row <= 20001; ++row)
            for (std::int64_t column = 1; column <= (row <= 20000 ? 10 : 1); ++column)
                sheet.setValue(razad::CellValue::integer(column), row, column);
    });
    const razad::Bytes bytes = sheetCodecs().writeWorkbookData(big, razad::SheetFormat::xlsx, {}).data;
    const QByteArray original(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    const WorkspaceTab large = fileTab(WorkspaceTab::Kind::spreadsheet, QStringLiteral("large.xlsx"), original);
    SpreadsheetBuffer& cut = registry.spreadsheetBuffer(large);
    ASSERT_TRUE(waitLoaded(cut));
    // Guards the setup: if the whole file were read, a save in place would be right and the checks
    // below would mean nothing.
    ASSERT_TRUE(cut.holdsPartialFile());
    // Gives the save a real change to write, so the untouched file below is not just the result of
    // having nothing to do.
    cut.setCellText(1, 1, QStringLiteral("changed"));
    store.saveTab(large.id);
    EXPECT_TRUE(store.exporterPresented());
    // The proposed name differs from the original's, so accepting it as offered doesn't replace
    // the full file with the shortened one.
    EXPECT_EQ(store.exportFilename(), QStringLiteral("large copy.xlsx"));
    EXPECT_EQ(fileContent(*large.filePath), original);
}

TEST_F(SavingTest, SaveStoppedByALoadingBufferKeepsTheCloseUntilTheNextPlainSave) {
    const WorkspaceTab tab = fileTab(WorkspaceTab::Kind::editor, QStringLiteral("a.txt"), "a");
    store.setCloseAfterExport(true);
    store.saveTab(tab.id);  // makes the buffer, which starts loading
    // The save could not run yet, so the wish to close is still waiting and the tab is still
    // there.
    EXPECT_TRUE(store.closeAfterExport());
    EXPECT_TRUE(store.tab(tab.id));
    drainEvents();
    // A plain save of the selected tab clears the leftover flag before it writes. saveTab would
    // have honoured it and closed the tab.
    store.saveSelectedTab();
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_TRUE(store.tab(tab.id));
}

TEST_F(SavingTest, PromptSaveOnALoadingBufferSaysWhyInsteadOfVanishing) {
    const WorkspaceTab tab = fileTab(WorkspaceTab::Kind::editor, QStringLiteral("a.txt"), "a");
    // Made without draining events, so the buffer is still loading when the prompt is answered.
    registry.editorBuffer(tab);
    store.setPendingCloseID(tab.id);
    store.savePendingClose();
    EXPECT_FALSE(store.pendingCloseID());
    // Here the close is given up, unlike with a direct saveTab on a loading buffer. The prompt is
    // gone, so a message has to say that nothing was saved.
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_EQ(store.saveError(), QString::fromUtf8("“a.txt” is still loading, so it wasn’t saved. Try again in a moment."));
    EXPECT_TRUE(store.tab(tab.id));
}

TEST_F(SavingTest, CloseAndSaveStateMachineForInPlaceAndExporterSaves) {
    // In place: idle -> asking -> saving -> idle (closed).
    const WorkspaceTab file = fileTab(WorkspaceTab::Kind::editor, QStringLiteral("b.md"), "b");
    // Makes the buffer dirty once loaded; a clean tab would close without reaching the asking
    // state.
    writeFile(draftTextURL(file.id), "changed");
    registry.editorBuffer(file);
    drainEvents();
    store.setSelection(file.id);
    // Closing a dirty tab just records the question. The tab stays until it is answered.
    store.closeSelectedTab();
    EXPECT_EQ(store.pendingCloseID(), file.id);
    EXPECT_FALSE(store.closeAfterExport());
    // A save in place finishes inside this call, so both states are over and the tab is gone when
    // it returns.
    store.savePendingClose();
    EXPECT_FALSE(store.pendingCloseID());
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_FALSE(store.tab(file.id));

    // Exporter: idle -> asking -> saving (exporter shown) -> idle (closed).
    const WorkspaceTab doc = makeTab(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    writeFile(draftTextURL(doc.id), "text");
    WorkspaceTab withDraft = doc;
    withDraft.isUntitled = true;
    withDraft.prefersMarkdown = true;
    store.addTab(withDraft);
    registry.editorBuffer(withDraft);
    store.closeSelectedTab();
    EXPECT_EQ(store.pendingCloseID(), doc.id);
    store.savePendingClose();
    EXPECT_FALSE(store.pendingCloseID());
    // The exporter answers later, so the flag has to stay on until the result arrives. This is the
    // one state in which the two paths differ.
    EXPECT_TRUE(store.closeAfterExport());
    EXPECT_TRUE(store.exporterPresented());
    // The result carries the chosen address, and handling it both finishes the save and carries
    // out the waiting close, draft included.
    store.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(folder + QStringLiteral("/Out.md"))));
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_FALSE(store.exporterPresented());
    EXPECT_FALSE(store.tab(doc.id));
    EXPECT_FALSE(QFileInfo::exists(draftTextURL(doc.id)));

    // A clean tab closes without asking.
    const WorkspaceTab clean = fileTab(WorkspaceTab::Kind::editor, QStringLiteral("c.md"), "c");
    // fileTab left this tab selected, and no draft was written for it, so there is nothing to ask
    // about.
    store.closeSelectedTab();
    EXPECT_FALSE(store.pendingCloseID());
    EXPECT_FALSE(store.tab(clean.id));
}

TEST_F(SavingTest, PlainSaveDuringAnUnansweredPromptDoesNotClose) {
    const WorkspaceTab doc = untitled(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"));
    writeFile(draftTextURL(doc.id), "text");
    store.setPendingCloseID(doc.id);
    // An open question is not a yes: saving this way writes the document but doesn't turn on the
    // close, so the result below leaves the tab open.
    store.saveSelectedTab();
    store.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(folder + QStringLiteral("/x.txt"))));
    EXPECT_TRUE(store.tab(doc.id));
    // The question itself also remains, to be answered on its own.
    EXPECT_EQ(store.pendingCloseID(), doc.id);
}

TEST_F(SavingTest, ExportCompletionRepointsTheExportedTab) {
    const QString realPath = folder + QStringLiteral("/target.csv");
    // The target has to exist for the link to resolve to a real path.
    writeFile(realPath, "");
    const QString link = folder + QStringLiteral("/shown.csv");
    QFile::link(realPath, link);
    struct Case {
        const char* name;
        WorkspaceTab::Kind kind;
        bool markdown;
        QString savedAs;
        QString path;
        QString title;
        bool markdownAfter;
        std::optional<SpreadsheetFormat> formatAfter;
    };
    // Saving as .md turns markdown on, but saving as .txt doesn't turn it off. The workbook format
    // follows the extension in either case, "data.CSV" giving csv, and an unknown one such as .bin
    // gives xlsx. Through a link, the path is the real target while the title keeps the name the
    // person picked.
    const Case cases[] = {
        {"markdown file", WorkspaceTab::Kind::editor, false, folder + "/Notes.md", folder + "/Notes.md", "Notes.md", true, {}},
        {"markdown saved as txt", WorkspaceTab::Kind::editor, true, folder + "/notes.txt", folder + "/notes.txt", "notes.txt", true, {}},
        {"plain saved as txt", WorkspaceTab::Kind::editor, false, folder + "/plain.txt", folder + "/plain.txt", "plain.txt", false, {}},
        {"workbook as CSV", WorkspaceTab::Kind::spreadsheet, false, folder + "/data.CSV", folder + "/data.CSV", "data.CSV", false, SpreadsheetFormat::csv},
        {"workbook, other extension", WorkspaceTab::Kind::spreadsheet, false, folder + "/data.bin", folder + "/data.bin", "data.bin", false, SpreadsheetFormat::xlsx},
        {"through a link", WorkspaceTab::Kind::spreadsheet, false, link, realPath, "shown.csv", false, SpreadsheetFormat::csv},
    };
    for (const Case& c : cases) {
        const WorkspaceTab tab = untitled(c.kind, QStringLiteral("Untitled"), c.markdown);
        // Both kinds of draft are planted for each row, and the one belonging to the tab's kind
        // must be gone afterwards.
        writeFile(draftTextURL(tab.id), "draft");
        writeFile(draftSpreadsheetURL(tab.id), "draft");
        store.saveTab(tab.id);
        store.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(c.savedAs)));
        const WorkspaceTab after = *store.tab(tab.id);
        EXPECT_EQ(after.filePath, c.path) << c.name;
        EXPECT_EQ(after.title, c.title) << c.name;
        EXPECT_FALSE(after.isUntitled) << c.name;
        EXPECT_EQ(after.prefersMarkdown, c.markdownAfter) << c.name;
        // Access is held on the address as chosen, even for the link, where filePath holds the
        // resolved target instead.
        EXPECT_EQ(registry.scope(tab.id), QUrl::fromLocalFile(c.savedAs)) << c.name;
        EXPECT_FALSE(registry.isDirty(tab.id)) << c.name;
        if (c.kind == WorkspaceTab::Kind::editor) {
            EXPECT_EQ(registry.existingEditorBuffer(tab.id)->fileURL(), QUrl::fromLocalFile(c.path)) << c.name;
            EXPECT_FALSE(QFileInfo::exists(draftTextURL(tab.id))) << c.name;
        } else {
            // Spreadsheet rows must name a format, since it is dereferenced here; editor rows
            // leave it empty and don't reach this branch.
            EXPECT_EQ(registry.existingSpreadsheetBuffer(tab.id)->format(), *c.formatAfter) << c.name;
            EXPECT_FALSE(QFileInfo::exists(draftSpreadsheetURL(tab.id))) << c.name;
        }
        // The title is encoded the way JSON writes it, quotes included, so the search matches a
        // whole value and not part of a path.
        EXPECT_TRUE(readSnapshotFile().contains(encodeJson(QJsonValue(c.title)))) << c.name;
    }
}

TEST_F(SavingTest, AnExportedWorkbookHoldsTheFormatItsNameSays) {
    // The exporter wrote an xlsx package; the person named the file .CSV or
    // .tsv: the file gets delimited text, or it could never be opened again.
    struct Case {
        const char* name;
        const char* expected;
    };
    for (const Case& c : {Case{"data.CSV", "x,1\r\n"}, Case{"data.tsv", "x\t1\r\n"}}) {
        const WorkspaceTab tab = untitled(WorkspaceTab::Kind::spreadsheet, QStringLiteral("Untitled Sheet"));
        SpreadsheetBuffer& buffer = registry.spreadsheetBuffer(tab);
        // Each entry is row, column and text, so the two cells sit side by side in row 1 and make
        // one delimited line.
        buffer.setCells({{1, 1, QStringLiteral("x")}, {1, 2, QStringLiteral("1")}});
        store.saveTab(tab.id);
        // The bytes are prepared before a name is chosen, so they are a workbook package whatever
        // the person types later.
        ASSERT_TRUE(store.exportData().startsWith("PK")) << c.name;
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.name);
        writeFile(path, store.exportData());  // what the exporter dialog writes
        store.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(path)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The finished export has replaced the package with text: x and 1 joined by a comma for
        // .CSV or by a tab for .tsv, with a CRLF ending.
        EXPECT_EQ(file.readAll(), QByteArray(c.expected)) << c.name;
        EXPECT_FALSE(buffer.isDirty()) << c.name;
        EXPECT_EQ(buffer.fileURL(), QUrl::fromLocalFile(path)) << c.name;
    }
}

TEST_F(SavingTest, ExportCompletionActsOnTheExportedTabEvenWhenTheSelectionMoved) {
    const WorkspaceTab exported = untitled(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"), true);
    writeFile(draftTextURL(exported.id), "mine");
    const WorkspaceTab other = untitled(WorkspaceTab::Kind::editor, QStringLiteral("Untitled 2"), true);
    writeFile(draftTextURL(other.id), "someone else's unsaved words");
    // Makes the other tab's unsaved words live in a buffer, so damage to its dirty state would
    // show.
    registry.editorBuffer(other);

    store.saveTab(exported.id);
    store.setSelection(other.id);  // the agent or the person moved on meanwhile
    // The result is matched to the tab recorded by saveTab, not to the selection. Otherwise the
    // second tab would take the name Mine.md and lose its draft.
    store.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(folder + QStringLiteral("/Mine.md"))));

    EXPECT_EQ(store.tab(exported.id)->title, QStringLiteral("Mine.md"));
    EXPECT_EQ(*store.tab(other.id), other);
    EXPECT_TRUE(registry.existingEditorBuffer(other.id)->isDirty());
    EXPECT_TRUE(QFileInfo::exists(draftTextURL(other.id)));
    // Finishing the export doesn't pull the selection back to the exported tab.
    EXPECT_EQ(store.selection(), other.id);
}

TEST_F(SavingTest, ExportCompletionWithoutItsTabChangesNothing) {
    const WorkspaceTab tab = untitled(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"), true);
    writeFile(draftTextURL(tab.id), "words");
    // With no export prepared, a result has no tab to apply to and must not fall back on the
    // selected one.
    store.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(folder + QStringLiteral("/a.md"))));
    EXPECT_EQ(*store.tab(tab.id), tab) << "no export was prepared";

    store.saveTab(tab.id);
    // Closes directly, without the question, so the export that was just prepared has lost its
    // tab.
    store.closeTab(tab.id);
    // Started after the close, so the snapshot write that closing may cause is not counted.
    SnapshotWriteCounter writes;
    store.handleExportResult(ExportResult::saved(QUrl::fromLocalFile(folder + QStringLiteral("/a.md"))));
    EXPECT_EQ(writes.take(), 0);
    EXPECT_FALSE(store.saveError());
}

TEST_F(SavingTest, FailedExportReportsAndCancelledExportIsSilent) {
    const WorkspaceTab tab = untitled(WorkspaceTab::Kind::editor, QStringLiteral("Untitled"), true);
    writeFile(draftTextURL(tab.id), "words");

    store.setPendingCloseID(tab.id);
    store.savePendingClose();
    ASSERT_TRUE(store.closeAfterExport());
    // Watches the signal as well as the value: a cancel must not even announce an error change.
    QSignalSpy errors(harness.store.get(), &WorkspaceStore::saveErrorChanged);
    store.handleExportResult(ExportResult::cancelled());
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(store.saveError());
    // A cancel ends the close as well, so a later save of this tab can't close it by surprise.
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_EQ(*store.tab(tab.id), tab);

    // The same steps work again after the cancel, which shows that it left no state behind.
    store.setPendingCloseID(tab.id);
    store.savePendingClose();
    store.handleExportResult(ExportResult::failed(QStringLiteral("The disk is full.")));
    // The reason from the result reaches the person word for word.
    EXPECT_EQ(store.saveError(), QStringLiteral("The disk is full."));
    EXPECT_FALSE(store.closeAfterExport());
    EXPECT_EQ(*store.tab(tab.id), tab);
    // A failed export leaves the buffer dirty and the draft on disk, so the words are still there
    // for another try.
    EXPECT_TRUE(registry.existingEditorBuffer(tab.id)->isDirty());
    EXPECT_TRUE(QFileInfo::exists(draftTextURL(tab.id)));
}

TEST_F(SavingTest, SavingNonDocumentsChangesNothing) {
    store.newBrowserTab();
    // Started after the browser tab is made, so that just the writes of the save are counted.
    SnapshotWriteCounter writes;
    store.saveSelectedTab();
    EXPECT_FALSE(store.exporterPresented());
    EXPECT_EQ(writes.take(), 0);
    // With nothing selected and no question open, the three calls below have no tab to work on and
    // must return quietly.
    store.setSelection(std::nullopt);
    store.saveSelectedTab();
    store.closeSelectedTab();
    store.savePendingClose();
    // The browser tab is still there: an empty selection must not make the close pick some other
    // tab.
    EXPECT_EQ(store.tabs().size(), 1);
}

}  // namespace
