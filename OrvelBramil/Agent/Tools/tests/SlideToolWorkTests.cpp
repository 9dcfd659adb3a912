#include "../../../Workspace/tests/TestDoubles.h"

#include "OrvelBramil/Agent/Tools/DocumentTabs.h"
#include "OrvelBramil/Agent/Tools/SlideToolWork.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;
namespace tools = orvel::slidetools;

namespace {

std::string text(const QJsonObject& object) { return encodeJson(object).toStdString(); }

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SlideToolWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Fake node and npx where the deck tool bridge looks first; a png export
        // writes two pictures, as many as the decks here have slides at most.
        const QString bin = home.home() + u"/.local/bin"_s;
        QDir().mkpath(bin);
        script(bin + u"/node"_s, "echo v22.9.0\n");
        script(bin + u"/npx"_s, "out=\"$6\"\ncase \"$3\" in\n  validate) echo 'warning: slides[0].title: the slide has no title'; exit 1 ;;\n"
                               "  convert) if [ -n \"$FAKE_FULL\" ]; then echo 'Error: ENOSPC: no space left on device, write' >&2; "
                               "exit 1; fi; if [ -n \"$FAKE_HANG\" ]; then echo $$ > \"$FAKE_HANG.new\"; mv \"$FAKE_HANG.new\" \"$FAKE_HANG\"; "
                               "exec sleep 30; fi; case \"$8\" in png) for n in 1 2; do printf 'deck' > \"${out%.png}-$n.png\"; done ;; "
                               "*) printf 'deck' > \"$out\" ;; esac; echo \"wrote $out\" ;;\nesac\n");
    }

    // A deck tool that hangs once started, until hungTool() ends it: it says
    // where it runs in a file, so a case waits for it instead of a guessed time.
    void hangTheTool() {
        hangFile = folder.filePath(u"hung.pid"_s);
        qputenv("FAKE_HANG", QFile::encodeName(hangFile));
    }
    // Waits until the hanging tool runs and returns its process id.
    qint64 hungTool() {
        qint64 pid = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (pid = readFile(hangFile).trimmed().toLongLong()) > 0; }, 20000));
        return pid;
    }
    // For a case that ended the tool itself: its process id may be reused.
    void forgetTheTool() {
        qunsetenv("FAKE_HANG");
        hangFile.clear();
    }
    void TearDown() override {
        if (hangFile.isEmpty())
            return;
        qunsetenv("FAKE_HANG");
        // A hanging conversion nobody stops holds a pool thread, and the
        // program's end waits for it: end the tool once the case is done.
        if (const qint64 pid = hungTool(); pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }

    static void script(const QString& path, const char* body) {
        writeFile(path, QByteArray("#!/bin/sh\n") + body);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    WorkspaceTab addDeck(const std::optional<QByteArray>& contents) {
        WorkspaceTab tab = makeTab(WorkspaceTab::Kind::slides, contents ? u"deck.qdf.json"_s : u"Untitled Deck"_s);
        if (contents) {
            tab.filePath = folder.filePath(u"deck.qdf.json"_s);
            writeFile(*tab.filePath, *contents);
        } else {
            tab.isUntitled = true;
        }
        store->addTab(tab);
        return tab;
    }

    QJsonObject await(const std::function<void(std::function<void(QJsonObject)>)>& start) {
        std::optional<QJsonObject> result;
        start([&](QJsonObject r) { result = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(QJsonObject());
    }

    ScopedHome home;
    StoreHarness store;
    QTemporaryDir folder;
    HumanGate gate;
    QString hangFile;
};

TEST_F(SlideToolWorkTest, ReadAndEditPassTheDeckTextThrough) {
    const WorkspaceTab deck = addDeck(QByteArray(R"({"name":"On disk"})"));
    const QString id = uuidText(deck.id).toLower();
    // The first read makes the buffer and starts the load: never the empty
    // text of a deck that has not arrived (the tool's handler waits first).
    EXPECT_EQ(text(tools::readSlides(*store, id)), R"({"error":"The deck is still loading; ask again in a moment."})");
    drainEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->runtimes().existingSlidesBuffer(deck.id)->isLoaded(); }, 5000));
    EXPECT_EQ(tools::readSlides(*store, id).value("json"_L1).toString(), uR"({"name":"On disk"})"_s);

    SlidesBuffer& buffer = *store->runtimes().existingSlidesBuffer(deck.id);
    const qint64 revision = buffer.revision();
    EXPECT_EQ(text(tools::editSlides(*store, id, uR"({"name":"On disk"})"_s)),
              R"({"length":18,"tabId":")" + id.toStdString() + "\"}");
    EXPECT_FALSE(buffer.isDirty());
    EXPECT_EQ(tools::editSlides(*store, id, u"\U0001F600"_s).value("length"_L1).toInt(), 1);
    EXPECT_EQ(buffer.json(), u"\U0001F600"_s);
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_EQ(buffer.revision(), revision + 1);

    const WorkspaceTab browser = makeTab(WorkspaceTab::Kind::browser, u"Page"_s);
    store->addTab(browser);
    for (const QString& wrong : {u"nope"_s, uuidText(browser.id), uuidText(QUuid::createUuid())}) {
        EXPECT_EQ(text(tools::readSlides(*store, wrong)), R"({"error":"Unknown slides tab."})");
        EXPECT_EQ(text(tools::editSlides(*store, wrong, u"{}"_s)), R"({"error":"Unknown slides tab."})");
    }
}

