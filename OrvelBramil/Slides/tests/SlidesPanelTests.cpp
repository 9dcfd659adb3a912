/*
 * Drives a real SlidesPanel on screen with key presses, clicks and direct calls, then checks three
 * places against one another: the text in the SlidesBuffer, the widgets the panel shows, and the
 * file or draft on disk. The fixture builds a buffer first, either from untitled text or from a
 * file in a temporary folder, hands it to a fake workspace, and then creates and shows the panel
 * over both. Edits travel from field to document to buffer text; edits made through the buffer
 * travel the other way. Checks that depend on timers, threads or drop handling wait in the event
 * loop, so a running QApplication is needed.
 */
#include "OrvelBramil/Slides/Views/SlidesPanel.h"

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Slides/SlideCanvas.h"
#include "OrvelBramil/Slides/SlidesWorkspace.h"
#include "OrvelBramil/Slides/Views/SlideCanvasView.h"
#include "OrvelBramil/Slides/Views/SlideForm.h"
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "TestPictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

namespace orvel {
namespace {

using namespace Qt::StringLiterals;

// Turns a QString into UTF-8 so that GoogleTest can print it in failure messages and traces.
std::string str(const QString& s) { return s.toStdString(); }

// Counts the events of one type a widget receives.
class EventCounter final : public QObject {
public:
    // The filter stays installed for as long as this object lives, and it writes through the
    // pointer, so the counter variable must outlive it. Declare the variable first.
    EventCounter(QObject* watched, QEvent::Type type, int* count) : type_(type), count_(count) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_)
            ++*count_;
        // Returning false passes the event on, so the watched widget still handles it as usual.
        return false;
    }

private:
    QEvent::Type type_;
    int* count_;
};

// Stands in for the workspace around the panel. It hands out the same buffer whatever id is asked
// for, logs the tab titles it is told, and turns a save request straight into a buffer save whose
// result a test can read.
class FakeWorkspace final : public SlidesWorkspace {
public:
    // Borrowed from the fixture, which owns the buffer. It must be set before the panel is built,
    // and show() does that.
    SlidesBuffer* buffer = nullptr;
    QStringList titles;
    // Empty both after a successful save and before the first one, so a test has to look at the
    // file as well to know that a save took place.
    std::optional<QString> saveError;  // of the last saveDeck
    SlidesBuffer* slidesBuffer(const QUuid&) override { return buffer; }
    void updateUntitledSlidesTitle(const QUuid&, const QString& title) override { titles.append(title); }
    void saveDeck(const QUuid&) override { saveError = buffer->save(); }
};

// Each slide exercises something different: plain "bullets"; the alternative "items" list, mixing
// a string with an object that holds "text"; and a "chart" member that must survive edits to other
// slides. The top-level keys are not in sorted order, so rewriting the deck visibly changes its
// text.
const char* kThreeSlides = R"({"name":"Q3 Review","design":{"theme":"ocean"},"slides":[
  {"title":"One","bullets":["a","b"]},{"title":"Two","items":["x",{"text":"y"}]},{"title":"Three","chart":{}}]})";

class SlidesPanelTest : public ::testing::Test {
protected:
    // The draft checks look for files under the application's support folders, so those folders
    // have to exist before a panel runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ensureAppSupportDirectories();
    }

    // Starts from text with no file behind it. Call one opener once per test: a second call would
    // replace the buffer while the earlier panel still exists.
    SlidesPanel& untitled(const QString& text) {
        buffer = std::make_unique<SlidesBuffer>(id);
        buffer->startUntitled(text);
        return show();
    }

    // Writes the bytes to disk exactly as given and opens them as a deck file. Loading finishes
    // later, so this waits up to five seconds for it; a load that ends in an error has to count as
    // loaded too, as the binary file test relies on it.
    SlidesPanel& opened(const QByteArray& bytes) {
        path = dir.filePath(u"deck.qdf.json"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        buffer = std::make_unique<SlidesBuffer>(id);
        buffer->open(QUrl::fromLocalFile(path), std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return buffer->isLoaded(); }, 5000));
        return show();
    }

    // The workspace gets its buffer before the panel is constructed. Waiting until the window is
    // exposed matters because later checks read visibility and laid-out sizes, which mean little
    // for a window not yet shown.
    SlidesPanel& show() {
        workspace.buffer = buffer.get();
        panel = std::make_unique<SlidesPanel>(id, workspace);
        panel->resize(900, 640);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    // Reads the panel's parsed document rather than the buffer text, so while the source is broken
    // it still gives the slides of the last valid deck.
    QStringList titles() const {
        QStringList result;
        for (const QJsonObject& slide : panel->document()->slides())
            result.append(QDFDocument::title(slide));
        return result;
    }

    // Parses the buffer text afresh, independently of the panel's document. Text that does not
    // parse yields an empty object.
    QJsonObject bufferDeck() const { return QJsonDocument::fromJson(buffer->json().toUtf8()).object(); }

    // Members are destroyed in reverse order: first the panel, then the buffer, the workspace it
    // refers to, and last the folder with the deck file. Keep the panel declared last.
    QTemporaryDir dir;
    QString path;
    const QUuid id = QUuid::createUuid();
    FakeWorkspace workspace;
    std::unique_ptr<SlidesBuffer> buffer;
    std::unique_ptr<SlidesPanel> panel;
};

