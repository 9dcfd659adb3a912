#include "AppShellTestSupport.h"

#include "OrvelBramil/AppShell/ExportWorkspaceDocument.h"
#include "OrvelBramil/AppShell/WorkspaceDialogs.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

namespace orvel {
namespace {

using Kind = WorkspaceTab::Kind;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        dialogs = new WorkspaceDialogs(*store, &window);
        notes.id = makeUuid();
        notes.kind = Kind::editor;
        notes.title = QStringLiteral("Notes.md");
        notes.isUntitled = true;
        store->addTab(notes);
        store->runtimes().editorBuffer(notes).startUntitled(QStringLiteral("draft words"));
    }
    QStringList buttonsOf(QMessageBox* box) {
        QStringList list;
        // In the order they were added, which is the order they are offered in.
        for (QAbstractButton* button : box->findChildren<QPushButton*>())
            list.append(button->text() + "/" + QString::number(box->buttonRole(button)));
        return list;
    }
    QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    orvel::test::ScopedHome home;
    orvel::test::StoreHarness store;
    QWidget window;
    WorkspaceDialogs* dialogs = nullptr;
    WorkspaceTab notes;
};

TEST_F(DialogTest, PromptNamesTheTabOrThisFileAndOffersSaveDiscardCancel) {
    store->setPendingCloseID(notes.id);
    ASSERT_NE(dialogs->prompt(), nullptr);
    EXPECT_EQ(dialogs->prompt()->text(), QStringLiteral("Save changes to Notes.md?"));
    EXPECT_EQ(buttonsOf(dialogs->prompt()),
              (QStringList{QStringLiteral("Save/%1").arg(QMessageBox::AcceptRole),
                           QStringLiteral("Discard/%1").arg(QMessageBox::DestructiveRole),
                           QStringLiteral("Cancel/%1").arg(QMessageBox::RejectRole)}));
    store->setPendingCloseID(makeUuid());
    EXPECT_EQ(saveChangesTitle(*store), QStringLiteral("Save changes to this file?"));
}

TEST_F(DialogTest, CancelKeepsTheTabAndDiscardClosesIt) {
    store->setPendingCloseID(notes.id);
    button(dialogs->prompt(), QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(store->pendingCloseID().has_value());
    EXPECT_TRUE(store->tab(notes.id).has_value());
    EXPECT_TRUE(store->runtimes().isDirty(notes.id));

    store->setPendingCloseID(notes.id);
    button(dialogs->prompt(), QStringLiteral("Discard"))->click();
    EXPECT_FALSE(store->pendingCloseID().has_value());
    EXPECT_FALSE(store->tab(notes.id).has_value());
}

TEST_F(DialogTest, DiscardOnAnIdThatNamesNoTabStillRunsTheCloseAndClearsTheId) {
    const QUuid stray = makeUuid();
    store->setPendingCloseID(stray);
    button(dialogs->prompt(), QStringLiteral("Discard"))->click();
    EXPECT_FALSE(store->pendingCloseID().has_value());
    EXPECT_EQ(store->tabs().size(), 1);
}

TEST_F(DialogTest, SaveOnAnUntitledTabOpensTheExporterForThatTab) {
    store->setPendingCloseID(notes.id);
    button(dialogs->prompt(), QStringLiteral("Save"))->click();
    EXPECT_FALSE(store->pendingCloseID().has_value());
    EXPECT_TRUE(store->exporterPresented());
    ASSERT_NE(dialogs->exporter(), nullptr);
    const QString target = home.root() + QStringLiteral("/Saved.md");
    dialogs->exporter()->selectFile(target);
    static_cast<QDialog*>(dialogs->exporter())->accept();
    EXPECT_FALSE(store->exporterPresented());
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("draft words"));
    // Saved and closed afterwards, as the prompt's Save asks.
    EXPECT_FALSE(store->tab(notes.id).has_value());
}

TEST_F(DialogTest, AlertShowsTheMessageAndOkClearsIt) {
    store->setSaveError(QStringLiteral("Disk full."));
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_EQ(dialogs->alert()->text(), QStringLiteral("Couldn\u2019t save the file"));
    EXPECT_EQ(dialogs->alert()->informativeText(), QStringLiteral("Disk full."));
    EXPECT_EQ(buttonsOf(dialogs->alert()), QStringList{QStringLiteral("OK/%1").arg(QMessageBox::RejectRole)});
    button(dialogs->alert(), QStringLiteral("OK"))->click();
    EXPECT_FALSE(store->saveError().has_value());
    store->setSaveError(QStringLiteral("Again."));
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_EQ(dialogs->alert()->informativeText(), QStringLiteral("Again."));
}

