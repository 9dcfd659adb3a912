// A long document opens styled where it shows, the rest styled and laid out a
// slice per turn of the event loop, and ends styled as a whole-document restyle
// styles it, edits made meanwhile included.

#include "RestyleComparison.h"

#include "../Document/MarkdownCorpus.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {


// Runs the event loop until the slices are done (or a minute passed).
void finishSlices(Editor& editor) {
    QElapsedTimer timer;
    timer.start();
    while ((editor.coordinator().isRestylingLater() || !editor.view().markdownLayout().isFullyLaidOut()) &&
           timer.elapsed() < 60'000)
        QApplication::processEvents();
}

}  // namespace

TEST(StylingSlices, ALongDocumentIsStyledWhereItShowsFirstAndWholeInTheEnd) {
    for (const RenderingMode mode : {RenderingMode::formatted, RenderingMode::source}) {
        Editor editor(configurationWithProviders(mode));
        NativeTextView& view = editor.view();
        const QString text = mdtest::longMarkdown(300 * 1000);
        editor.setMarkdown(text);
        view.updateManagedFrame(editor.widget->scrollView(), std::nullopt, QStringLiteral("?"));
        // Styled where it shows: the first screen or two as the whole road styles them.
        std::string detail;
        const qsizetype first = firstDifference(editor, &detail);
        EXPECT_TRUE(first < 0 || first > 4000) << first << " " << detail;
        // The rest waits for later turns, and so does the layout of most of it.
        EXPECT_FALSE(editor.coordinator().pendingStyling().isEmpty());
        EXPECT_FALSE(view.markdownLayout().isFullyLaidOut());
        // Typing meanwhile is styled as always, and the slices carry over the edit.
        view.setSelectedRange({text.indexOf(QStringLiteral("Paragraph 2 ")), 0});
        QTest::keyClicks(&view, QStringLiteral("**x** $y$ "));
        finishSlices(editor);
        ASSERT_TRUE(editor.coordinator().pendingStyling().isEmpty());
        EXPECT_TRUE(view.markdownLayout().isFullyLaidOut());
        EXPECT_EQ(firstDifference(editor, &detail), -1) << detail;
        // The content height is the laid-out height, not an estimate.
        EXPECT_NEAR(view.baseContentHeight(),
                    std::ceil(2 * view.configuration().textInsets.vertical +
                              view.markdownLayout().documentSize().height()),
                    2 * view.lineHeight());
    }
}