TEST_F(SlidesPanelTest, TypingATitleEditsTheBufferAsThePanelsOwnAndDraftsOnce) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    // The revision is compared after typing to show that the panel's own edit makes the buffer
    // dirty without advancing this number.
    const qint64 revision = buffer->revision();
    // With the old title selected, the first key replaces it, so the result is "Opening" and not
    // "OneOpening".
    p.form()->titleField()->selectAll();
    QTest::keyClicks(p.form()->titleField(), u"Opening"_s);
    EXPECT_TRUE(buffer->isDirty());
    EXPECT_EQ(buffer->revision(), revision);
    EXPECT_EQ(bufferDeck().value("slides"_L1).toArray()[0].toObject().value("title"_L1).toString(), u"Opening"_s);
    EXPECT_EQ(QDFDocument::title(p.canvas()->canvas().slide), u"Opening"_s);
    EXPECT_EQ(p.form()->titleField()->text(), u"Opening"_s);
    // Pretty-printed with sorted keys; unknown members kept.
    EXPECT_TRUE(buffer->json().startsWith(u"{\n    \"design\": {\n"_s)) << str(buffer->json());
    EXPECT_TRUE(bufferDeck().value("slides"_L1).toArray()[2].toObject().contains("chart"_L1));
    EXPECT_TRUE(p.editedBadge()->isVisible());

    const QString draft = draftTextURL(id);
    // The draft is written with a delay. This check runs straight after the typing, before the
    // event loop gets a chance to write it; the wait below then allows three seconds.
    EXPECT_FALSE(QFile::exists(draft));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(draft); }, 3000));
    QFile file(draft);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), buffer->json());
}

// Follows one list of slides through a chain of commands, so each expectation depends on the steps
// before it. Inserting a command in the middle shifts the rows and selections expected afterwards.
TEST_F(SlidesPanelTest, ListCommandsAddDuplicateDeleteAndReorder) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    ASSERT_EQ(p.slideList()->count(), 3);
    // The last slide is selected, so the new one lands at index 3 and takes the selection. This
    // case alone does not tell inserting after the selection from appending at the end.
    p.setSelectedIndex(2);
    p.addSlide();
    EXPECT_EQ(titles(), (QStringList{u"One"_s, u"Two"_s, u"Three"_s, u"New slide"_s}));
    EXPECT_EQ(p.selectedIndex(), 3);
    EXPECT_EQ(p.slideList()->currentRow(), 3);

    // The copy goes directly after its original, at row 1, and becomes the selected slide although
    // row 3 was selected before.
    p.duplicateSlide(0);
    EXPECT_EQ(titles(), (QStringList{u"One"_s, u"One"_s, u"Two"_s, u"Three"_s, u"New slide"_s}));
    EXPECT_EQ(p.selectedIndex(), 1);

    // The row menu's Delete takes that row, not the selected one.
    p.deleteSlide(3);
    EXPECT_EQ(titles(), (QStringList{u"One"_s, u"One"_s, u"Two"_s, u"New slide"_s}));
    // The selection moves from row 1 to the row that took the deleted slide's place, which now
    // holds "New slide".
    EXPECT_EQ(p.selectedIndex(), 3);
    p.deleteSelectedSlide();
    // The deleted slide was the last of four, so no slide follows it and the selection falls back
    // from 3 to 2.
    EXPECT_EQ(p.selectedIndex(), 2);

    // A drop reported by the list in pre-move rows: row 0 dropped below row 2.
    p.slideList()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3);
    // The document may follow the list's move only after a turn of the event loop, hence the wait.
    // Qt counts the destination before the row is taken out, so moving 0 to 3 puts the first "One"
    // at the end: One, Two, One.
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles() == QStringList{u"One"_s, u"Two"_s, u"One"_s}; }, 2000))
        << str(titles().join(u','));
    // The selection follows the moved slide to row 2 instead of staying with "Two", which slid up
    // to row 1.
    EXPECT_EQ(p.selectedIndex(), 2);
    p.slideList()->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles().first() == u"Two"_s; }, 2000));
    EXPECT_EQ(p.selectedIndex(), 0);
    EXPECT_FALSE(buffer->json().contains(u"New slide"_s));

    // Three slides are left and the rest move up after each deletion, so deleting row 0 three
    // times empties the deck.
    p.deleteSlide(0);
    p.deleteSlide(0);
    p.deleteSlide(0);
    EXPECT_TRUE(titles().isEmpty());
    // An empty deck also reports index 0. The index therefore does not prove that a slide exists;
    // check the slide count before using it.
    EXPECT_EQ(p.selectedIndex(), 0);
    EXPECT_FALSE(p.removeButton()->isEnabled());
    EXPECT_TRUE(p.emptyState()->isVisible());
    EXPECT_FALSE(p.canvas()->isVisible());
    EXPECT_FALSE(p.form()->isVisible());
    QTest::mouseClick(p.addButton(), Qt::LeftButton);
    EXPECT_EQ(titles(), QStringList{u"New slide"_s});
    // Compares the whole object, so any member added to the default slide makes this fail.
    EXPECT_EQ(bufferDeck().value("slides"_L1).toArray()[0].toObject(),
              (QJsonObject{{"text"_L1, u"Add content"_s}, {"title"_L1, u"New slide"_s}}));
    EXPECT_TRUE(p.form()->isVisible());
}

