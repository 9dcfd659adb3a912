// A person saving a document whose save is refused for one reason or two at
// once, answering every "Save Anyway" the window offers: in the alert after
// Ctrl+S and in the tab's bars. A refusal that offers a way on leads on once
// answered; one that offers none ends the person's way with its sentence,
// and the file stays as it was.
#include "AppShellTestSupport.h"

#include "OrvelBramil/AppShell/WorkspaceDialogs.h"
#include "OrvelBramil/AppShell/WorkspaceSidebar.h"
#include "OrvelBramil/Foundation/AtomicFile.h"
#include "OrvelBramil/Foundation/tests/FailingWrites.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetFormat.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace orvel {
namespace {

using Kind = WorkspaceTab::Kind;
using namespace Qt::StringLiterals;

// The marker keeps a file that can't be opened apart from an empty one, so a comparison with
// earlier bytes fails instead of passing on two empty arrays.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Writes past the open buffer, as another program would. A failed ASSERT leaves only this helper;
// the caller goes on with the file unchanged.
void appendBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

// One open document tab, as the conditions below change it.
struct Document {
    QUuid id;
    QString path;
    QString name;
    // open() sets one of these three pointers, by the tab's kind, and leaves the others null. They
    // point at buffers held by the store's registry and are not owned here.
    EditorBuffer* text = nullptr;
    SlidesBuffer* deck = nullptr;
    SpreadsheetBuffer* sheet = nullptr;