// A file that cannot be opened (here a link that leads back to itself) is
// told as such: the alert's title does not speak of a save.
TEST_F(DialogTest, AFileThatCannotBeOpenedIsNotToldAsASaveThatFailed) {
    QTemporaryDir folder;
    const QString loop = folder.filePath(QStringLiteral("loop.md"));
    ASSERT_TRUE(QFile::link(loop, loop));
    store->openFiles({QUrl::fromLocalFile(loop)});
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_EQ(dialogs->alert()->text(), QStringLiteral("Couldn\u2019t open the file"));
    EXPECT_TRUE(dialogs->alert()->informativeText().contains(QStringLiteral("leads back to itself")))
        << dialogs->alert()->informativeText().toStdString();
    // A save refused while that alert is up retitles it.
    store->setSaveError(QStringLiteral("Disk full."));
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_EQ(dialogs->alert()->text(), QStringLiteral("Couldn\u2019t save the file"));
}

TEST_F(DialogTest, AWorkbookRefusedForWhatItsFormatWouldLoseIsSavedAnywayWhenThePersonSaysSo) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("table.csv"));
    const auto content = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a,b\r\n");
    }
    store->openFiles({QUrl::fromLocalFile(path)});
    const WorkspaceTab table = *store->selectedTab();
    SpreadsheetBuffer& buffer = store->runtimes().spreadsheetBuffer(table);
    QDeadlineTimer deadline(20000);
    while (!buffer.isLoaded() && !deadline.hasExpired())
        orvel::test::drainEvents();
    ASSERT_TRUE(buffer.isLoaded());
    buffer.setCellText(1, 3, QStringLiteral("=A1&B1"));

    store->saveTab(table.id);
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_TRUE(dialogs->alert()->informativeText().contains(QStringLiteral("would lose content")));
    EXPECT_EQ(buttonsOf(dialogs->alert()), (QStringList{QStringLiteral("Save Anyway/%1").arg(QMessageBox::DestructiveRole),
                                                        QStringLiteral("OK/%1").arg(QMessageBox::RejectRole)}));
    EXPECT_EQ(content(), QByteArray("a,b\r\n"));
    // OK leaves the file as it was; the next refusal asks again.
    button(dialogs->alert(), QStringLiteral("OK"))->click();
    EXPECT_EQ(content(), QByteArray("a,b\r\n"));
    EXPECT_TRUE(buffer.isDirty());
    store->saveTab(table.id);
    ASSERT_NE(dialogs->alert(), nullptr);
    button(dialogs->alert(), QStringLiteral("Save Anyway"))->click();
    EXPECT_EQ(content(), QByteArray("a,b,ab\r\n"));
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_FALSE(store->saveError());
    EXPECT_FALSE(store->saveAnywayTabID());

    // Any other failure offers nothing of the kind.
    store->setSaveError(QStringLiteral("Disk full."));
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_EQ(buttonsOf(dialogs->alert()), QStringList{QStringLiteral("OK/%1").arg(QMessageBox::RejectRole)});
}

// A CSV wider than an xlsx file holds, named .xlsx in the exporter: the
// alert says which cell lies past the grid and how many with it, and offers
// a copy cut at it, which leaves the tab on its own file.
TEST_F(DialogTest, AWorkbookWiderThanItsNewFormatIsRefusedAndOfferedAsACutCopy) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("wide.csv"));
    {
        // 11 rows of 20,000 columns: past the tab's cell limit, so saving asks for a new name.
        QByteArray row;
        for (int column = 1; column <= 20'000; ++column)
            row += (column > 1 ? "," : "") + QByteArray::number(column);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int line = 0; line < 11; ++line)
            file.write(row + "\r\n");
    }
    store->openFiles({QUrl::fromLocalFile(path)});
    const WorkspaceTab wide = *store->selectedTab();
    SpreadsheetBuffer& buffer = store->runtimes().spreadsheetBuffer(wide);
    QDeadlineTimer deadline(20000);
    while (!buffer.isLoaded() && !deadline.hasExpired())
        orvel::test::drainEvents();
    ASSERT_TRUE(buffer.isLoaded());
    ASSERT_TRUE(buffer.holdsPartialFile());

    store->saveTab(wide.id);
    ASSERT_NE(dialogs->exporter(), nullptr);
    const QString target = folder.filePath(QStringLiteral("wide copy.xlsx"));
    dialogs->exporter()->selectFile(target);
    static_cast<QDialog*>(dialogs->exporter())->accept();
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_TRUE(dialogs->alert()->informativeText().contains(
        QString::fromUtf8("cell XFE1 of “Sheet1” lies past column XFD, the last an xlsx file holds, as do 36,160 cells "
                          "in all")))
        << dialogs->alert()->informativeText().toStdString();
    EXPECT_EQ(buttonsOf(dialogs->alert()), (QStringList{QStringLiteral("Save Cut Copy/%1").arg(QMessageBox::DestructiveRole),
                                                        QStringLiteral("OK/%1").arg(QMessageBox::RejectRole)}));
    button(dialogs->alert(), QStringLiteral("Save Cut Copy"))->click();
    EXPECT_FALSE(store->saveError()) << store->saveError().value_or(QString()).toStdString();
    const razad::Workbook copy = readWorkbook(target).first;
    EXPECT_EQ(copy.sheets[0].maxColumn(), 16'384);
    EXPECT_EQ(copy.sheets[0].maxRow(), 10);
    EXPECT_EQ(buffer.fileURL(), QUrl::fromLocalFile(path));
    EXPECT_EQ(buffer.format(), SpreadsheetFormat::csv);
}