// A paragraph typed in a field begins on the side its script reads from: a
// Hebrew one at the right edge, an English one beside it at the left, in the
// body, the bullets and the notes; the title and subtitle likewise.
// Types the text key by key, as a keyboard of its script would.
void typeText(QWidget* field, const QString& text) {
    // QTest::keyClicks goes through Latin-1, which has no Hebrew letters, so the character is sent
    // as the event's text with an unknown key. The loop takes one UTF-16 unit at a time and suits
    // characters that fit in a single unit.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

TEST_F(SlidesPanelTest, EachParagraphOfAFieldIsAlignedByItsOwnDirection) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    p.setSelectedIndex(1);
    // The second slide starts out with bullets taken from "items", so the fields are cleared by
    // typing over a full selection and not assumed empty.
    for (QTextEdit* field : {p.form()->bodyField(), p.form()->bulletsField(), p.form()->notesField()}) {
        SCOPED_TRACE(str(field->objectName()));
        field->setFocus();
        field->selectAll();
        typeText(field, QString::fromUtf8("שלום עולם"));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, u"Hello world"_s);
        ASSERT_EQ(field->document()->blockCount(), 2);
        const int width = field->viewport()->width();
        // The caret before each paragraph's first letter: at its start side.
        QTextCursor hebrew(field->document()->firstBlock());
        QTextCursor english(field->document()->lastBlock());
        // The positions are judged by quarters of the field. In one 400 pixels wide, the Hebrew
        // caret must lie beyond 300 and the English one before 100, which leaves room for margins
        // and different fonts.
        EXPECT_GT(field->cursorRect(hebrew).x(), width * 3 / 4) << "of " << width;
        EXPECT_LT(field->cursorRect(english).x(), width / 4) << "of " << width;
    }
    const QJsonObject slide = bufferDeck().value("slides"_L1).toArray()[1].toObject();
    // The two blocks of the body field reach the JSON as one string joined by a newline, with no
    // direction marks added.
    EXPECT_EQ(slide.value("text"_L1).toString(), QString::fromUtf8("שלום עולם\nHello world"));

    // A single-line field has one alignment for all its text, so the two scripts are tried one
    // after the other. AlignAbsolute in the expected value means the real left or right side,
    // which a right-to-left layout does not mirror.
    for (QLineEdit* field : {p.form()->titleField(), p.form()->subtitleField()}) {
        SCOPED_TRACE(str(field->objectName()));
        field->clear();
        typeText(field, QString::fromUtf8("שלום"));
        EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
        field->clear();
        QTest::keyClicks(field, u"Hello"_s);
        EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);
    }
}

TEST_F(SlidesPanelTest, FieldsWriteTheirMembersAndBulletsKeepWhatWasTyped) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    p.setSelectedIndex(1);
    // With no "bullets" member, the field shows "items": the string "x" and the "text" of the
    // object, "y".
    EXPECT_EQ(p.form()->bulletsField()->toPlainText(), u"x\ny"_s);
    p.form()->bulletsField()->setPlainText(u"a\n  \n\n b "_s);
    QJsonObject slide = bufferDeck().value("slides"_L1).toArray()[1].toObject();
    // Lines that are empty or hold only spaces are left out, while the spaces around a kept line
    // stay. The four lines "a", two spaces, nothing and " b " become two bullets, "a" and " b ".
    EXPECT_EQ(slide.value("bullets"_L1).toArray(), (QJsonArray{u"a"_s, u" b "_s}));
    EXPECT_TRUE(slide.contains("items"_L1));
    // The field keeps the blank lines that the JSON leaves out. Refilling it from the document
    // after an edit would remove a line the person has just begun.
    EXPECT_EQ(p.form()->bulletsField()->toPlainText(), u"a\n  \n\n b "_s);
    p.form()->bulletsField()->clear();
    slide = bufferDeck().value("slides"_L1).toArray()[1].toObject();
    EXPECT_FALSE(slide.contains("bullets"_L1));
    // Clearing the field removes "bullets" from the slide, so the untouched "items" show through
    // again and the field refills with them.
    EXPECT_EQ(p.form()->bulletsField()->toPlainText(), u"x\ny"_s);

    p.form()->subtitleField()->setText(u"Sub"_s);
    p.form()->notesField()->setPlainText(u"Say hi"_s);
    slide = bufferDeck().value("slides"_L1).toArray()[1].toObject();
    EXPECT_EQ(slide.value("subtitle"_L1).toString(), u"Sub"_s);
    EXPECT_EQ(slide.value("notes"_L1).toString(), u"Say hi"_s);
    p.form()->subtitleField()->clear();
    p.form()->notesField()->clear();
    p.form()->titleField()->clear();
    slide = bufferDeck().value("slides"_L1).toArray()[1].toObject();
    EXPECT_FALSE(slide.contains("subtitle"_L1));
    EXPECT_FALSE(slide.contains("notes"_L1));
    // An emptied title stays as an empty string, unlike the subtitle and notes, whose members are
    // removed.
    EXPECT_EQ(slide.value("title"_L1), QJsonValue(u""_s));
}

