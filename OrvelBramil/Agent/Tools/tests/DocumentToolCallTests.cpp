// The editor, deck and sheet tools called as the model calls them, through
// the turn's handlers and the person's approval: reads of a tab whose file is
// still loading, and edits while the person types (in the sheet tab's own
// panel, for the cell being typed in).
#include "../../../Workspace/tests/TestDoubles.h"

#include "OrvelBramil/Agent/TabList.h"
#include "OrvelBramil/Agent/ToolRegistry.h"
#include "OrvelBramil/Agent/Tools/SlideToolWork.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/GridGeometry.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "RawFileNames.h"
#include "TestEnvironment.h"
#include "WaitBreaker.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include <sys/stat.h>

using namespace orvel;
using namespace orvel::agent;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Runs the event loop until `done` holds; false after a generous limit, so a
// hang fails the test instead of blocking the suite.
bool runUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

class DocumentToolCallTest : public ::testing::Test {
protected:
    ScopedHome home;
    StoreHarness store;
    HumanGate gate;
    QTemporaryDir folder;
    std::vector<AgentTool> tools = buildAgentTools({store.store.get(), &gate, [](const ChatToolPart&) {}});

    // Calls the tool; while its approval waits, `meanwhile` runs (the person
    // at work), then the person allows it.
    QJsonObject call(const QString& name, const QJsonObject& args, const std::function<void()>& meanwhile = {}) {
        std::optional<QString> answer;
        findTool(tools, name)->handler(ToolCall{u"call-"_s + name, name, args},
                                       [&](const QString& result) { answer = result; });
        EXPECT_TRUE(runUntil([&] { return answer || gate.hasWaitingApproval(); })) << name.toStdString();
        if (!answer && gate.hasWaitingApproval()) {
            if (meanwhile)
                meanwhile();
            gate.resolveApproval(true);
        }
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); })) << name.toStdString();
        return QJsonDocument::fromJson(answer.value_or(QString()).toUtf8()).object();
    }

    // A tab restored from the last session: its file is read on first touch.
    WorkspaceTab restoredTab(WorkspaceTab::Kind kind, const QString& name, const QByteArray& content) {
        WorkspaceTab tab = makeTab(kind, name);
        tab.filePath = folder.filePath(name);
        writeFile(*tab.filePath, content);
        store->addTab(tab);
        return tab;
    }
};

struct Kind {
    const char* name;
    WorkspaceTab::Kind kind;
    const char* fileName;
    QByteArray content;
    const char* readTool;
    const char* editTool;
    // The agent's edit of the whole tab, as tool arguments beside "tabId".
    QJsonObject edit;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all{
        {"text", WorkspaceTab::Kind::editor, "notes.md", "\xEF\xBB\xBF# Notes\n\nkept\n", "readEditor", "editEditor",
         {{"text", u"# Notes by the agent\n"_s}}},
        {"deck", WorkspaceTab::Kind::slides, "talk.qdf.json", R"({"name":"Talk","slides":[]})", "readSlides",
         "editSlides", {{"text", uR"({"name":"Agent","slides":[]})"_s}}},
        {"sheet", WorkspaceTab::Kind::spreadsheet, "table.csv", "x,y\r\n1,2\r\n", "readSheet", "writeCells",
         {{"cells", QJsonObject{{"A1", u"agent"_s}}}}},
    };
    return all;
}

// What a read answered of the tab's content.
QString readContent(const QJsonObject& read) {
    if (read.contains("text"_L1))
        return read.value("text"_L1).toString();
    if (read.contains("json"_L1))
        return read.value("json"_L1).toString();
    return QString::fromUtf8(encodeJson(read.value("values"_L1).toArray()));
}

TEST_F(DocumentToolCallTest, AReadOfARestoredTabWaitsForItsFile) {
    const QString expected[] = {u"# Notes\n\nkept\n"_s, uR"({"name":"Talk","slides":[]})"_s, uR"([["x","y"],["1","2"]])"_s};
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        const Kind& kind = kinds()[i];
        const WorkspaceTab tab = restoredTab(kind.kind, QString::fromUtf8(kind.fileName), kind.content);
        const QJsonObject read = call(QString::fromUtf8(kind.readTool), {{"tabId", uuidText(tab.id)}});
        EXPECT_FALSE(read.contains("error"_L1)) << kind.name << ": " << encodeJson(read).toStdString();
        EXPECT_EQ(readContent(read), expected[i]) << kind.name;
    }
}