TEST_F(DialogTest, ImporterOpensEveryChosenFileAndCancelOpensNothing) {
    const QString a = home.root() + QStringLiteral("/one.md");
    const QString b = home.root() + QStringLiteral("/two.txt");
    for (const QString& path : {a, b}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    store->setIsPresented(false);
    store->setImporterPresented(true);
    ASSERT_NE(dialogs->importer(), nullptr);
    dialogs->importer()->reject();
    EXPECT_FALSE(store->importerPresented());
    EXPECT_EQ(store->tabs().size(), 1);

    store->setImporterPresented(true);
    dialogs->importer()->selectFile(QStringLiteral("\"one.md\" \"two.txt\""));
    dialogs->importer()->setDirectory(home.root());
    dialogs->importer()->selectFile(QStringLiteral("\"one.md\" \"two.txt\""));
    static_cast<QDialog*>(dialogs->importer())->accept();
    EXPECT_FALSE(store->importerPresented());
    ASSERT_EQ(store->tabs().size(), 3);
    EXPECT_TRUE(store->isPresented());
    EXPECT_EQ(store->selection(), store->tabs().constLast().id);
}

TEST(ExportWorkspaceDocument, WritesBytesUnchangedWhenBinaryAndUtf8TextOtherwise) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out"));
    const QByteArray bytes("PK\x03\x04\x00\xff binary", 15);
    ExportWorkspaceDocument binary{QStringLiteral("ignored text"), bytes, true};
    ASSERT_FALSE(binary.write(path).has_value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    file.close();

    ExportWorkspaceDocument text{QStringLiteral("Grüße, 世界"), QByteArray("ignored"), false};
    ASSERT_FALSE(text.write(path).has_value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Gr\xc3\xbc\xc3\x9f" "e, \xe4\xb8\x96\xe7\x95\x8c"));
}

// The exporter writes as a save in place does: whole beside the file, the
// file's permissions kept, through a link to the file it names, and a failure
// said in the system's words.
TEST(ExportWorkspaceDocument, ReplacesAFileAsASaveDoesAndSaysWhyAWriteFailed) {
    QTemporaryDir dir;
    const ExportWorkspaceDocument document{QStringLiteral("new text"), QByteArray(), false};
    EXPECT_EQ(document.write(dir.filePath(QStringLiteral("gone/out.txt"))),
              saveFailureSentence(QStringLiteral("out.txt"), ENOENT));

    const QString path = dir.filePath(QStringLiteral("private.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_FALSE(document.write(link).has_value());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new text"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    file.close();

    // A file nobody may write stays, root or not, though its folder takes new files.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const ExportWorkspaceDocument later{QStringLiteral("later text"), QByteArray(), false};
    EXPECT_EQ(later.write(link), DocumentSaveRule::readOnlySentence(QStringLiteral("link.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new text"));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
}

TEST(ExportWorkspaceDocument, ReadingInvalidUtf8GivesReplacementCharactersAndTheRawBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in"));
    const QByteArray bytes("ok \xff\xfe end");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QString error;
    ExportWorkspaceDocument document = ExportWorkspaceDocument::read(path, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(document.data, bytes);
    EXPECT_TRUE(document.text.startsWith(QStringLiteral("ok ")));
    EXPECT_TRUE(document.text.contains(QChar(0xFFFD)));
    EXPECT_FALSE(document.usesBinary);

    ExportWorkspaceDocument::read(dir.path(), &error);  // a folder has no regular contents
    EXPECT_EQ(error, ExportWorkspaceDocument::corruptFileMessage());
}

}  // namespace
}  // namespace orvel