TEST_F(SlidesPanelTest, TheDeckNameRenamesAnUntitledTabAndEqualTextLeavesTheBufferClean) {
    // The file is written in the panel's own serialised form. From the compact form, setting the
    // same name would still change the text and make the buffer dirty.
    SlidesPanel& p = opened(QDFDocument(QString::fromUtf8(kThreeSlides)).serialised().toUtf8());
    EXPECT_FALSE(buffer->isDirty());
    // The same name again serialises to the same text: nothing changes.
    p.setDeckName(u"Q3 Review"_s);
    EXPECT_FALSE(buffer->isDirty());
    // A wait that is expected to fail: it takes the full 600 milliseconds, giving a delayed draft
    // time to turn up.
    EXPECT_FALSE(QTest::qWaitFor([&] { return QFile::exists(draftTextURL(id)); }, 600));
    p.setDeckName(u""_s);
    EXPECT_EQ(bufferDeck().value("name"_L1), QJsonValue(u""_s));
    EXPECT_EQ(p.nameField()->text(), u""_s);
    // The title is reported for the unchanged name too. An empty name stays empty in the deck and
    // in the field, while the tab is given "Untitled Deck".
    EXPECT_EQ(workspace.titles, (QStringList{u"Q3 Review"_s, u"Untitled Deck"_s}));
}

TEST_F(SlidesPanelTest, TheFirstEditOfACompactFileRewritesItSorted) {
    // Opening alone leaves the compact text as it is; the reformatting comes with the first edit.
    opened(R"({"slides":[{"title":"A"}],"name":"Compact"})");
    EXPECT_FALSE(buffer->isDirty());
    panel->form()->subtitleField()->setText(u"s"_s);
    // Serialising the buffer's text again must give the same text, which shows it is already in
    // the sorted form.
    EXPECT_EQ(buffer->json(), QDFDocument(buffer->json()).serialised());
    EXPECT_TRUE(buffer->json().indexOf(u"\"name\""_s) < buffer->json().indexOf(u"\"slides\""_s));
}

TEST_F(SlidesPanelTest, ABrokenSourceEditKeepsTheLastValidDeckOnTheCanvas) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    QTest::mouseClick(p.sourceToggle(), Qt::LeftButton);
    ASSERT_TRUE(p.showSource());
    EXPECT_EQ(p.sourceToggle()->text(), u"Canvas"_s);
    EXPECT_EQ(p.sourceEditor()->toPlainText(), buffer->json());
    const qint64 revision = buffer->revision();

    const QString valid = p.sourceEditor()->toPlainText();
    QString broken = valid;
    // Dropping the last closing brace leaves the outer object open, so the text no longer parses
    // although the rest is unchanged.
    broken.remove(broken.lastIndexOf(u'}'), 1);
    p.sourceEditor()->setPlainText(broken);
    EXPECT_EQ(buffer->json(), broken);
    EXPECT_TRUE(buffer->isDirty());
    // Typing in the source counts as the panel's own edit, like typing in a field, so the revision
    // stays as it was even for text that does not parse.
    EXPECT_EQ(buffer->revision(), revision);
    const QString message = u"Invalid JSON \u2014 canvas shows the last valid structure."_s;
    EXPECT_TRUE(p.sourceBanner()->isVisible());
    EXPECT_EQ(p.sourceBanner()->text(), message);
    EXPECT_TRUE(p.headerBanner()->isVisible());
    EXPECT_EQ(p.headerBanner()->text(), message);
    // In a narrow pane the whole sentence shows, wrapped, not cut to fit the row.
    p.resize(360, 640);
    // Lets the layout react to the new width before the banner's height is measured.
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.headerBanner()->wordWrap());
    EXPECT_GE(p.headerBanner()->height(), p.headerBanner()->heightForWidth(p.headerBanner()->width()));
    p.resize(900, 640);

    QTest::mouseClick(p.sourceToggle(), Qt::LeftButton);
    EXPECT_EQ(titles(), (QStringList{u"One"_s, u"Two"_s, u"Three"_s}));
    EXPECT_EQ(p.mainArea()->currentWidget()->objectName(), u"deckEditor"_s);
    EXPECT_TRUE(p.headerBanner()->isVisible());

    QTest::mouseClick(p.sourceToggle(), Qt::LeftButton);
    // Cuts the text at its last brace and closes it again after a new member. The text parses, so
    // the banners go and the document picks up "extra".
    p.sourceEditor()->setPlainText(valid.left(valid.lastIndexOf(u'}')) + u", \"extra\": 1}"_s);
    EXPECT_FALSE(p.parseBanner());
    EXPECT_FALSE(p.sourceBanner()->isVisible());
    EXPECT_EQ(p.document()->root().value("extra"_L1).toInt(), 1);
}