// A file whose name is not UTF-8, beside one whose name holds U+FFFD itself,
// as the model works with it: the listing names both readably and gives each
// a path of its own, which openFile takes back; the file opens, reads, takes
// the agent's edit and is saved back under its very bytes, and the other file
// is never touched.
TEST_F(DocumentToolCallTest, AFileWhoseNameIsNotUtf8IsListedOpenedEditedAndSavedUnderItsBytes) {
    const QString read[] = {u"# Notes\n\nkept\n"_s, uR"({"name":"Talk","slides":[]})"_s, uR"([["x","y"],["1","2"]])"_s};
    const QByteArray saved[] = {"\xEF\xBB\xBF# Notes by the agent\n", "Agent", "agent"};
    const char* extensions[] = {".md", ".qdf.json", ".csv"};
    const char* saveTools[] = {"saveEditor", "saveSlides", "saveSpreadsheet"};
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        const Kind& kind = kinds()[i];
        SCOPED_TRACE(kind.name);
        QTemporaryDir place;
        const QByteArray folder = QFile::encodeName(QFileInfo(place.path()).canonicalFilePath());
        const QByteArray bytesName = QByteArray("caf\xE9") + extensions[i];
        const QByteArray markName = QByteArray("caf\xEF\xBF\xBD") + extensions[i];
        ASSERT_TRUE(writeRawFile(folder + '/' + bytesName, kind.content));
        ASSERT_TRUE(writeRawFile(folder + '/' + markName, "the other file"));

        const QJsonObject explorer = call(u"newExplorer"_s, {{"path", QString::fromUtf8(folder)}});
        const QJsonObject listing = call(u"listDirectory"_s, {{"tabId", explorer.value("tabId"_L1)}});
        QString path;
        QStringList names;
        for (const QJsonValue& entry : listing.value("entries"_L1).toArray()) {
            names.append(entry.toObject().value("name"_L1).toString());
            if (entry.toObject().value("path"_L1).toString().startsWith(u"file:"_s))
                path = entry.toObject().value("path"_L1).toString();
        }
        const QString shown = u"caf\uFFFD"_s + QString::fromLatin1(extensions[i]);
        EXPECT_EQ(names, (QStringList{shown, shown})) << encodeJson(listing).toStdString();
        ASSERT_FALSE(path.isEmpty()) << encodeJson(listing).toStdString();

        QString summary;
        const QJsonObject opened = call(u"openFile"_s, {{"path", path}}, [&] { summary = gate.approval()->summary; });
        ASSERT_TRUE(opened.value("tabId"_L1).isString()) << encodeJson(opened).toStdString();
        // The approval tells the two files apart.
        EXPECT_TRUE(summary.endsWith(u"caf\u27E8U+DCE9\u27E9"_s + QString::fromLatin1(extensions[i]))) << summary.toStdString();
        const std::optional<QUuid> id = parseUuid(opened.value("tabId"_L1).toString());
        ASSERT_TRUE(id && store->tab(*id));
        EXPECT_EQ(store->tab(*id)->title, shown);
        const QJsonArray tabs = workspaceTabsJSON(*store);
        EXPECT_EQ(tabs.last().toObject().value("path"_L1).toString(), path);

        const QJsonObject content = call(QString::fromUtf8(kind.readTool), {{"tabId", opened.value("tabId"_L1)}});
        ASSERT_FALSE(content.contains("error"_L1)) << encodeJson(content).toStdString();
        EXPECT_EQ(readContent(content), read[i]);
        QJsonObject edit = kind.edit;
        edit.insert("tabId"_L1, opened.value("tabId"_L1));
        const QJsonObject edited = call(QString::fromUtf8(kind.editTool), edit);
        EXPECT_FALSE(edited.contains("error"_L1)) << encodeJson(edited).toStdString();
        const QJsonObject save = call(QString::fromUtf8(saveTools[i]), {{"tabId", opened.value("tabId"_L1)}});
        EXPECT_FALSE(save.contains("error"_L1)) << encodeJson(save).toStdString();

        // The folder's entries as the kernel holds them: the same two names.
        EXPECT_EQ(rawEntries(folder), (std::set<QByteArray>{bytesName, markName}));
        const QByteArray written = readRawFile(folder + '/' + bytesName);
        EXPECT_TRUE(written.contains(saved[i])) << written.toStdString();
        EXPECT_EQ(readRawFile(folder + '/' + markName), QByteArray("the other file"));
        store->closeTab(*id);
        removeRawTree(folder);
    }
}