TEST_F(SlideToolWorkTest, ALongDeckIsReadUpToTheCapAndADeckTooLargeToOpenIsNotKept) {
    const WorkspaceTab deck = addDeck(std::nullopt);
    SlidesBuffer& buffer = store->runtimes().slidesBuffer(*store->tab(deck.id));
    const QString id = uuidText(deck.id);
    // 60,000 characters, an emoji among them: the cut counts characters.
    const QString longDeck = u"{\"name\":\"\U0001F600"_s + QString(59990, u'x') + u"\"}"_s;
    ASSERT_FALSE(tools::readSlides(*store, id).contains("error"_L1)) << "the agent replaces only what it has read";
    ASSERT_EQ(text(tools::editSlides(*store, id, longDeck)), R"({"length":60002,"tabId":")" + id.toStdString() + "\"}");
    const QJsonObject read = tools::readSlides(*store, id);
    EXPECT_EQ(read.value("truncated"_L1), QJsonValue(true));
    EXPECT_EQ(read.value("cap"_L1), QJsonValue(48000));
    // The whole text's length in UTF-16 code units, as a page's text counts:
    // the unit in which the shown text falls short of it.
    EXPECT_EQ(read.value("length"_L1), QJsonValue(60003));
    EXPECT_EQ(read.value("json"_L1).toString(), longDeck.left(48001)) << "the emoji is one character, two units";
    EXPECT_EQ(tools::readSlides(*store, id).value("truncated"_L1), QJsonValue(true));
    // A deck built from the part shown would drop the rest.
    EXPECT_TRUE(tools::editSlides(*store, id, u"{}"_s).value("error"_L1).toString().contains(u"truncated"_s));
    EXPECT_EQ(buffer.json(), longDeck);
    buffer.updateJSON(u"{}"_s, true);
    EXPECT_EQ(tools::readSlides(*store, id).value("truncated"_L1), QJsonValue(false));

    // One byte over what the tab opens: refused, the deck as it was.
    for (const qsizetype size : {SlidesBuffer::largestDeck + 1, SlidesBuffer::largestDeck}) {
        const QString text = u"\""_s + QString(size - 2, u'x') + u"\""_s;
        const QJsonObject edited = tools::editSlides(*store, id, text);
        if (size > SlidesBuffer::largestDeck) {
            EXPECT_EQ(edited.value("error"_L1).toString(), SlidesBuffer::textTooLargeMessage());
            EXPECT_EQ(buffer.json(), u"{}"_s);
        } else {
            EXPECT_EQ(edited.value("length"_L1), QJsonValue(qint64(size)));
        }
    }
    // Characters of three bytes count as the bytes the file would hold.
    EXPECT_TRUE(tools::editSlides(*store, id, QString(SlidesBuffer::largestDeck / 3 + 1, u'\u20AC'))
                    .contains("error"_L1));

    // One letter under a million accents is one character, yet the read sends
    // no more than twice the cap in code units, and says that it cut.
    const QString accents = u"{\"name\":\"e"_s + QString(1000000, u'\u0301') + u"\"}"_s;
    ASSERT_FALSE(tools::editSlides(*store, id, accents).contains("error"_L1));
    const QJsonObject accented = tools::readSlides(*store, id);
    EXPECT_EQ(accented.value("truncated"_L1), QJsonValue(true));
    EXPECT_EQ(accented.value("cap"_L1), QJsonValue(48000));
    EXPECT_EQ(accented.value("json"_L1).toString(), accents.left(96000));
    EXPECT_EQ(accented.value("length"_L1), QJsonValue(qint64(accents.size())));
}