// The slide shows whole above the form at any window size: as large as the
// room allows, never cut off behind a scroll bar.
TEST_F(SlidesPanelTest, TheCanvasShowsTheWholeSlideInTheRoomAboveTheForm) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    auto* area = p.findChild<QScrollArea*>(u"canvasScroll"_s);
    ASSERT_TRUE(area);
    for (const QSize window : {QSize(1100, 720), QSize(1400, 1000), QSize(760, 900), QSize(1920, 1200)}) {
        SCOPED_TRACE(str(u"%1 x %2"_s.arg(window.width()).arg(window.height())));
        p.resize(window);
        QApplication::processEvents();
        QApplication::processEvents();
        const QRect viewport = area->viewport()->rect();
        // The canvas rectangle is mapped into the viewport's coordinates so that the two can be
        // compared directly.
        const QRect canvas(p.canvas()->mapTo(area->viewport(), QPoint(0, 0)), p.canvas()->size());
        EXPECT_TRUE(viewport.contains(canvas)) << "canvas " << canvas.width() << " x " << canvas.height() << " at "
                                               << canvas.y() << " in " << viewport.height();
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
        // The slide keeps a 16 to 9 shape. At 900 wide the exact height is 506.25, so a difference
        // of up to one pixel is allowed for rounding.
        EXPECT_NEAR(canvas.width() * 9.0 / 16.0, canvas.height(), 1.0);
        // As large as the room allows: bound by its width, its height or the largest size.
        const QSize room = viewport.size() - QSize(32, 32);
        // One of three limits must have stopped the growth: the largest width of 900, the room's
        // width or its height. In a room of 800 by 368 the height decides, giving a slide about
        // 654 wide. The small allowances cover rounding to whole pixels.
        EXPECT_TRUE(canvas.width() == 900 || canvas.width() >= room.width() - 1 || canvas.height() >= room.height() - 2)
            << canvas.width() << " x " << canvas.height() << " in " << room.width() << " x " << room.height();
        EXPECT_TRUE(p.form()->isVisible());
    }
}

// Broken source text stays the buffer's until the person mends or discards
// it: the canvas shows the last valid deck but edits nothing over the text.
TEST_F(SlidesPanelTest, BrokenSourceTextIsKeptUntilThePersonDiscardsIt) {
    SlidesPanel& p = opened(QByteArray(kThreeSlides));
    p.setShowSource(true);
    QString broken = p.sourceEditor()->toPlainText();
    broken.remove(broken.lastIndexOf(u'}'), 1);
    p.sourceEditor()->setPlainText(broken);
    p.setShowSource(false);
    ASSERT_EQ(titles(), (QStringList{u"One"_s, u"Two"_s, u"Three"_s}));

    EXPECT_FALSE(p.canEdit());
    EXPECT_FALSE(p.form()->isEnabled());
    EXPECT_FALSE(p.nameField()->isEnabled());
    EXPECT_FALSE(p.addButton()->isEnabled());
    // Disabled widgets still accept calls from code, so these four edits test that the panel
    // itself refuses them, not just that the controls are greyed out.
    p.form()->titleField()->setText(u"Edited on the canvas"_s);
    p.setDeckName(u"Renamed"_s);
    p.addSlide();
    p.moveSlide(0, 2);
    EXPECT_EQ(buffer->json(), broken);
    EXPECT_TRUE(p.headerBanner()->isVisible());

    // Discarding is the person's choice: the last valid deck replaces the text.
    ASSERT_TRUE(p.lastValidButton()->isVisible());
    QTest::mouseClick(p.lastValidButton(), Qt::LeftButton);
    EXPECT_FALSE(p.parseBanner());
    EXPECT_FALSE(p.headerBanner()->isVisible());
    EXPECT_FALSE(p.lastValidButton()->isVisible());
    // The last valid deck comes back in serialised form, so the buffer now holds sorted, indented
    // text and not the compact bytes of the file.
    EXPECT_EQ(buffer->json(), QDFDocument(QString::fromUtf8(kThreeSlides)).serialised());
    EXPECT_TRUE(p.canEdit());
    p.form()->titleField()->setText(u"Opening"_s);
    EXPECT_EQ(bufferDeck().value("slides"_L1).toArray()[0].toObject().value("title"_L1).toString(), u"Opening"_s);
    EXPECT_FALSE(p.headerBanner()->isVisible());
    p.setShowSource(true);
    EXPECT_EQ(p.sourceEditor()->toPlainText(), buffer->json());
    EXPECT_FALSE(p.sourceBanner()->isVisible());
}