    QString folder() const { return QFileInfo(path).absolutePath(); }
    bool isDirty() const {
        // The sheet is the last resort and is dereferenced without a check, so a Document that did
        // not come through open() must not be asked.
        return text ? text->isDirty() : deck ? deck->isDirty() : sheet->isDirty();
    }
};

// Something that makes the next save refuse, and whether the window offers
// to save anyway.
struct Condition {
    const char* name;
    // In a pair, one condition with false here is enough to make the whole save unanswerable.
    bool answerable;
    // Runs after the kind's own edit, so it may add to that edit or replace it.
    std::function<void(Document&)> apply;
    // The sentence the person reads about it.
    std::function<QString(const QString& name)> sentence;
};

// The same row is appended to a deck or a workbook too; it only has to make the bytes on disk
// differ. This condition stands first in each list because pairs are applied in list order: an
// append after the read-only chmod could be refused.
const Condition changedOnDisk{"changed by another program", true,
                              [](Document& d) { appendBytes(d.path, "theirs,row\r\n"); },
                              [](const QString& name) { return DocumentSaveRule::changedOnDiskSentence(name); }};
// Takes the write permission from the file alone; the folder still accepts new entries. The test
// sets the mode back to 0644 after the answers.
const Condition readOnly{"read-only", false,
                         [](Document& d) { ::chmod(QFile::encodeName(d.path).constData(), 0444); },
                         [](const QString& name) { return DocumentSaveRule::readOnlySentence(name); }};
// The reverse of the read-only case: the file keeps its own mode, but nothing can be created
// beside it. EACCES is the error such a creation gives, so the expected sentence is built from it.
const Condition lockedFolder{"in a folder that takes no new file", false,
                             [](Document& d) { ::chmod(QFile::encodeName(d.folder()).constData(), 0555); },
                             [](const QString& name) { return saveFailureSentence(name, EACCES); }};

struct DocumentKind {
    const char* name;
    Kind kind;
    const char* fileName;
    // The exact bytes open() puts on disk before the store sees the file.
    QByteArray content;
    // Makes the tab dirty before any condition applies. It may stay empty for a kind whose test
    // makes its own edits.
    std::function<void(Document&)> edit;
    std::vector<Condition> conditions;
};

// A package can't be spelled as a literal like the other contents, so the codec writes one with a
// 7 in the first cell. The length is passed explicitly because the bytes may hold zeros, and
// QByteArray copies them before the local buffer goes.
QByteArray workbookBytes() {
    razad::Workbook book;
    book.sheets.modify(0, [](razad::Sheet& sheet) { sheet.setValue(razad::CellValue::integer(7), 1, 1); });
    const razad::Bytes bytes = sheetCodecs().writeWorkbookData(book, razad::SheetFormat::xlsx, {}).data;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

const std::vector<DocumentKind>& documentKinds() {
    // Built on the first call and kept, so references into it stay valid. Each fourth condition is
    // special to its kind: the text and deck ones replace the whole edit, while the two
    // spreadsheet ones fill another cell and leave "mine" in place. The order matters, as a test
    // below takes the CSV entry by its index.
    static const std::vector<DocumentKind> all{
        {"text", Kind::editor, "notes.txt", "kept\n", [](Document& d) { d.text->updateText(u"mine\n"_s, false); },
         {changedOnDisk, readOnly, lockedFolder,
          {"too large to open again", false,
           [](Document& d) { d.text->updateText(QString(1'100'000, u'm'), false); },
           [](const QString& name) { return EditorBuffer::tooLargeToSaveMessage(name); }}}},
        {"deck", Kind::slides, "talk.qdf.json", R"({"name":"kept","slides":[]})",
         [](Document& d) { d.deck->updateJSON(uR"({"name":"mine","slides":[]})"_s, false); },
         {changedOnDisk, readOnly, lockedFolder,
          {"not a deck", true, [](Document& d) { d.deck->updateJSON(u"{\"name\": mine"_s, false); },
           [](const QString& name) { return SlidesBuffer::invalidTextMessage(name); }}}},
        {"csv", Kind::spreadsheet, "table.csv", "a,1\r\n",
         [](Document& d) { d.sheet->setCellText(2, 1, u"mine"_s); },
         {changedOnDisk, readOnly, lockedFolder,
          {"losing a formula", true, [](Document& d) { d.sheet->setCellText(2, 2, u"=B1*10"_s); },
           [](const QString&) { return u"would lose content"_s; }}}},
        {"xlsx", Kind::spreadsheet, "book.xlsx", workbookBytes(),
         [](Document& d) { d.sheet->setCellText(2, 1, u"mine"_s); },
         {changedOnDisk, readOnly, lockedFolder,
          {"a cell longer than a package holds", false,
           [](Document& d) { d.sheet->setCellText(3, 1, QString(40'000, u'x')); },
           [](const QString&) { return u"more than the 32,767"_s; }}}},
    };
    return all;
}

// Drives the real sidebar and dialogs over one store, so that refusals are read and answered
// through the widgets.
class SaveRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        new ThemeRoot(&window);
        sidebar = new WorkspaceSidebar(*store, [] {}, &window);
        layout->addWidget(sidebar);
        dialogs = new WorkspaceDialogs(*store, &window);
        window.resize(900, 600);
        // visibleBar() relies on isVisible(), which is false for every child of a window that was
        // not shown.
        window.show();
    }

    // Queued work, and the panels the sidebar let go.
    static void settle() {
        test::drainEvents();
        // Objects released with deleteLater() are not reliably deleted by draining events outside
        // a running loop, so their deletion is forced here. The second drain handles what the
        // deletions queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::drainEvents();
    }

    Document open(const DocumentKind& kind, const QString& folder) {
        const QString path = folder + u'/' + QString::fromUtf8(kind.fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kind.content);
        // Closing flushes the content, so the store reads the whole file.
        file.close();
        store->openFiles({QUrl::fromLocalFile(path)});
        // A copy of the tab just opened. The result is dereferenced unchecked, so openFiles() must
        // have selected a tab by now.
        const WorkspaceTab tab = *store->selectedTab();
        Document document{tab.id, path, QString::fromUtf8(kind.fileName)};
        RuntimeRegistry& registry = store->runtimes();
        // Captures the document by reference and reads its pointers when called, so it must not
        // run before the switch below has set one.
        const auto loaded = [&] {
            if (document.text)
                return document.text->isLoaded();
            return document.deck ? document.deck->isLoaded() : document.sheet->isLoaded();
        };
        switch (kind.kind) {
        case Kind::editor: document.text = &registry.editorBuffer(tab); break;
        case Kind::slides: document.deck = &registry.slidesBuffer(tab); break;
        default: document.sheet = &registry.spreadsheetBuffer(tab); break;
        }
        // Loading needs the event loop, so the wait drains events instead of sleeping. After 20
        // seconds it gives up and the check below reports it.
        QDeadlineTimer deadline(20000);
        while (!loaded() && !deadline.hasExpired())
            settle();
        EXPECT_TRUE(loaded());
        settle();
        return document;
    }

    DiskConflictBar* visibleBar() const {
        if (!sidebar->panel())
            return nullptr;
        // A bar may exist in the panel while hidden, so finding one is not enough.
        for (DiskConflictBar* bar : sidebar->panel()->findChildren<DiskConflictBar*>())
            if (bar->isVisible())
                return bar;
        return nullptr;
    }

    // Matches the whole label and returns null when there is none, which is how callers tell
    // whether an answer is offered.
    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // Answers what the window shows until it offers nothing more: every
    // "Save Anyway" is taken, an alert without one is closed with OK. Stops
    // where a press of the bar changes nothing. Returns what was read.
    QStringList answerEverything() {
        QStringList read;
        // The limit keeps a window that goes on asking from hanging the test.
        for (int round = 0; round < 10; ++round) {
            if (QMessageBox* alert = dialogs->alert()) {
                // The prefixes tell the two places apart: a sentence shown once in the alert and
                // once in the bar is two different entries, so the caller's check for duplicates
                // finds only a question repeated in the same place.
                read << u"alert: "_s + alert->informativeText();
                QAbstractButton* anyway = button(alert, u"Save Anyway"_s);
                (anyway ? anyway : button(alert, u"OK"_s))->click();
                settle();
                continue;
            }
            DiskConflictBar* bar = visibleBar();
            if (!bar)
                break;
            // Copied before the click, since the bar may change its text or be gone afterwards.
            const QString asked = bar->message()->text();
            read << u"bar: "_s + asked;
            bar->saveAnywayButton()->click();
            settle();
            // The order of these tests matters: the old pointer is dereferenced only once
            // visibleBar() has returned the same one, as the press may have deleted the bar. A
            // refusal that stays is thus listed once, not ten times.
            if (!dialogs->alert() && visibleBar() == bar && bar->message()->text() == asked)
                break;  // the same refusal again: no way on
        }
        return read;
    }

    test::ScopedHome home;
    test::StoreHarness store;
    QWidget window;
    WorkspaceSidebar* sidebar = nullptr;
    WorkspaceDialogs* dialogs = nullptr;
    QTemporaryDir folder;
};

// Four kinds with four conditions each give 4 single cases and 6 pairs per kind, 40 rounds in all.
TEST_F(SaveRefusalTest, EveryPairOfRefusalsEitherLeadsOnOrEndsWithTheFileAsItWas) {
    int round = 0;
    for (const DocumentKind& kind : documentKinds()) {
        const std::vector<Condition>& conditions = kind.conditions;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            // Starting at i makes j == i stand for the condition alone, and no pair comes twice in
            // reverse order.
            for (std::size_t j = i; j < conditions.size(); ++j) {
                std::vector<const Condition*> applied{&conditions[i]};
                if (j != i)
                    applied.push_back(&conditions[j]);
                std::string label = std::string(kind.name) + ": " + conditions[i].name;
                if (j != i)
                    label += std::string(" and ") + conditions[j].name;
                SCOPED_TRACE(label);

                // Each round gets its own folder, because a condition may change the folder's mode
                // and the file names repeat within a kind.
                const QString where = folder.filePath(QString::number(++round));
                ASSERT_TRUE(QDir().mkpath(where));
                Document document = open(kind, where);
                kind.edit(document);
                for (const Condition* condition : applied)
                    condition->apply(document);
                // Taken after the conditions, so "as it was" includes the row another program
                // added, not only the content first written.
                const QByteArray before = bytesOf(document.path);
                const bool answerable = std::all_of(applied.begin(), applied.end(),
                                                    [](const Condition* c) { return c->answerable; });

                QStringList read;
                {
                    // Lives for the save and the answers only; the modes are put back after it is
                    // gone, so that later steps and the removal of the temporary folder are not
                    // blocked.
                    test::FolderPermissionsApply permissions;
                    store->saveSelectedTab();  // Ctrl+S
                    settle();
                    read = answerEverything();
                }
                ::chmod(QFile::encodeName(where).constData(), 0755);
                ::chmod(QFile::encodeName(document.path).constData(), 0644);
                const std::string seen = read.join(u"\n"_s).toStdString();

                if (answerable) {
                    EXPECT_NE(bytesOf(document.path), before) << seen;
                    EXPECT_FALSE(document.isDirty()) << seen;
                    EXPECT_FALSE(visibleBar()) << seen;
                } else {
                    EXPECT_EQ(bytesOf(document.path), before) << seen;
                    EXPECT_TRUE(document.isDirty()) << seen;
                    // The way ends at a refusal that offers nothing.
                    ASSERT_FALSE(read.isEmpty());
                    // With two unanswerable conditions either may be the one met last, so one
                    // matching sentence is enough. The search is for a part of the entry because
                    // of its prefix and because some expected sentences are fragments.
                    const bool endsThere = std::any_of(applied.begin(), applied.end(), [&](const Condition* c) {
                        return !c->answerable && read.last().contains(c->sentence(document.name));
                    });
                    EXPECT_TRUE(endsThere) << seen;
                }
                // An answered question is never asked again.
                EXPECT_EQ(QStringList(read).removeDuplicates(), 0) << seen;

                // The rounds share one store and window, so this tab has to go before the next one
                // opens.
                store->closeTab(document.id);
                settle();
            }
        }
    }
}

// After "Save Anyway" over another program's change, the save is refused for
// what CSV drops; Ctrl+S now asks about that loss alone, and its "Save
// Anyway" writes over the same change.
TEST_F(SaveRefusalTest, CtrlSAfterSavingOverAChangeAsksOnlyAboutTheLoss) {
    // Index 2 is the CSV entry of documentKinds(); reordering that list would change what is
    // tested here.
    const DocumentKind& csv = documentKinds()[2];
    Document document = open(csv, folder.path());
    document.sheet->setCellText(2, 1, u"mine"_s);
    document.sheet->setCellText(2, 2, u"=B1*10"_s);
    appendBytes(document.path, "theirs,row\r\n");

    store->saveSelectedTab();
    settle();
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_EQ(dialogs->alert()->informativeText(), DocumentSaveRule::changedOnDiskSentence(document.name));
    // Closed without consent, which leaves the question to the bar.
    button(dialogs->alert(), u"OK"_s)->click();
    settle();
    DiskConflictBar* bar = visibleBar();
    ASSERT_NE(bar, nullptr);
    bar->saveAnywayButton()->click();
    settle();
    // Read through the pointer taken before the press: the same bar is expected to stay and change
    // its sentence.
    EXPECT_TRUE(bar->message()->text().contains(u"would lose content"_s)) << bar->message()->text().toStdString();

    store->saveSelectedTab();
    settle();
    ASSERT_NE(dialogs->alert(), nullptr);
    EXPECT_TRUE(dialogs->alert()->informativeText().contains(u"would lose content"_s))
        << dialogs->alert()->informativeText().toStdString();
    ASSERT_NE(button(dialogs->alert(), u"Save Anyway"_s), nullptr);
    button(dialogs->alert(), u"Save Anyway"_s)->click();
    settle();
    // B1 holds 1, so =B1*10 is written as its value, 10. The appended "theirs,row" is gone, as the
    // earlier consent to overwrite it still holds.
    EXPECT_EQ(bytesOf(document.path), QByteArray("a,1\r\nmine,10\r\n"));
    EXPECT_FALSE(document.isDirty());
    EXPECT_FALSE(visibleBar());
}

// A CSV whose encoding has no place for a typed character: Ctrl+S names it in
// the alert, and the alert's "Save as UTF-8" saves the file in UTF-8 with its
// "sep=" line, delimiter, quoting and line ends as they were.
TEST_F(SaveRefusalTest, SaveAsUTF8KeepsTheFormOfACsvWhoseEncodingLacksATypedCharacter) {
    // No edit or conditions are given because only open() uses this entry. \xE9 and \xF6 are
    // single Latin-1 bytes, which would not be valid UTF-8 here.
    const DocumentKind latin{"latin-1 csv", Kind::spreadsheet, "latin.csv",
                             "sep=;\r\n\"nom\";\"ville\"\r\n\"caf\xE9\";\"K\xF6ln\"\r\n", {}, {}};
    Document document = open(latin, folder.path());
    // Shows that the bytes were decoded as Latin-1 and that the "sep=" line is not counted as a
    // row: "nom" is in row 1, this cell in row 2.
    ASSERT_EQ(document.sheet->inputText(2, 2), u"K\u00F6ln"_s);
    document.sheet->setCellText(2, 1, u"\u041F\u0451\u0442\u0440"_s);

    store->saveSelectedTab();
    settle();
    QMessageBox* alert = dialogs->alert();
    ASSERT_NE(alert, nullptr);
    // The alert is expected to quote the first of the typed letters that has no place in Latin-1.
    EXPECT_TRUE(alert->informativeText().contains(u"\u201C\u041F\u201D"_s)) << alert->informativeText().toStdString();
    EXPECT_EQ(bytesOf(document.path), latin.content) << "nothing is written before the person answers";
    QAbstractButton* utf8 = button(alert, u"Save as UTF-8"_s);
    ASSERT_NE(utf8, nullptr);
    utf8->click();
    settle();
    EXPECT_EQ(bytesOf(document.path),
              QByteArray("sep=;\r\n\"nom\";\"ville\"\r\n\"\u041F\u0451\u0442\u0440\";\"K\u00F6ln\"\r\n"));
    EXPECT_FALSE(document.isDirty());
    EXPECT_EQ(dialogs->alert(), nullptr);
    EXPECT_FALSE(visibleBar());
}

}  // namespace
}  // namespace orvel