// The approval of a deck edit says how many slides go and how many come.
TEST_F(SlideToolWorkTest, TheEditApprovalCountsTheSlidesReplacedAndTheirReplacements) {
    const WorkspaceTab deck = addDeck(std::nullopt);
    SlidesBuffer& buffer = store->runtimes().slidesBuffer(*store->tab(deck.id));
    const QString id = uuidText(deck.id);
    const auto slides = [](int count) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(QJsonObject{{"title", QString::number(i)}});
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"slides", list}}).toJson(QJsonDocument::Compact));
    };
    const struct {
        QString now;
        QString edit;
        QString summary;
    } cases[] = {
        {slides(10000), slides(1), u"Replace the 10,000 slides of \u201CUntitled Deck\u201D with 1 slide"_s},
        {slides(1), slides(3), u"Replace the 1 slide of \u201CUntitled Deck\u201D with 3 slides"_s},
        {slides(2), u"{\"slides\":"_s, u"Replace the 2 slides of \u201CUntitled Deck\u201D with text that is not a deck"_s},
        {u"[1,"_s, slides(0), u"Replace the text of \u201CUntitled Deck\u201D, which is not a deck, with 0 slides"_s},
    };
    for (const auto& c : cases) {
        buffer.updateJSON(c.now, true);
        EXPECT_EQ(tools::editSummary(store.store.get(), id, c.edit), c.summary);
    }
    for (const QString& unknown : {u"nope"_s, uuidText(QUuid::createUuid())})
        EXPECT_EQ(tools::editSummary(store.store.get(), unknown, slides(1)), u"Edit slides tab "_s + unknown);
}

TEST_F(SlideToolWorkTest, AReadWaitsForTheLoadOnlySoLongThenSaysTheDeckIsStillLoading) {
    // A Markdown deck whose conversion does not end.
    hangTheTool();
    WorkspaceTab tab = makeTab(WorkspaceTab::Kind::slides, u"talk.qdf.md"_s);
    tab.filePath = folder.filePath(u"talk.qdf.md"_s);
    writeFile(*tab.filePath, "# Talk\n");
    store->addTab(tab);
    std::optional<QJsonObject> answer;
    QElapsedTimer waited;
    waited.start();
    documenttabs::whenLoaded(*store, uuidText(tab.id), WorkspaceTab::Kind::slides,
                             [&] { answer = tools::readSlides(*store, uuidText(tab.id)); }, std::chrono::milliseconds(300));
    EXPECT_FALSE(answer) << "answered before the load or the bound";
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_GE(waited.elapsed(), 300);
    EXPECT_EQ(text(answer.value_or(QJsonObject())), R"({"error":"The deck is still loading; ask again in a moment."})");
}