// Saving text that would not open as a deck asks first; "Edited" stays until
// the person allows it.
TEST_F(SlidesPanelTest, SavingBrokenSourceTextAsksThePerson) {
    SlidesPanel& p = opened(QByteArray(kThreeSlides));
    p.setShowSource(true);
    // One stray bracket after a complete deck is enough to make the whole text invalid.
    const QString broken = p.sourceEditor()->toPlainText() + u"]"_s;
    p.sourceEditor()->setPlainText(broken);
    EXPECT_FALSE(p.invalidTextBar()->isVisible());

    // The refused save returns the message as its error, and the panel puts the matching question
    // in its bar. Before the save, the broken text alone did not raise that question.
    EXPECT_EQ(buffer->save(), SlidesBuffer::invalidTextMessage(u"deck.qdf.json"_s));
    EXPECT_TRUE(p.invalidTextBar()->isVisible());
    EXPECT_EQ(p.invalidTextBar()->message()->text(), SlidesBuffer::invalidTextQuestion(u"deck.qdf.json"_s));
    EXPECT_TRUE(p.editedBadge()->isVisible());
    const auto onDisk = [&] {
        QFile file(path);
        // A file that cannot be opened reads as an empty string, which differs from the expected
        // texts and so fails the comparison.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_EQ(onDisk(), QString::fromUtf8(kThreeSlides));

    p.invalidTextBar()->saveAnywayButton()->click();
    // An empty error is also the starting value, so the comparison with the file below is what
    // proves that the text was written.
    EXPECT_EQ(workspace.saveError, std::nullopt);
    EXPECT_FALSE(p.invalidTextBar()->isVisible());
    EXPECT_FALSE(p.editedBadge()->isVisible());
    EXPECT_EQ(onDisk(), broken);

    // Mending the text after a refusal takes the question away.
    p.sourceEditor()->setPlainText(broken + u"x"_s);
    // Allowing the earlier text did not allow this one: after a further change, broken text is
    // refused and asked about again.
    EXPECT_TRUE(buffer->save().has_value());
    EXPECT_TRUE(p.invalidTextBar()->isVisible());
    p.sourceEditor()->setPlainText(QString::fromUtf8(kThreeSlides));
    EXPECT_FALSE(p.invalidTextBar()->isVisible());
    EXPECT_EQ(buffer->save(), std::nullopt);
}

TEST_F(SlidesPanelTest, AnAgentEditReloadsThePanelAndClampsTheSelection) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    p.setSelectedIndex(2);
    buffer->updateJSON(uR"({"slides":[{"title":"Only"}]})"_s, true);
    EXPECT_EQ(titles(), QStringList{u"Only"_s});
    // Index 2 no longer exists in a deck of one slide, so the selection is pulled back to 0.
    EXPECT_EQ(p.selectedIndex(), 0);
    EXPECT_EQ(p.form()->titleField()->text(), u"Only"_s);

    QTest::mouseClick(p.sourceToggle(), Qt::LeftButton);
    buffer->updateJSON(uR"({"slides":[]})"_s, true);
    // The source editor shows the new text exactly as it was given, not in the indented form the
    // panel writes for its own edits.
    EXPECT_EQ(p.sourceEditor()->toPlainText(), uR"({"slides":[]})"_s);
}

TEST_F(SlidesPanelTest, AnAgentEditIsOneUndoStepOfTheSource) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    p.setShowSource(true);
    const QString person = buffer->json();
    buffer->updateJSON(uR"({"slides":[{"title":"Agent"}]})"_s, true);
    EXPECT_EQ(p.sourceEditor()->toPlainText(), uR"({"slides":[{"title":"Agent"}]})"_s);
    EXPECT_EQ(titles(), QStringList{u"Agent"_s});
    // Undo in the source editor is an edit like any other: it changes the buffer text, and the
    // slides are parsed from it again.
    p.sourceEditor()->undo();
    EXPECT_EQ(buffer->json(), person) << "one undo step takes the agent's edit back";
    EXPECT_EQ(titles(), (QStringList{u"One"_s, u"Two"_s, u"Three"_s}));
    p.sourceEditor()->redo();
    EXPECT_EQ(buffer->json(), uR"({"slides":[{"title":"Agent"}]})"_s);
}

// The slide view steps back through the deck's history: an agent's edit is
// one step, a title typed key by key another, by the Undo button or the keys
// where no field takes them.
TEST_F(SlidesPanelTest, TheSlideViewUndoesAnAgentEditAndRedoesIt) {
    SlidesPanel& p = untitled(QString::fromUtf8(kThreeSlides));
    p.activateWindow();
    // Key presses and focus need an active window; without it the shortcuts below might not
    // arrive.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    ASSERT_TRUE(p.undoButton()->isVisible());
    EXPECT_FALSE(p.undoButton()->isEnabled());
    EXPECT_FALSE(p.redoButton()->isEnabled());
    p.form()->titleField()->setFocus();
    // Moves the caret to the end without selecting, so the keys extend "One" to "One!!" instead of
    // replacing it.
    p.form()->titleField()->end(false);
    QTest::keyClicks(p.form()->titleField(), u"!!"_s);
    const QString person = buffer->json();
    const QString agent = uR"({"slides":[{"title":"Agent"}]})"_s;
    buffer->updateJSON(agent, true);  // as the agent's editSlides does
    ASSERT_EQ(titles(), QStringList{u"Agent"_s});

    QTest::mouseClick(p.undoButton(), Qt::LeftButton);
    EXPECT_EQ(buffer->json(), person);
    EXPECT_EQ(titles(), (QStringList{u"One!!"_s, u"Two"_s, u"Three"_s}));
    EXPECT_EQ(p.form()->titleField()->text(), u"One!!"_s);
    EXPECT_TRUE(p.redoButton()->isEnabled());

    const auto press = [&p](QKeySequence::StandardKey key) {
        // Takes the first key combination the platform binds to the standard command, so the test
        // does not fix Ctrl or Command.
        const QKeyCombination keys = QKeySequence(key)[0];
        QTest::keyClick(p.slideList(), keys.key(), keys.keyboardModifiers());
    };
    // Focus leaves the title field, because a text field would handle the undo keys itself and the
    // deck's history would not move.
    p.slideList()->setFocus();
    press(QKeySequence::Undo);
    EXPECT_EQ(titles(), (QStringList{u"One"_s, u"Two"_s, u"Three"_s})) << "the typed title was one step";
    EXPECT_FALSE(p.undoButton()->isEnabled());
    // Two steps were undone, so two redos are needed: the first brings back the typed title, the
    // second the agent's deck.
    press(QKeySequence::Redo);
    press(QKeySequence::Redo);
    EXPECT_EQ(buffer->json(), agent);
    EXPECT_FALSE(p.redoButton()->isEnabled());

    // The source view keeps its editor's own undo.
    p.setShowSource(true);
    EXPECT_FALSE(p.undoButton()->isVisible());
}