TEST_F(DocumentToolCallTest, AnEditRestingOnAnOlderContentIsRefusedAndTheTypingKept) {
    // Whether the agent read the tab first: without a read, its edit rests on
    // the content at the time it asked.
    for (const bool readFirst : {true, false}) {
        for (const Kind& kind : kinds()) {
            const QString name = QString::fromUtf8(kind.fileName);
            const WorkspaceTab tab = restoredTab(kind.kind, (readFirst ? u"read-"_s : u"asked-"_s) + name, kind.content);
            const QString id = uuidText(tab.id);
            if (readFirst) {
                ASSERT_TRUE(call(QString::fromUtf8(kind.readTool), {{"tabId", id}}).value("error"_L1).isUndefined());
            }
            // The person's tab is open: its buffer has loaded.
            RuntimeRegistry& registry = store->runtimes();
            const std::optional<WorkspaceTab> current = store->tab(tab.id);
            ASSERT_TRUE(current) << kind.name;
            std::function<void()> type;
            std::function<bool()> typingKept;
            switch (kind.kind) {
            case WorkspaceTab::Kind::editor: {
                EditorBuffer& buffer = registry.editorBuffer(*current);
                ASSERT_TRUE(runUntil([&] { return buffer.isLoaded(); }));
                type = [&buffer] { buffer.updateText(buffer.text() + u" PERSON1"_s, false); };
                typingKept = [&buffer] { return buffer.text().endsWith(u" PERSON1"_s); };
                break;
            }
            case WorkspaceTab::Kind::slides: {
                SlidesBuffer& buffer = registry.slidesBuffer(*current);
                ASSERT_TRUE(runUntil([&] { return buffer.isLoaded(); }));
                type = [&buffer] { buffer.updateJSON(uR"({"name":"PERSON1","slides":[]})"_s, false); };
                typingKept = [&buffer] { return buffer.json().contains(u"PERSON1"_s); };
                break;
            }
            default: {
                SpreadsheetBuffer& buffer = registry.spreadsheetBuffer(*current);
                ASSERT_TRUE(runUntil([&] { return buffer.isLoaded(); }));
                type = [&buffer] { buffer.setCellText(1, 1, u"PERSON1"_s); };
                typingKept = [&buffer] { return buffer.displayText(1, 1) == u"PERSON1"_s; };
                break;
            }
            }
            QJsonObject args = kind.edit;
            args.insert("tabId"_L1, id);
            bool asked = false;
            const QJsonObject refused = call(QString::fromUtf8(kind.editTool), args, [&] {
                asked = true;
                type();
            });
            if (kind.kind != WorkspaceTab::Kind::spreadsheet && !readFirst) {
                // A deck and a text are replaced whole: unread, the edit is refused before the person is asked.
                EXPECT_FALSE(asked) << kind.name;
                EXPECT_TRUE(refused.value("error"_L1).toString().contains(u"You have not read"_s))
                    << kind.name << ": " << encodeJson(refused).toStdString();
                type();
            } else {
                EXPECT_TRUE(asked) << kind.name;
                EXPECT_TRUE(refused.value("error"_L1).toString().contains(u"since you last read it"_s))
                    << kind.name << (readFirst ? " after a read: " : " unread: ") << encodeJson(refused).toStdString();
            }
            EXPECT_TRUE(typingKept()) << kind.name << (readFirst ? " after a read" : " unread");

            // Read again, and the same edit applies.
            call(QString::fromUtf8(kind.readTool), {{"tabId", id}});
            const QJsonObject applied = call(QString::fromUtf8(kind.editTool), args);
            EXPECT_FALSE(applied.contains("error"_L1)) << kind.name << ": " << encodeJson(applied).toStdString();
            EXPECT_FALSE(typingKept()) << kind.name;
        }
    }
}

