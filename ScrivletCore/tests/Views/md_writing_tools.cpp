// The editor's side of a writing-assistant session, driven by a fake assistant:
// no such assistant exists on this platform, so the session's calls and its edits
// are made here as the desktop's would make them.

#include "EditorTestSupport.h"
#include "../Document/TestPrinters.h"
#include "TestEnvironment.h"

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/WritingToolsSession.h"

#include <gtest/gtest.h>

namespace scrivlet {
namespace {

using testing::BoundEditor;
using Mode = WritingToolsSession::Mode;

// What an assistant does: begins on the selection, edits the text view directly,
// may undo, and ends.
struct FakeAssistant {
    BoundEditor& editor;
    NativeTextViewCoordinator& coordinator() { return editor.coordinator(); }
    WritingToolsSession& session() { return coordinator().writingTools; }

    void begin(TextRange selection) {
        editor.view().setSelectedRange(selection);
        session().begin(coordinator(), editor.view());
    }
    void replace(TextRange range, const QString& text) { editor.view().performProgrammaticEdit(range, text); }
    void end() { session().end(coordinator(), editor.view()); }
};

QString letters(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'a' + i % 26);
    return text;
}

TEST(WritingTools, TheFirstEditDecidesProofreadingOrRewriting) {
    struct Case {
        int selection;
        int edited;
        Mode expected;
    };
    const Case cases[] = {
        {0, 1, Mode::rewrite}, {10, 9, Mode::proofread}, {10, 10, Mode::rewrite},
        {100, 59, Mode::proofread}, {100, 60, Mode::rewrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selection << " " << c.edited);
        BoundEditor e(QStringLiteral("Start ") + letters(120));
        FakeAssistant assistant{e};
        assistant.begin({6, c.selection});
        EXPECT_TRUE(e.coordinator().isWritingToolsActive);
        assistant.replace({6, 0}, QString(c.edited, u'X'));
        EXPECT_EQ(assistant.session().detectedMode, c.expected);
        // Later edits keep the decision.
        assistant.replace({0, 0}, letters(40));
        EXPECT_EQ(assistant.session().detectedMode, c.expected);
        assistant.end();
        EXPECT_FALSE(e.coordinator().isWritingToolsActive);
    }
}

TEST(WritingTools, ProofreadingLeavesBindingAndSelectionAloneUntilTheEnd) {
    const QString text = QStringLiteral("Thsi is a sentense with two mistakes in it.");
    BoundEditor e(text);
    FakeAssistant assistant{e};
    e.settle();
    const int writes = e.writes;
    assistant.begin({0, text.size()});
    assistant.replace({0, 4}, QStringLiteral("This"));
    assistant.replace({10, 8}, QStringLiteral("sentence"));
    e.view().setSelectedRange({3, 0});  // ignored during the session
    e.settle();
    // The host's updates change nothing while the session runs on this document,
    // not even a text of its own.
    e.bound = QStringLiteral("From the host.");
    e.widget->update(e.params());
    EXPECT_EQ(e.view().string().left(4), QStringLiteral("This"));
    e.bound = text;
    EXPECT_EQ(assistant.session().detectedMode, Mode::proofread);
    EXPECT_EQ(e.writes, writes);
    EXPECT_EQ(e.bound, text);
    assistant.end();
    e.settle();
    EXPECT_EQ(e.writes, writes + 1) << "one write at the end";
    EXPECT_EQ(e.bound, QStringLiteral("This is a sentence with two mistakes in it."));
    // The next update sees the new binding and restyles the session's edits.
    e.widget->update(e.params());
    EXPECT_EQ(e.coordinator().lastSyncedText, e.bound);
}

TEST(WritingTools, AnUndoInsideTheSessionRebuildsFromTheTextAfterIt) {
    const QString text = QStringLiteral("Original words stay here.");
    BoundEditor e(text);
    FakeAssistant assistant{e};
    assistant.begin({0, 14});
    e.view().applyUserEdit({0, 14}, QStringLiteral("Completely rewritten words"));
    EXPECT_EQ(assistant.session().detectedMode, Mode::rewrite);
    e.view().undo();
    EXPECT_TRUE(assistant.session().undoneDuringSession);
    EXPECT_EQ(assistant.session().postUndoSnapshot, text);
    // The assistant puts its own text back after the undo, as it may.
    assistant.replace({0, 0}, QStringLiteral("Left over "));
    assistant.end();
    EXPECT_EQ(e.view().string(), text) << "rebuilt from the text right after the undo";
    e.settle();
    EXPECT_EQ(e.bound, text);
}

TEST(WritingTools, ASessionThatEndsOnAnotherDocumentWritesNothing) {
    BoundEditor e(QStringLiteral("First document."));
    FakeAssistant assistant{e};
    e.settle();
    assistant.begin({0, 5});
    assistant.replace({0, 5}, QStringLiteral("Changed by the assistant"));
    e.bound = QStringLiteral("Second document.");
    e.widget->update(e.params(QStringLiteral("B")));
    const int writes = e.writes;
    assistant.end();
    e.settle();
    EXPECT_EQ(e.writes, writes);
    EXPECT_EQ(e.bound, QStringLiteral("Second document."));
    EXPECT_EQ(e.view().string(), QStringLiteral("Second document."));
}

TEST(WritingTools, ThePanelIsFoundAndKeptWhereItOpened) {
    QString text;
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("Line %1\n\n").arg(i);
    BoundEditor e(text);
    FakeAssistant assistant{e};
    assistant.begin({0, 4});
    QWidget panel(e.widget.get(), Qt::Tool);
    panel.setGeometry(300, 200, 200, 100);
    panel.show();
    ASSERT_TRUE(orvel::test::waitFor([&] { return assistant.session().childWindow == &panel; }, 2000))
        << "the session never found the panel";
    const QPoint origin = *assistant.session().initialChildOrigin;
    panel.move(origin + QPoint(0, -40));
    e.widget->scrollView()->scrollClipTo(e.widget->scrollView()->clipY() + 50);
    EXPECT_EQ(panel.pos(), origin);
    assistant.end();
    EXPECT_TRUE(assistant.session().childWindow.isNull());
}

}  // namespace
}  // namespace scrivlet