TEST_F(SlidesPanelTest, SavingOverADeckChangedOnDiskAsksThePerson) {
    SlidesPanel& p = opened(QByteArray(kThreeSlides));
    buffer->updateJSON(uR"({"slides":[]})"_s, false);
    {
        // The added space leaves the deck's JSON valid but changes the file behind the buffer's
        // back. The block closes the file, and so flushes it, before the save looks at the disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" ");
    }
    EXPECT_TRUE(buffer->save().has_value());
    EXPECT_TRUE(p.conflictBar()->isVisible());
    p.conflictBar()->saveAnywayButton()->click();
    EXPECT_FALSE(p.conflictBar()->isVisible());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is replaced, so the space added from outside is gone as well.
    EXPECT_EQ(file.readAll(), QByteArray(R"({"slides":[]})"));
}

TEST_F(SlidesPanelTest, TextThatIsNotADeckIsNeverReplacedByTheFallbackDeck) {
    const QByteArray broken = R"({"name":"Mine","slides":[{"title":"Keep me"})";
    SlidesPanel& p = opened(broken);
    // This text has not parsed once since it was opened, so there is no last valid deck to show
    // and the document holds a substitute instead. Writing that substitute out would lose the
    // person's text.
    EXPECT_TRUE(p.document()->holdsFallback());
    EXPECT_TRUE(p.headerBanner()->isVisible());
    EXPECT_FALSE(p.nameField()->isEnabled());
    EXPECT_FALSE(p.addButton()->isEnabled());
    EXPECT_FALSE(p.form()->isEnabled());
    // All the editing routes are tried directly, past the disabled controls. The buffer must keep
    // the original text and stay clean, so that nothing prompts a save of the substitute.
    p.addSlide();
    p.setDeckName(u"Other"_s);
    p.duplicateSlide(0);
    p.deleteSelectedSlide();
    p.form()->titleField()->setText(u"Edited"_s);
    EXPECT_EQ(buffer->json(), QString::fromUtf8(broken));
    EXPECT_FALSE(buffer->isDirty());

    // Mending the text in the source editor makes the deck editable again.
    QTest::mouseClick(p.sourceToggle(), Qt::LeftButton);
    // The text lacks just the end of the slide list and of the deck, so these two characters
    // complete it.
    p.sourceEditor()->setPlainText(QString::fromUtf8(broken) + u"]}"_s);
    QTest::mouseClick(p.sourceToggle(), Qt::LeftButton);
    EXPECT_TRUE(p.canEdit());
    EXPECT_EQ(titles(), QStringList{u"Keep me"_s});
}

TEST_F(SlidesPanelTest, ALoadErrorShowsItsSentenceAndLocksTheName) {
    // The length is given because the data starts with a zero byte, which would end an ordinary C
    // string at once: one zero and six letters make 7.
    SlidesPanel& p = opened(QByteArray("\0binary", 7));
    EXPECT_EQ(p.messageLabel()->text(), u"This file isn\u2019t text, so it stays closed."_s);
    EXPECT_EQ(p.mainArea()->currentWidget(), p.messageLabel());
    EXPECT_FALSE(p.nameField()->isEnabled());
    p.setDeckName(u"Overwrite"_s);
    // The refused file leaves the buffer text empty, and renaming must not turn that into a new
    // deck that could be saved over the file.
    EXPECT_TRUE(buffer->json().isEmpty());
    EXPECT_FALSE(buffer->isDirty());
}

