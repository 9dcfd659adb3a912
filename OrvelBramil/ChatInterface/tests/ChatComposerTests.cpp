/*
 * Drives a real ChatComposer widget through its setters, clicks and key events, and checks what
 * comes out: callbacks, signals, and the state of the button, field, attachment chips and model
 * menu. Tests that care about the order of hand-overs wire a Recorder, so a send shows up as a
 * sequence such as attach, then send. The composer only reports: the draft stays until the owner
 * of onSend writes it back, which one test plays through with a sink that may refuse text. The
 * last test binds the composer to a GatewayStatusStore and follows the selected model in both
 * directions.
 */
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/MessageSink.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ComposerGatewayBinding.h"
#include "TestEnvironment.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orvel;

namespace {

// Logs the three callbacks in one list, so a test can check their order as well as their number.
// The lambdas set by wire capture this, so a Recorder must stay alive and in place for as long as
// its composer may call back.
struct Recorder {
    QStringList calls;
    QList<QUrl> attached;
    void wire(ChatComposer& c) {
        c.onSend = [this] { calls.append("send"); };
        c.onStop = [this] { calls.append("stop"); };
        c.onAttachFiles = [this](const QList<QUrl>& urls) {
            calls.append("attach");
            // Replaced on each hand-over, so this holds the last batch alone, while calls keeps
            // the full history.
            attached = urls;
        };
    }
};

QUrl fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path);
}

}  // namespace

// While idle, the button needs canSend and either non-blank text or an attachment. While streaming
// it is active even with canSend false, and text alone decides its role: the "streaming, empty"
// row has an attachment and still shows Stop, while "more" turns it into Steer.
TEST(ChatComposer, ButtonStateAcrossTheCases) {
    const struct {
        const char* name;
        bool streaming;
        bool canSend;
        const char* draft;
        bool attachment;
        bool active;
        const char* symbol;
        const char* tip;
    } cases[] = {
        {"blank draft", false, true, " \n \n", false, false, "arrow.up", "Send"},
        {"text", false, true, "hi", false, true, "arrow.up", "Send"},
        {"attachment only", false, true, "", true, true, "arrow.up", "Send"},
        {"cannot send", false, false, "hi", false, false, "arrow.up", "Send"},
        {"streaming, empty", true, false, "", true, true, "stop.fill", "Stop"},
        {"streaming, text", true, false, "more", false, true, "arrow.up", "Steer"},
    };
    // No a.txt is created in it: the composer takes a file URL without the file being there.
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // A new composer for each row keeps the draft and attachments of one case out of the next.
        ChatComposer composer(AppTheme::palette(ColorScheme::light));
        composer.setStreaming(c.streaming);
        composer.setCanSend(c.canSend);
        composer.setDraft(QString::fromUtf8(c.draft));
        if (c.attachment)
            composer.addPickedFiles({fileUrl(dir.filePath("a.txt"))});
        EXPECT_EQ(composer.isSendButtonActive(), c.active) << c.name;
        EXPECT_EQ(composer.sendButton()->isEnabled(), c.active) << c.name;
        EXPECT_EQ(composer.sendSymbol().toStdString(), c.symbol) << c.name;
        EXPECT_EQ(composer.sendButton()->toolTip().toStdString(), c.tip) << c.name;
    }
}

// Return first passes the files to onAttachFiles and empties the attachment list, then calls
// onSend. The order matters to an owner that must have the files by the time the send arrives.
TEST(ChatComposer, ReturnHandsOverAttachmentsThenSends) {
    QTemporaryDir dir;
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    Recorder r;
    r.wire(composer);
    composer.setCanSend(false);  // Return does not consult canSend
    composer.addPickedFiles({fileUrl(dir.filePath("a.txt"))});
    // Real key events, unlike setDraft, also prove that draft() follows what is typed into the
    // field.
    QTest::keyClicks(composer.draftField(), "hello");
    EXPECT_EQ(composer.draft(), QStringLiteral("hello"));
    QTest::keyClick(composer.draftField(), Qt::Key_Return);
    EXPECT_EQ(r.calls, (QStringList{"attach", "send"}));
    EXPECT_EQ(r.attached, QList<QUrl>{fileUrl(dir.filePath("a.txt"))});
    EXPECT_TRUE(composer.attachments().isEmpty());
    // The composer never clears the draft: its owner does once the store took it.
    EXPECT_EQ(composer.draft(), QStringLiteral("hello"));
}