TEST_F(SlideToolWorkTest, SavingAnUntitledDeckAsksForALocationAndAFailedWriteIsReported) {
    const WorkspaceTab untitled = addDeck(std::nullopt);
    EXPECT_EQ(text(tools::saveSlides(*store, uuidText(untitled.id))),
              R"x({"error":"needs a save location (defaults to .qdf.json)"})x");
    EXPECT_TRUE(store->exporterPresented());
    EXPECT_EQ(store->exportFilename(), u"Untitled.qdf.json"_s);
    store->setExporterPresented(false);

    const WorkspaceTab deck = addDeck(QByteArray("{}"));
    store->runtimes().slidesBuffer(*store->tab(deck.id));
    drainEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->runtimes().existingSlidesBuffer(deck.id)->isLoaded(); }, 5000));
    tools::readSlides(*store, uuidText(deck.id));
    tools::editSlides(*store, uuidText(deck.id), uR"({"name":"Saved"})"_s);
    EXPECT_EQ(tools::saveSlides(*store, uuidText(deck.id)).value("saved"_L1), QJsonValue(true));
    EXPECT_EQ(readFile(*deck.filePath), QByteArray(R"({"name":"Saved"})"));

    tools::editSlides(*store, uuidText(deck.id), uR"({"name":"Lost?"})"_s);
    ASSERT_TRUE(folder.remove());
    const QJsonObject failed = tools::saveSlides(*store, uuidText(deck.id));
    EXPECT_EQ(failed.value("saved"_L1), QJsonValue(false)) << text(failed);
    EXPECT_TRUE(failed.value("error"_L1).toString().contains(u"deck.qdf.json"_s)) << text(failed);
}

TEST_F(SlideToolWorkTest, ValidationFailureIsAnAnswerAndExportShowsWhereItWrites) {
    const WorkspaceTab deck = addDeck(std::nullopt);
    store->runtimes().slidesBuffer(*store->tab(deck.id));
    const QString id = uuidText(deck.id);
    const QJsonObject validation = await([&](auto reply) { tools::validateSlides(*store, id, &gate, reply); });
    EXPECT_EQ(text(validation),
              R"({"exitCode":1,"ok":false,"output":"warning: slides[0].title: the slide has no title"})");

    // The approval names the deck, and a replacement first, so that neither
    // is cut off behind a tab id.
    const QString target = folder.filePath(u"out/talk.pdf"_s);
    const QString name = u"\u201CUntitled Deck\u201D"_s;
    EXPECT_EQ(tools::exportSummary(store.store.get(), id, u"PDF"_s, target), u"Export "_s + name + u" as PDF to "_s + target);
    EXPECT_EQ(tools::exportSummary(store.store.get(), id, u"PDF"_s, std::nullopt), u"Export "_s + name + u" as PDF"_s);
    QJsonObject exported = await([&](auto reply) { tools::exportSlides(*store, id, u"PDF"_s, target, false, &gate, reply); });
    EXPECT_EQ(exported.value("path"_L1).toString(), target) << text(exported);
    EXPECT_EQ(exported.value("format"_L1).toString(), u"pdf"_s);
    EXPECT_EQ(readFile(target), QByteArray("deck"));

    // Now a file is there: the summary says it is replaced, and without that word nothing is.
    EXPECT_TRUE(tools::exportReplacesFile(u"pdf"_s, target));
    // A png export writes one picture per slide, the first slide's among them.
    const QString pictures = folder.filePath(u"out/talk.png"_s);
    EXPECT_FALSE(tools::exportReplacesFile(u"PNG"_s, pictures));
    writeFile(folder.filePath(u"out/talk-1.png"_s), "png");
    EXPECT_TRUE(tools::exportReplacesFile(u"PNG"_s, pictures));
    EXPECT_EQ(tools::exportSummary(store.store.get(), id, u"png"_s, pictures),
              u"Replace the existing file \u201C"_s + folder.filePath(u"out/talk-1.png"_s) + u"\u201D with "_s + name +
                  u" as png"_s);
    EXPECT_EQ(tools::exportSummary(store.store.get(), id, u"pdf"_s, target),
              u"Replace the existing file \u201C"_s + target + u"\u201D with "_s + name + u" as pdf"_s);
    writeFile(target, "keep");
    exported = await([&](auto reply) { tools::exportSlides(*store, id, u"pdf"_s, target, false, &gate, reply); });
    EXPECT_TRUE(exported.value("error"_L1).toString().contains(u"already exists"_s)) << text(exported);
    EXPECT_EQ(readFile(target), QByteArray("keep"));
    exported = await([&](auto reply) { tools::exportSlides(*store, id, u"pdf"_s, target, true, &gate, reply); });
    EXPECT_EQ(readFile(target), QByteArray("deck"));

    // A full disk: the deck is named, and the reason, never the tool's own words.
    qputenv("FAKE_FULL", "1");
    exported = await([&](auto reply) { tools::exportSlides(*store, id, u"pdf"_s, target, true, &gate, reply); });
    qunsetenv("FAKE_FULL");
    EXPECT_EQ(exported.value("error"_L1).toString(), u"\u201CUntitled Deck\u201D couldn\u2019t be exported as pdf: \u201C"_s +
                                                         target + u"\u201D couldn\u2019t be written because the disk is full."_s);
    EXPECT_EQ(readFile(target), QByteArray("deck"));

    exported = await([&](auto reply) { tools::exportSlides(*store, id, u"svg"_s, std::nullopt, false, &gate, reply); });
    EXPECT_EQ(text(exported), R"({"error":"Unsupported export format. Use pptx, pdf, or png."})");
}