// A deck's picture is read and decoded beside the main thread, once for
// every paint of the canvas and of the thumbnails that follow: until it is
// there they show its placeholder, and they are painted again when it comes.
TEST_F(SlidesPanelTest, APictureIsDecodedOnceAndNeverWhereTheSlidesArePainted) {
    // Noise does not compress: far more bytes than a picture read in place.
    const QImage noise = test::noisePicture(700, 500, 11);
    ASSERT_TRUE(noise.save(dir.filePath(u"noise.png"_s), "PNG"));
    // Guards the premise of the test: a smaller file may be read in place, and the checks on
    // threads would then prove nothing.
    ASSERT_GT(QFileInfo(dir.filePath(u"noise.png"_s)).size(), NamedPictureCache::readInPlaceBytes);
    // Atomic because the decode callback can run on another thread while the test reads the
    // counts.
    std::atomic<int> decodes = 0, decodesOnMainThread = 0;
    QThread* main = QThread::currentThread();
    watchPictureDecodes([&] {
        ++decodes;
        if (QThread::currentThread() == main)
            ++decodesOnMainThread;
    });
    // The callback refers to local variables. The guard is declared after them, so it removes the
    // callback before they go, even when a failed ASSERT leaves the test early.
    const auto unwatch = qScopeGuard([] { watchPictureDecodes(nullptr); });
    // Starts listening before the deck is opened, since the picture may arrive while the window is
    // still being shown.
    QSignalSpy arrived(&NamedPictureCache::shared(), &NamedPictureCache::arrived);
    SlidesPanel& p = opened(R"({"name":"Pictures","slides":[{"title":"One","image":"noise.png"},)"
                            R"({"title":"Two","image":"noise.png"}]})");
    auto* list = p.findChild<QListWidget*>(u"slideList"_s);
    ASSERT_NE(list, nullptr);
    const auto paintAll = [&] {
        // Paints the canvas and the thumbnails three times over, so a picture decoded per paint or
        // per slide would show in the count.
        for (int i = 0; i < 3; ++i) {
            p.canvas()->grab();
            list->viewport()->grab();
        }
    };
    paintAll();
    EXPECT_EQ(decodesOnMainThread, 0) << "the paint decoded the picture";
    const QImage placeholder = p.canvas()->grab().toImage();

    int paints = 0;
    EventCounter counter(p.canvas(), QEvent::Paint, &paints);
    // The wait notices new signals only, so an arrival already recorded has to be checked first.
    // No grab may come between the counter and the paint check: a grab paints the canvas too and
    // would be counted.
    ASSERT_TRUE(!arrived.isEmpty() || arrived.wait(30'000)) << "the picture never arrived";
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 30'000)) << "the canvas was not painted again";
    paintAll();
    EXPECT_NE(p.canvas()->grab().toImage(), placeholder) << "the picture shows";
    // Two slides, their thumbnails and all the repeated paints share a single decode of the file.
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(decodesOnMainThread, 0);
}

// A paragraph whose first strong character is right-to-left reads from the
// right edge of the slide, a mixed sentence too, and its bullet marker sits
// on the right; the Source view keeps the JSON's indentation on the left of
// a line that holds only a Hebrew string.
TEST_F(SlidesPanelTest, RightToLeftTextReadsFromTheRightAndTheSourceKeepsItsIndentation) {
    const QDFThemeColors colours = QDFThemeColors::forTheme(u"ocean"_s);
    // The leftmost and rightmost inked columns of the rows [top, bottom).
    const auto ink = [&](const QJsonObject& slide, int top, int bottom) {
        QImage image(960, 540, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            SlideCanvas{slide, colours, false, std::nullopt, false}.paint(painter, QRectF(0, 0, 960, 540));
        }
        // The point (40, 40) lies inside the card's padding, where no text is set, so it gives the
        // plain background. A pixel counts as ink when its three colour differences add up to more
        // than 96, which passes over faint smoothing at the edges of letters.
        const QRgb background = image.pixel(40, 40);
        int left = 960, right = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = 20; x < 940; ++x)
                if (const QRgb p = image.pixel(x, y); std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                                                          std::abs(qBlue(p) - qBlue(background)) > 96) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Rows without any ink give 960 and -1. Those values fail the checks below, so text that
        // was not drawn at all cannot pass for aligned text.
        return std::pair{left, right};
    };
    // 960 times 0.08 is 76.8, cut to 76. Left-aligned text must begin before column 84 and
    // right-aligned text must reach past column 876.
    const int edge = int(960 * 0.08);  // the card's padding
    const auto title = [&](const QString& text) {
        return ink(QJsonObject{{"title"_L1, text}}, edge, edge + 40);
    };
    const auto [englishLeft, englishRight] = title(u"Hello world"_s);
    EXPECT_LT(englishLeft, edge + 8);
    EXPECT_LT(englishRight, 480);
    // The first text is wholly right-to-left; the second starts with Arabic and ends in English,
    // so its first strong character has to decide the side.
    for (const QString& text : {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_s,
                                u"\u0645\u0631\u062D\u0628\u0627 and hello"_s}) {
        const auto [left, right] = title(text);
        EXPECT_GT(right, 960 - edge - 8) << str(text);
        EXPECT_GT(left, 480) << str(text) << ": set from the right edge";
    }
    // One bullet under an empty title: the marker at the right edge, the text to its left.
    const QJsonObject bullet{{"title"_L1, u"."_s}, {"bullets"_L1, QJsonArray{u"\u05E0\u05E7\u05D5\u05D3\u05D4"_s}}};
    // Rows 121 to 165, below the band measured for titles, so the title's dot is not taken for the
    // bullet.
    const auto [bulletLeft, bulletRight] = ink(bullet, edge + 45, edge + 90);
    EXPECT_GT(bulletRight, 960 - edge - 8);
    EXPECT_GT(bulletLeft, 480);

    SlidesPanel& p = untitled(
        u"{\n  \"name\": \"Deck\",\n  \"slides\": [\n    {\n      \"bullets\": [\n        \"English\",\n        "
        u"\"\u05E9\u05DC\u05D5\u05DD\"\n      ],\n      \"title\": \"Hello\"\n    }\n  ]\n}\n"_s);
    QTest::mouseClick(p.sourceToggle(), Qt::LeftButton);
    ASSERT_TRUE(p.showSource());
    QCoreApplication::processEvents();
    QPlainTextEdit* source = p.sourceEditor();
    const QTextBlock hebrew = source->document()->find(u"\u05E9\u05DC\u05D5\u05DD"_s).block();
    ASSERT_TRUE(hebrew.isValid()) << str(source->toPlainText());
    ASSERT_TRUE(hebrew.text().startsWith(u' ')) << "the line is indented: " << str(hebrew.text());
    QTextCursor start(hebrew);
    // The caret at the start of the line stands before its indentation. If the line were laid out
    // from the right, that position would be near the right edge and not within 40 pixels of the
    // left.
    start.movePosition(QTextCursor::StartOfBlock);
    EXPECT_LT(source->cursorRect(start).x(), 40) << "the indentation is on the left";
}

}  // namespace
}  // namespace orvel