// A draft of spaces and line breaks counts as empty, so Return neither sends nor hands over
// anything.
TEST(ChatComposer, ReturnOnABlankDraftDoesNothing) {
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    Recorder r;
    r.wire(composer);
    composer.setDraft(QStringLiteral("  \n "));
    QTest::keyClick(composer.draftField(), Qt::Key_Return);
    EXPECT_TRUE(r.calls.isEmpty());
}

// Qt's text widgets may store Shift+Return as a line separator inside the paragraph; draft() has
// to give a plain \n, and the key must not reach the send path.
TEST(ChatComposer, ShiftReturnBreaksTheLine) {
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    Recorder r;
    r.wire(composer);
    QTest::keyClicks(composer.draftField(), "a");
    QTest::keyClick(composer.draftField(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(composer.draftField(), "b");
    EXPECT_EQ(composer.draft(), QStringLiteral("a\nb"));
    EXPECT_TRUE(r.calls.isEmpty());
}

// Unlike plain Return, Ctrl+Return obeys the button's enabled state. The draft is the same for
// both presses, so canSend alone makes the difference.
TEST(ChatComposer, CtrlReturnFollowsTheButton) {
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    Recorder r;
    r.wire(composer);
    composer.setCanSend(false);
    composer.setDraft(QStringLiteral("text"));
    QTest::keyClick(composer.draftField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(r.calls.isEmpty()) << "disabled button";
    composer.setCanSend(true);
    QTest::keyClick(composer.draftField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(r.calls, QStringList{"send"});
}

// During streaming, attachments wait: no "attach" is logged and the file is still listed at the
// end. Text sent now goes through onSend by itself.
TEST(ChatComposer, StreamingButtonStopsOrSteersAndKeepsAttachments) {
    QTemporaryDir dir;
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    Recorder r;
    r.wire(composer);
    composer.setStreaming(true);
    composer.addPickedFiles({fileUrl(dir.filePath("a.txt"))});
    // QAbstractButton::click does nothing on a disabled button, so the logged "stop" also shows
    // that the button is enabled with an empty draft.
    composer.sendButton()->click();
    EXPECT_EQ(r.calls, QStringList{"stop"});
    composer.setDraft(QStringLiteral("steer this way"));
    composer.sendButton()->click();
    // The draft is still there after the click, because the Recorder does not clear it; Return
    // therefore sends the same text a second time.
    QTest::keyClick(composer.draftField(), Qt::Key_Return);
    EXPECT_EQ(r.calls, (QStringList{"stop", "send", "send"}));
    EXPECT_EQ(composer.attachments().size(), 1);
}

// With no text to send, the files are handed over and onSend is not called.
TEST(ChatComposer, AttachmentOnlySendHandsFilesWithoutSending) {
    QTemporaryDir dir;
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    Recorder r;
    r.wire(composer);
    composer.addPickedFiles({fileUrl(dir.filePath("a.txt"))});
    // No setCanSend call comes before this click, so a new composer has to start out able to send.
    composer.sendButton()->click();
    EXPECT_EQ(r.calls, QStringList{"attach"});
    EXPECT_TRUE(composer.attachments().isEmpty());
}

// Two URLs count as the same file when their paths lead to the same place, links included.
// Whichever came first is the one that stays.
TEST(ChatComposer, PickedFilesAreDeduplicatedThroughLinks) {
    QTemporaryDir dir;
    // The target is created before the link so that the link resolves to an existing file. The
    // temporary QFile closes at the end of the statement.
    QFile(dir.filePath("real.txt")).open(QIODevice::WriteOnly);
    QFile::link(dir.filePath("real.txt"), dir.filePath("link.txt"));
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    int pickerCalls = 0;
    // Stands in for the file dialog and answers by call number: first three URLs for two files,
    // then a cancel, then two URLs already in the list.
    composer.setFilePicker([&]() -> std::optional<QList<QUrl>> {
        ++pickerCalls;
        if (pickerCalls == 1)
            return QList<QUrl>{fileUrl(dir.filePath("link.txt")), fileUrl(dir.filePath("b.txt")),
                               fileUrl(dir.filePath("real.txt"))};
        if (pickerCalls == 2)
            return std::nullopt;  // cancelled
        // "./b.txt" differs from "b.txt" as text and has no file on disk to resolve, yet it must
        // be recognised as the same entry.
        return QList<QUrl>{fileUrl(dir.filePath("link.txt")), fileUrl(dir.filePath("./b.txt"))};
    });
    // From link, b and real, the last is dropped because link.txt already leads to real.txt, which
    // leaves two.
    composer.addAttachmentButton()->click();
    EXPECT_EQ(composer.attachments(),
              (QList<QUrl>{fileUrl(dir.filePath("link.txt")), fileUrl(dir.filePath("b.txt"))}));
    composer.addAttachmentButton()->click();
    composer.addAttachmentButton()->click();
    EXPECT_EQ(composer.attachments().size(), 2);
    // The URL is kept as delivered, not resolved.
    EXPECT_EQ(composer.attachments().first(), fileUrl(dir.filePath("link.txt")));

    // Chips run in the same order as the attachments, so the first remove button belongs to
    // link.txt. The assertion guards the calls to first() below, which need a non-empty list.
    ASSERT_EQ(composer.chipRemoveButtons().size(), 2);
    EXPECT_EQ(composer.chipRemoveButtons().first()->toolTip(), QStringLiteral("Remove attachment"));
    composer.chipRemoveButtons().first()->click();
    EXPECT_EQ(composer.attachments(), QList<QUrl>{fileUrl(dir.filePath("b.txt"))});
}

// A second addPickedFiles call appends to the list, and removal takes out the matching path while
// the other entry stays. The URLs are built in two ways, from a local path and from a file:
// string.
TEST(ChatComposer, RemoveDropsEveryEntryWithThatPath) {
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    composer.addPickedFiles({fileUrl("/tmp/x/a.txt")});
    composer.addPickedFiles({QUrl(QStringLiteral("file:///tmp/x/b.txt"))});
    composer.removeAttachment(fileUrl("/tmp/x/a.txt"));
    EXPECT_EQ(composer.attachments(), QList<QUrl>{QUrl(QStringLiteral("file:///tmp/x/b.txt"))});
}

// The short name is what follows the slash, or the whole id without one, so "vendor/" gives an
// empty name. A selection missing from the list is kept but checks no entry, and an empty list
// disables the button.
TEST(ChatComposer, ModelMenu) {
    const struct {
        const char* selected;
        QStringList models;
        const char* shortName;
        int checked;  // index of the checked entry, -1 for none
        bool enabled;
    } cases[] = {
        {"anthropic/claude-sonnet-5.5", {"openai/gpt-6", "anthropic/claude-sonnet-5.5"}, "claude-sonnet-5.5", 1, true},
        {"plain-id", {"plain-id"}, "plain-id", 0, true},
        {"vendor/", {"a/b"}, "", -1, true},
        {"x/<b>&y", {}, "<b>&y", -1, false},
    };
    for (const auto& c : cases) {
        ChatComposer composer(AppTheme::palette(ColorScheme::light));
        // The models go in before the selection, so the checkmark has to move when the selection
        // changes, not just when the menu is filled.
        composer.setModels(c.models);
        composer.setSelectedModelID(QString::fromUtf8(c.selected));
        EXPECT_EQ(composer.modelShortName().toStdString(), c.shortName) << c.selected;
        EXPECT_EQ(composer.modelMenuButton()->isEnabled(), c.enabled) << c.selected;
        // Qt tooltips render text that looks like HTML, so the id is escaped: "x/<b>&y" becomes
        // "x/&lt;b&gt;&amp;y". The accessible description below keeps the raw id.
        EXPECT_EQ(composer.modelMenuButton()->toolTip(),
                  (QStringLiteral("Model: ") + QString::fromUtf8(c.selected)).toHtmlEscaped());
        EXPECT_EQ(composer.modelMenuButton()->accessibleName(), QStringLiteral("Model"));
        EXPECT_EQ(composer.modelMenuButton()->accessibleDescription(), QString::fromUtf8(c.selected));
        const auto actions = composer.modelMenu()->actions();
        ASSERT_EQ(actions.size(), c.models.size());
        // The checkmark is the selected entry's icon; no entry is checkable,
        // which would draw an empty box beside the others.
        for (int i = 0; i < actions.size(); ++i) {
            EXPECT_EQ(!actions[i]->icon().isNull(), i == c.checked) << c.selected << " entry " << i;
            EXPECT_FALSE(actions[i]->isCheckable()) << c.selected << " entry " << i;
        }
    }
}

TEST(ChatComposer, ChoosingAModelWritesTheBinding) {
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    composer.setModels({"a/one", "b/t&wo"});
    composer.setSelectedModelID("a/one");
    QString reported;
    // Connected after the first selection, so only the menu choice can fill reported.
    QObject::connect(&composer, &ChatComposer::selectedModelIDChanged, [&](const QString& id) { reported = id; });
    const auto actions = composer.modelMenu()->actions();
    // Qt reads a single & in an action's text as a mnemonic mark, so it is doubled for display.
    // The reported id must still have one, which means it cannot be taken from the text as it
    // stands.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("b/t&&wo"));
    actions[1]->trigger();
    EXPECT_EQ(reported, QStringLiteral("b/t&wo"));
    // The actions are fetched again, so the check also holds if the menu was rebuilt by the
    // choice.
    EXPECT_FALSE(composer.modelMenu()->actions()[1]->icon().isNull());
    EXPECT_TRUE(composer.modelMenu()->actions()[0]->icon().isNull());
}

// The owner's side of a send: onSend copies the draft, sendDraft offers it to the sink and empties
// the copy only when the sink takes it, and setDraft writes the result back. A refusal therefore
// writes back the same text.
TEST(ChatComposer, TextTheStoreRefusedStaysInTheField) {
    struct Store : MessageSink {
        bool pendingApproval = true;
        QStringList taken;
        bool send(const QString& text, const QString&) override {
            if (pendingApproval)
                return false;
            taken.append(text);
            return true;
        }
    } store;
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    composer.setSelectedModelID("m/x");
    composer.onSend = [&] {
        QString draft = composer.draft();
        sendDraft(draft, store, composer.selectedModelID());
        composer.setDraft(draft);
    };
    QTest::keyClicks(composer.draftField(), "my answer");
    QTest::keyClick(composer.draftField(), Qt::Key_Return);
    EXPECT_EQ(composer.draftField()->toPlainText(), QStringLiteral("my answer"));
    EXPECT_TRUE(store.taken.isEmpty());

    // The same text goes through on a second Return without being typed again.
    store.pendingApproval = false;
    QTest::keyClick(composer.draftField(), Qt::Key_Return);
    EXPECT_EQ(store.taken, QStringList{"my answer"});
    EXPECT_TRUE(composer.draftField()->toPlainText().isEmpty());
}

TEST(ChatComposer, DraftGrowsToEightLinesThenScrolls) {
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    // Wide enough that these short lines do not wrap, so the line breaks alone decide the height.
    composer.resize(460, 200);
    const int one = composer.draftField()->height();
    composer.setDraft(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    const int eight = composer.draftField()->height();
    composer.setDraft(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11"));
    // A loose bound, because any fixed space around the text is already in one. With 20 px a line
    // and 8 px around, eight lines make 168, above 5 × 28 = 140 but below 8 × 28 = 224.
    EXPECT_GT(eight, one * 5);
    EXPECT_EQ(composer.draftField()->height(), eight);
}

// A draft shown again, from the document kept for it or from a new one,
// looks as a draft typed into the field: the same font, margin and height,
// with the cursor at its end; the files come with it, and nothing it does
// counts as the person's edit.
TEST(ChatComposer, ADraftShownAgainLooksAsTyped) {
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    composer.resize(460, 200);
    // This pointer is used throughout, so showing another draft may swap the field's document but
    // not the field itself. The document is read anew for each check.
    QPlainTextEdit* field = composer.draftField();
    // The font and the two heights are measured before any showDraft call and serve as the
    // reference for every row.
    const QFont font = field->document()->defaultFont();
    const int one = field->height();
    composer.setDraft(QStringLiteral("1\n2\n3"));
    const int three = field->height();
    QStringList edits;
    // Connected after the setDraft above, so edits can only hold what showDraft and the typing
    // below cause.
    QObject::connect(&composer, &ChatComposer::draftChanged, [&](const QString& text) { edits << text; });
    QObject::connect(&composer, &ChatComposer::attachmentsChanged, [&] { edits << QStringLiteral("files"); });
    const QList<QUrl> files{fileUrl(QStringLiteral("/tmp/a.pdf"))};
    // Keys repeat on purpose: "a" comes back after other drafts, and "b" comes back with different
    // text, where the text passed in must win over what was shown under that key before.
    const struct {
        const char* key;
        const char* text;
        QList<QUrl> attachments;
        int height;
    } shown[] = {
        {"a", "1\n2\n3", files, three}, {"b", "", {}, one}, {"c", "x", {}, one},
        {"a", "1\n2\n3", files, three}, {"b", "changed\nmeanwhile\nthere", {}, three}, {"a", "1\n2\n3", files, three},
    };
    for (const auto& s : shown) {
        SCOPED_TRACE(std::string(s.key) + " " + s.text);
        composer.showDraft(QString::fromLatin1(s.key), QString::fromLatin1(s.text), s.attachments);
        EXPECT_EQ(composer.draft(), QString::fromLatin1(s.text));
        EXPECT_EQ(field->toPlainText(), QString::fromLatin1(s.text));
        EXPECT_EQ(composer.attachments(), s.attachments);
        EXPECT_EQ(field->document()->defaultFont(), font);
        EXPECT_EQ(field->document()->documentMargin(), 0);
        EXPECT_EQ(field->height(), s.height);
        // characterCount includes the closing paragraph mark, so the end is one less: "1\n2\n3"
        // counts 6 and ends at 5, and an empty draft counts 1 and ends at 0.
        EXPECT_EQ(field->textCursor().position(), field->document()->characterCount() - 1);
    }
    EXPECT_TRUE(edits.isEmpty()) << edits.join(u'|').toStdString();
    // After all the switching, a typed character must land at the end and be reported exactly
    // once.
    QTest::keyClicks(field, QStringLiteral("4"));
    EXPECT_EQ(edits, QStringList{QStringLiteral("1\n2\n34")});
}

TEST(ChatComposer, ModelMenuFollowsTheGatewayStore) {
    // Declared before the session and the store, so it is set up first and torn down last.
    orvel::test::ScopedHome home;
    AuthSession session;
    GatewayStatusStore gateway(session);
    ChatComposer composer(AppTheme::palette(ColorScheme::light));
    bindComposerToGateway(composer, gateway);
    // Binding copies the store's current selection at once, without waiting for a change.
    EXPECT_EQ(composer.selectedModelID(), GatewayStatusStore::defaultModelID());
    QStringList ids;
    for (const auto& m : gateway.pickerModels())
        ids.append(m.id);
    ASSERT_EQ(composer.modelMenu()->actions().size(), ids.size());

    // From store to composer: the new id was not in the menu before, and the menu has to follow
    // it.
    gateway.setSelectedModelID(QStringLiteral("vendor/other"));
    EXPECT_EQ(composer.selectedModelID(), QStringLiteral("vendor/other"));
    EXPECT_EQ(composer.modelShortName(), QStringLiteral("other"));
    // With no models fetched yet the menu holds the selection alone.
    ASSERT_EQ(composer.modelMenu()->actions().size(), 1);
    EXPECT_EQ(composer.modelMenu()->actions().first()->text(), QStringLiteral("vendor/other"));

    // A choice in the menu goes back to the store, which remembers it.
    composer.setSelectedModelID(ids.first());
    EXPECT_EQ(gateway.selectedModelID(), ids.first());
    // A new QSettings object reads the stored value, so this checks what was saved rather than
    // what the store holds in memory.
    EXPECT_EQ(QSettings().value(GatewayStatusStore::kSelectedModelKey).toString(), ids.first());
}