// The person types in Budget!B3 of the tab's panel, not entered yet, while
// the agent's write waits for approval; then Return enters it.
TEST_F(DocumentToolCallTest, AnOpenCellEditKeepsItsCellAndSheetAgainstTheAgentsWrite) {
    const struct {
        const char* write;  // the agent's sheet and cell
        const char* sheet;
        const char* cell;
        bool refused;
    } cases[] = {
        {"the cell being typed in", "Budget", "B3", true},
        {"that cell of another sheet", "Second", "B3", false},
        {"another cell of the same sheet", "budget", "C3", false},
    };
    for (const auto& c : cases) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::spreadsheet, u"Untitled Sheet"_s);
        tab.isUntitled = true;
        store->addTab(tab);
        SpreadsheetBuffer& buffer = store->runtimes().spreadsheetBuffer(tab);
        ASSERT_TRUE(buffer.isLoaded());
        buffer.renameActiveSheet(u"Budget"_s);
        buffer.setCellText(3, 2, u"old"_s);
        buffer.addSheet();
        buffer.renameActiveSheet(u"Second"_s);
        buffer.selectSheet(0);
        const auto value = [&](const QString& sheet, std::int64_t row, std::int64_t column) {
            return buffer.displayValues(sheet, row, column, row, column).front().front();
        };

        SpreadsheetPanel panel(tab.id, *store);
        panel.resize(900, 600);
        panel.show();
        QApplication::setActiveWindow(&panel);
        panel.setSelection(SpreadsheetSelection::cell(3, 2));
        SpreadsheetGridView& grid = *panel.grid();
        const auto type = [&] {
            grid.setFocus();
            QTest::keyClicks(&grid, u"P"_s);
            QTest::keyClicks(grid.cellEditor(), u"ERSON"_s);
        };
        const QJsonObject answer =
            call(u"writeCells"_s, {{"tabId", uuidText(tab.id)}, {"sheet", QString::fromUtf8(c.sheet)},
                                   {"cells", QJsonObject{{QString::fromUtf8(c.cell), u"AGENT"_s}}}},
                 type);
        if (c.refused) {
            EXPECT_EQ(answer.value("error"_L1).toString(),
                      u"The person is typing in cell B3 of \u201CBudget\u201D and has not entered it yet, so no cells "
                      u"were written. Write the other cells again without B3, or read the sheet again with readSheet "
                      u"later and write then."_s)
                << c.write;
        } else {
            EXPECT_EQ(answer.value("updated"_L1).toInt(), 1) << c.write << ": " << encodeJson(answer).toStdString();
            EXPECT_EQ(answer.value("sheet"_L1).toString().toLower(), QString::fromUtf8(c.sheet).toLower()) << c.write;
        }
        // The edit is still open where the person left it, on the sheet shown.
        EXPECT_EQ(value(u"Budget"_s, 3, 2), u"old"_s) << c.write;
        EXPECT_EQ(buffer.activeSheetIndex(), 0) << c.write;
        EXPECT_TRUE(panel.isEditing()) << c.write;
        EXPECT_EQ(panel.editText(), u"PERSON"_s) << c.write;
        EXPECT_EQ(grid.cellEditor()->geometry().topLeft(), grid.geometry().cellRect(3, 2).toAlignedRect().topLeft())
            << c.write;

        QTest::keyClick(grid.cellEditor(), Qt::Key_Return);
        EXPECT_FALSE(panel.isEditing()) << c.write;
        EXPECT_EQ(value(u"Budget"_s, 3, 2), u"PERSON"_s) << c.write;
        EXPECT_EQ(value(u"Second"_s, 3, 2), c.refused || QByteArray(c.sheet) != "Second" ? QString() : u"AGENT"_s)
            << c.write;
        EXPECT_EQ(value(u"Budget"_s, 3, 3), QByteArray(c.cell) == "C3" ? u"AGENT"_s : QString()) << c.write;
        EXPECT_FALSE(buffer.openEdit()) << c.write;
    }
}