// A png export writes a picture per slide; any of them already there is a
// replacement the person is told of, and only then may it happen.
TEST_F(SlideToolWorkTest, APngExportOverAnyOfItsPicturesAsksToReplaceThem) {
    const WorkspaceTab deck = addDeck(std::nullopt);
    store->runtimes().slidesBuffer(*store->tab(deck.id)).updateJSON(uR"({"slides":[{"title":"1"},{"title":"2"}]})"_s, true);
    const QString id = uuidText(deck.id);
    const QString pictures = folder.filePath(u"out/talk.png"_s);
    QDir().mkpath(folder.filePath(u"out"_s));
    for (const char* other : {"talk.png", "talk-0.png", "talk-01.png", "talk-2.png.bak", "talk-x.png", "slides-2.png"})
        writeFile(folder.filePath(u"out/"_s + QString::fromLatin1(other)), "other");
    EXPECT_FALSE(tools::exportReplacesFile(u"png"_s, pictures)) << "no file of the export's is there";

    const QString second = folder.filePath(u"out/talk-2.png"_s);
    writeFile(second, "keep");
    EXPECT_TRUE(tools::exportReplacesFile(u"PNG"_s, pictures));
    EXPECT_TRUE(tools::exportSummary(store.store.get(), id, u"png"_s, pictures).startsWith(u"Replace the existing file"_s));
    writeFile(folder.filePath(u"out/talk-1.png"_s), "keep");
    EXPECT_EQ(tools::exportSummary(store.store.get(), id, u"png"_s, pictures),
              u"Replace the existing files \u201C"_s + folder.filePath(u"out/talk-1.png"_s) +
                  u"\u201D and 1 more with \u201CUntitled Deck\u201D as png"_s);
    QFile::remove(folder.filePath(u"out/talk-1.png"_s));
    QJsonObject exported =
        await([&](auto reply) { tools::exportSlides(*store, id, u"png"_s, pictures, false, &gate, reply); });
    EXPECT_TRUE(exported.value("error"_L1).toString().contains(second + u"\u201D already exists"_s)) << text(exported);
    EXPECT_EQ(readFile(second), QByteArray("keep"));
    // What the approval said is what the export may do.
    const bool replaceConfirmed = tools::exportReplacesFile(u"png"_s, pictures);
    exported = await([&](auto reply) { tools::exportSlides(*store, id, u"png"_s, pictures, replaceConfirmed, &gate, reply); });
    EXPECT_EQ(exported.value("paths"_L1).toArray().size(), 2) << text(exported);
    EXPECT_EQ(readFile(second), QByteArray("deck"));
}

TEST_F(SlideToolWorkTest, StoppingTheTurnEndsARunningExport) {
    const WorkspaceTab deck = addDeck(std::nullopt);
    store->runtimes().slidesBuffer(*store->tab(deck.id));
    hangTheTool();
    std::optional<QJsonObject> result;
    tools::exportSlides(*store, uuidText(deck.id), u"png"_s, std::nullopt, false, &gate,
                        [&](QJsonObject r) { result = std::move(r); });
    const qint64 tool = hungTool();
    drainEvents();
    EXPECT_FALSE(result) << "the export ended while its tool runs";
    gate.interrupt();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_NE(::kill(pid_t(tool), 0), 0) << "the stopped tool still runs";
    forgetTheTool();
    EXPECT_EQ(text(result.value_or(QJsonObject())), R"({"error":"The deck tool was stopped."})");
}

}  // namespace