// A deck or a text the agent never read is not its to replace whole: the edit
// is refused, before the person is asked, with the document kept, and applies
// once the agent has read it as it is. A tab the agent made itself it knows
// whole. The deck's approval says how many slides go and how many come.
TEST_F(DocumentToolCallTest, AWholeEditOfADocumentTheAgentNeverReadIsRefused) {
    QJsonArray slides;
    for (int i = 1; i <= 10000; ++i)
        slides.append(QJsonObject{{"title", u"Slide %1"_s.arg(i)}});
    const QByteArray longDeck = QJsonDocument(QJsonObject{{"name", u"Long"_s}, {"slides", slides}}).toJson(QJsonDocument::Compact);
    const QString oneSlide = uR"({"name":"Agent","slides":[{"title":"Only"}]})"_s;
    const struct {
        const char* name;
        WorkspaceTab::Kind kind;
        const char* fileName;
        QByteArray content;
        const char* readTool;
        const char* editTool;
        const char* newTool;
        QString text;
    } cases[] = {
        {"deck", WorkspaceTab::Kind::slides, "long.qdf.json", longDeck, "readSlides", "editSlides", "newSlides", oneSlide},
        {"small deck", WorkspaceTab::Kind::slides, "talk.qdf.json", R"({"name":"Talk","slides":[{"title":"A"},{"title":"B"}]})",
         "readSlides", "editSlides", "newSlides", oneSlide},
        {"text", WorkspaceTab::Kind::editor, "notes.md", "# Notes\n\nkept\n", "readEditor", "editEditor", "newDocument",
         u"# By the agent\n"_s},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.fileName);
        const WorkspaceTab tab = restoredTab(c.kind, name, c.content);
        const QString id = uuidText(tab.id);
        const auto content = [&] {
            // A tab refused before the person was asked may not be loaded yet: its file holds it.
            const EditorBuffer* text = store->runtimes().existingEditorBuffer(tab.id);
            const SlidesBuffer* deck = store->runtimes().existingSlidesBuffer(tab.id);
            QFile file(*tab.filePath);
            return text ? text->text()
                 : deck ? deck->json()
                        : file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QJsonObject edit{{"tabId", id}, {"text", c.text}};
        if (c.kind == WorkspaceTab::Kind::slides) {
            // Asked about before the deck view has read its file, the count comes from the file.
            ASSERT_FALSE(store->runtimes().existingSlidesBuffer(tab.id)) << c.name;
            const QString count = c.content.size() > 1000 ? u"10,000 slides"_s : u"2 slides"_s;
            EXPECT_EQ(slidetools::editSummary(store.store.get(), id, c.text),
                      u"Replace the "_s + count + u" of \u201C"_s + name + u"\u201D with 1 slide"_s);
        }
        bool asked = false;
        const QJsonObject refused = call(QString::fromUtf8(c.editTool), edit, [&] { asked = true; });
        EXPECT_TRUE(refused.value("error"_L1).toString().contains(u"have not read"_s))
            << c.name << ": " << encodeJson(refused).toStdString();
        // Either is replaced whole, so its edit is refused before the person is asked.
        EXPECT_FALSE(asked) << c.name;
        EXPECT_EQ(content().toUtf8(), c.content) << c.name;

        const QJsonObject read = call(QString::fromUtf8(c.readTool), {{"tabId", id}});
        ASSERT_FALSE(read.contains("error"_L1)) << c.name;
        if (read.value("truncated"_L1).toBool()) {
            // A deck too long to read whole cannot be replaced whole.
            EXPECT_TRUE(call(QString::fromUtf8(c.editTool), edit).contains("error"_L1)) << c.name;
            EXPECT_EQ(content().toUtf8(), c.content) << c.name;
            continue;
        }
        QString summary;
        const QJsonObject applied =
            call(QString::fromUtf8(c.editTool), edit, [&] { summary = gate.approval()->summary; });
        EXPECT_FALSE(applied.contains("error"_L1)) << c.name << ": " << encodeJson(applied).toStdString();
        EXPECT_EQ(content(), c.text) << c.name;
        if (c.kind == WorkspaceTab::Kind::slides) {
            EXPECT_EQ(summary, u"Replace the 2 slides of \u201Ctalk.qdf.json\u201D with 1 slide:\n"_s + c.text) << c.name;
        }

        // A tab the agent made holds nothing it has not seen.
        const QJsonObject made = call(QString::fromUtf8(c.newTool), {});
        QJsonObject own = edit;
        own.insert("tabId"_L1, made.value("tabId"_L1));
        const QJsonObject ownEdit = call(QString::fromUtf8(c.editTool), own);
        EXPECT_FALSE(ownEdit.contains("error"_L1)) << c.name << ": " << encodeJson(ownEdit).toStdString();
    }
}

// The approval of a deck edit asked before the deck view has read its file
// counts the slides from the file; a FIFO or a terminal put in the deck's
// place is not read (a reader would wait for a writer or a key for good), and
// the approval says what it replaces without a count, at once. Breakers end
// any wait a reader starts, as soon as they see it, and past a bound.
TEST_F(DocumentToolCallTest, TheSlideCountOfAnApprovalNeverWaitsOnWhatTheDeckPathNames) {
    const QString oneSlide = uR"({"name":"Agent","slides":[{"title":"Only"}]})"_s;
    test::HeldTerminal terminal;
    ASSERT_TRUE(terminal.isOpen());
    const struct {
        const char* name;
        std::function<void(const QString& path)> replace;  // the deck file by what is no regular file
        std::function<bool(const QString& path)> probe;
        std::function<void(const QString& path)> release;
    } cases[] = {
        {"a FIFO",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         [](const QString& path) { return test::openedForReading(path); },
         [](const QString& path) { test::openedForReading(path); }},
        {"a link to a terminal",
         [&](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::link(terminal.device(), path));
         },
         [&](const QString&) { return terminal.hangUpWhenHeld(); }, [&](const QString&) { terminal.hangUp(); }},
    };
    for (const auto& c : cases) {
        const QString name = u"deck-%1.qdf.json"_s.arg(&c - cases);
        const WorkspaceTab tab = restoredTab(WorkspaceTab::Kind::slides, name, R"({"slides":[{"title":"A"}]})");
        ASSERT_FALSE(store->runtimes().existingSlidesBuffer(tab.id)) << c.name;
        c.replace(*tab.filePath);
        const QString path = *tab.filePath;
        test::WaitBreaker breaker([&] { return c.probe(path); }, [&] { c.release(path); }, std::chrono::seconds(60));
        EXPECT_EQ(slidetools::editSummary(store.store.get(), uuidText(tab.id), oneSlide),
                  u"Replace the whole of \u201C"_s + name + u"\u201D with 1 slide"_s)
            << c.name;
        EXPECT_FALSE(breaker.waited()) << c.name << ": the count waited on what the deck path names";
    }
}

// A deck longer than one read: the agent's deck built from the part it was
// shown would drop the slides it never saw, so the edit is refused with the
// deck kept; once the agent has read the deck whole, its edit applies.
TEST_F(DocumentToolCallTest, AWholeDeckEditAfterACutReadIsRefusedAndTheDeckKept) {
    QJsonArray slides;
    for (int i = 1; i <= 600; ++i)
        slides.append(QJsonObject{{"title", u"Slide %1"_s.arg(i)}, {"text", u"Talking points for slide %1: what changed, what it costs and who decides."_s.arg(i)}});
    const QByteArray longDeck = QJsonDocument(QJsonObject{{"name", u"Long"_s}, {"slides", slides}}).toJson(QJsonDocument::Compact);
    const WorkspaceTab tab = restoredTab(WorkspaceTab::Kind::slides, u"long.qdf.json"_s, longDeck);
    const QString id = uuidText(tab.id);

    const QJsonObject read = call(u"readSlides"_s, {{"tabId", id}});
    ASSERT_EQ(read.value("truncated"_L1), QJsonValue(true)) << longDeck.size();
    // A valid deck of the slides the read showed whole.
    QJsonArray seen;
    for (const QJsonValue& slide : slides) {
        if (read.value("json"_L1).toString().contains(slide.toObject().value("text"_L1).toString()))
            seen.append(slide);
    }
    ASSERT_LT(seen.size(), slides.size());
    const QString fromThePart =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"name", u"Long"_s}, {"slides", seen}}).toJson(QJsonDocument::Compact));
    const QJsonObject refused = call(u"editSlides"_s, {{"tabId", id}, {"text", fromThePart}});
    EXPECT_TRUE(refused.value("error"_L1).toString().contains(u"not applied"_s)) << encodeJson(refused).toStdString();
    SlidesBuffer& buffer = *store->runtimes().existingSlidesBuffer(tab.id);
    EXPECT_EQ(buffer.json().toUtf8(), longDeck);
    EXPECT_FALSE(buffer.isDirty());
    // Reading again shows no more, and refuses again.
    ASSERT_EQ(call(u"readSlides"_s, {{"tabId", id}}).value("truncated"_L1), QJsonValue(true));
    EXPECT_TRUE(call(u"editSlides"_s, {{"tabId", id}, {"text", fromThePart}}).contains("error"_L1));

    // The person cuts the deck down; read whole, it is the agent's to replace.
    buffer.updateJSON(fromThePart.left(fromThePart.indexOf(u",{\"text\""_s)) + u"]}"_s, false);
    ASSERT_EQ(call(u"readSlides"_s, {{"tabId", id}}).value("truncated"_L1), QJsonValue(false));
    const QJsonObject applied = call(u"editSlides"_s, {{"tabId", id}, {"text", fromThePart}});
    EXPECT_FALSE(applied.contains("error"_L1)) << encodeJson(applied).toStdString();
    EXPECT_EQ(buffer.json(), fromThePart);
}

}  // namespace
