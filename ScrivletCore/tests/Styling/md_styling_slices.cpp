// A long document opens styled where it shows, the rest styled, laid out and
// spell-checked a slice per turn of the event loop (held back while a person
// types), and ends styled as a whole-document restyle styles it, edits made
// meanwhile included.

#include "RestyleComparison.h"

#include "../Document/MarkdownCorpus.h"

#include "ScrivletCore/Views/SpellChecking.h"
#include "ScrivletCore/Views/SpellingMarks.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>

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

// Runs the event loop until no styling waits (the layout of blocks below the view
// waits until they show).
void finishStyling(Editor& editor) {
    QElapsedTimer timer;
    timer.start();
    while (editor.coordinator().isRestylingLater() && timer.elapsed() < 60'000)
        QApplication::processEvents();
    ASSERT_FALSE(editor.coordinator().isRestylingLater());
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

TEST(StylingSlices, AnEditorMadeForALongTextLaysOutAndStylesOnlyWhatShowsBeforeItsFirstFrame) {
    Editor editor(configurationWithProviders(RenderingMode::formatted), mdtest::longMarkdown(300 * 1000));
    NativeTextView& view = editor.view();
    const int blocks = view.document()->blockCount();
    const auto pending = [&] {
        qsizetype characters = 0;
        for (const TextRange& range : editor.coordinator().pendingStyling())
            characters += range.length;
        return characters;
    };
    EXPECT_LT(view.markdownLayout().laidOutBlockCount(), blocks / 4);
    EXPECT_GT(pending(), editor.bound.size() / 2);
    editor.widget->resize(900, 700);
    editor.widget->show();
    view.viewport()->repaint();
    EXPECT_LT(view.markdownLayout().laidOutBlockCount(), blocks / 4);
    EXPECT_GT(pending(), editor.bound.size() / 2);

    // The rest follows on later turns, to the whole road's look.
    finishSlices(editor);
    std::string detail;
    EXPECT_TRUE(editor.coordinator().pendingStyling().isEmpty());
    EXPECT_TRUE(view.markdownLayout().isFullyLaidOut());
    EXPECT_EQ(firstDifference(editor, &detail), -1) << detail;
}

TEST(StylingSlices, KeysInABlockLongerThanTheBudgetQueueItsTextOnceToStyleLater) {
    // A quote: a key in a code block restyles only lines (the test below).
    Editor editor(configurationWithProviders(RenderingMode::formatted));
    QString code = QStringLiteral("Before.\n\n");
    for (int line = 0; line < 3000; ++line)
        code += QStringLiteral("> value_%1 = compute(%1)  # note\n").arg(line);
    code += QStringLiteral("\nAfter.\n");
    editor.setMarkdown(code);
    finishSlices(editor);
    NativeTextView& view = editor.view();
    view.setSelectedRange({code.indexOf(QStringLiteral("value_1500 ")) + 10, 0});
    QTest::keyClicks(&view, QStringLiteral("abcdefghij"));
    // Each key restyles the block where it shows and leaves the rest for later.
    QList<TextRange> pending = editor.coordinator().pendingStyling();
    ASSERT_FALSE(pending.isEmpty());
    std::sort(pending.begin(), pending.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    qsizetype total = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        total += pending[i].length;
        if (i > 0) {
            EXPECT_LE(pending[i - 1].end(), pending[i].location) << "queued twice at " << pending[i].location;
        }
    }
    EXPECT_LE(total, view.string().size());
    // Blocks below the view wait to be laid out until they show: only the styling ends.
    QElapsedTimer timer;
    timer.start();
    while (editor.coordinator().isRestylingLater() && timer.elapsed() < 60'000)
        QApplication::processEvents();
    ASSERT_FALSE(editor.coordinator().isRestylingLater());
    std::string detail;
    EXPECT_EQ(firstDifference(editor, &detail), -1) << detail;
}

TEST(StylingSlices, AKeyInALongCodeBlockRestylesTheLinesItChangedAndThoseWhoseColoursChanged) {
    // As long as a block the editor still colours.
    QString block = QStringLiteral("```python\n");
    for (int line = 0; line < 170; ++line)
        block += QStringLiteral("value_%1 = compute(%1)  # note\n").arg(line);
    ASSERT_LE(block.size() - 10, MarkdownStyler::highlightedCodeAtMost);
    block += QStringLiteral("```\n");
    const QString text = QStringLiteral("Before.\n\n") + block + QStringLiteral("\nAfter.\n");
    const qsizetype middle = text.indexOf(QStringLiteral("value_85 "));
    const struct {
        const char* name;
        qsizetype at;
        QString keys;
        qsizetype atLeast;  // characters restyled
        qsizetype below;
    } cases[] = {
        {"a letter", middle + 5, QStringLiteral("abc"), 1, 1000},
        {"a digit, coloured", middle + 9, QStringLiteral("7"), 1, 1000},
        {"a comment begun", middle + 2, QStringLiteral("#"), 1, 1000},
        {"a line break", middle + 4, QStringLiteral("\n"), 1, 1000},
        // Every line below changes colour.
        {"a string opened", middle, QStringLiteral("\"\"\""), text.size() - middle - 100, text.size()},
        {"a fence begun", middle, QStringLiteral("```"), block.size() / 2, text.size() + 10},
        {"the info word", text.indexOf(QStringLiteral("python")), QStringLiteral("x"), block.size(), text.size() + 10},
    };
    MarkdownEditorConfiguration configuration = configurationWithProviders(RenderingMode::formatted);
    configuration.services.syntaxHighlighter = std::make_shared<MultiLineHighlighter>();
    for (const auto& c : cases) {
        Editor editor(configuration);
        editor.setMarkdown(text);
        finishStyling(editor);
        NativeTextView& view = editor.view();
        view.setSelectedRange({c.at, 0});
        QApplication::processEvents();
        if (c.keys == u"\n")
            QTest::keyClick(&view, Qt::Key_Return);
        else
            QTest::keyClicks(&view, c.keys);
        qsizetype restyled = 0;
        for (const TextRange& range : editor.coordinator().lastStyledRanges())
            restyled += range.length;
        EXPECT_GE(restyled, c.atLeast) << c.name;
        EXPECT_LT(restyled, c.below) << c.name;
        finishStyling(editor);
        std::string detail;
        EXPECT_EQ(firstDifference(editor, &detail), -1) << c.name << "\n" << detail;
    }
}

TEST(StylingSlices, KeysRightAfterOpeningHoldBackWhatDoesNotShowUntilTypingPauses) {
    const std::shared_ptr<SpellingDictionary> words =
        hunspellDictionary(QStringLiteral("/usr/share/hunspell/en_US.aff"), QStringLiteral("/usr/share/hunspell/en_US.dic"));
    ASSERT_TRUE(words) << "the en_US Hunspell dictionary is not installed";
    // A misspelt word in every section: the spelling slices leave marks all the way down.
    const QString text = mdtest::longMarkdown(300 * 1000).replace(QStringLiteral("Paragraph"), QStringLiteral("Paragrafh"));
    Editor editor(configurationWithProviders(RenderingMode::formatted));
    NativeTextView& view = editor.view();
    view.spelling().setDictionary(words);
    // Long enough that no key of the test comes after typing paused, on any build.
    const std::chrono::milliseconds quiet{2000};
    view.typingPause().setQuietTime(quiet);
    editor.setMarkdown(text);
    view.updateManagedFrame(editor.widget->scrollView(), std::nullopt, QStringLiteral("?"));
    const qsizetype typedAt = text.indexOf(QStringLiteral("Paragrafh 2 "));
    view.setSelectedRange({typedAt, 0});
    QApplication::processEvents();

    // How far the work on what does not show has come: the text still to style,
    // the blocks laid out, the marks below the first screens.
    const auto progress = [&] {
        qsizetype unstyled = 0;
        for (const TextRange& range : editor.coordinator().pendingStyling())
            unstyled += range.length;
        const auto marksBelow = std::count_if(view.spelling().marks().begin(), view.spelling().marks().end(),
                                              [](const SpellingMarks::Mark& mark) { return mark.range.location > 20'000; });
        return std::tuple(unstyled, view.markdownLayout().laidOutBlockCount(), qsizetype(marksBelow));
    };
    // The first key's turns settle what opening left; from then on nothing below
    // what shows moves while keys come.
    QElapsedTimer typing;
    typing.start();
    QTest::keyClick(&view, 't');
    QApplication::processEvents();
    QApplication::processEvents();
    const auto held = progress();
    ASSERT_GT(std::get<0>(held), 0);
    ASSERT_FALSE(view.markdownLayout().isFullyLaidOut());
    for (const QChar key : QStringLiteral("eh lazy dgo ")) {
        QTest::keyClick(&view, key.toLatin1());
        QApplication::processEvents();
        QApplication::processEvents();
        // A late width change may still take the layout back and ask for a restyle
        // (a slow machine's turns come late): the work may grow, never advance.
        const auto [unstyled, laidOut, marksBelow] = progress();
        EXPECT_GE(unstyled, std::get<0>(held)) << "styled far text after the key '" << key.toLatin1() << "'";
        EXPECT_LE(laidOut, std::get<1>(held) + 200) << "laid out far text after the key '" << key.toLatin1() << "'";
        EXPECT_EQ(marksBelow, std::get<2>(held)) << "checked far text after the key '" << key.toLatin1() << "'";
    }
    ASSERT_LT(typing.elapsed(), quiet.count()) << "the keys came too slowly to hold the work back";
    // What shows is checked as the keys come: the word typed wrong and left is marked.
    const auto& marks = view.spelling().marks();
    EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [&](const SpellingMarks::Mark& mark) {
        return mark.range == TextRange{typedAt, 3};
    })) << "no mark on the typed \"teh\"";
    // Held back, not done: whoever waits for the styling still waits.
    EXPECT_TRUE(editor.coordinator().isRestylingLater());

    // Once typing pauses the work goes on where it stopped, and ends as it ends
    // without typing: styled as a whole restyle styles the text, laid out, and
    // marked as a check of the whole text marks it.
    const QString typed = view.string();
    Editor reference(configurationWithProviders(RenderingMode::formatted));
    reference.view().spelling().setDictionary(words);
    reference.setMarkdown(typed);
    reference.view().spelling().checkPending();
    const QList<SpellingMarks::Mark> expected = reference.view().spelling().marks();
    ASSERT_GT(expected.size(), 100);
    finishSlices(editor);
    EXPECT_TRUE(editor.coordinator().pendingStyling().isEmpty());
    EXPECT_TRUE(view.markdownLayout().isFullyLaidOut());
    std::string detail;
    EXPECT_EQ(firstDifference(editor, &detail), -1) << detail;
    QElapsedTimer timer;
    timer.start();
    while (view.spelling().marks() != expected && timer.elapsed() < 60'000)
        QApplication::processEvents();
    EXPECT_EQ(view.spelling().marks().size(), expected.size());
    EXPECT_TRUE(view.spelling().marks() == expected);
}

namespace {

// An editor on a long text shown at its top, styled and laid out whole, whose
// text far below what shows then takes a larger font, as a late styling slice
// gives text it restyles: those blocks wait to be laid out again.
struct RestyledFarBelow {
    Editor editor{configurationWithProviders(RenderingMode::formatted)};
    NativeTextView& view = editor.view();
    MarkdownDocumentLayout& layout = view.markdownLayout();

    RestyledFarBelow() {
        editor.setMarkdown(mdtest::longMarkdown(300 * 1000));
        view.updateManagedFrame(editor.widget->scrollView(), std::nullopt, QStringLiteral("?"));
        view.setSelectedRange({view.string().indexOf(QStringLiteral("Paragraph 2 ")), 0});
        finishStyling(editor);
        layout.ensureLayoutSlice(view.string().size());
        QApplication::processEvents();
        TextAttributes larger;
        larger.font = QFont(view.baseFont().family(), 24);
        const qsizetype length = view.string().size();
        view.textStorage()->addAttributes({length / 4, length / 2}, larger);
    }
};

}  // namespace

TEST(StylingSlices, ALongTextEndsLaidOutWithoutKeysWhenARestyleTakesBackWhatWasLaidOut) {
    RestyledFarBelow fixture;
    MarkdownDocumentLayout& layout = fixture.layout;
    ASSERT_FALSE(layout.isFullyLaidOut());
    QElapsedTimer timer;
    timer.start();
    while (!layout.isFullyLaidOut() && timer.elapsed() < 10'000)
        QApplication::processEvents();
    EXPECT_TRUE(layout.isFullyLaidOut()) << layout.laidOutBlockCount() << " of "
                                         << fixture.view.document()->blockCount() << " blocks laid out";
    // The content height follows the slices.
    EXPECT_NEAR(fixture.view.baseContentHeight(),
                std::ceil(2 * fixture.view.configuration().textInsets.vertical + layout.documentSize().height()),
                2 * fixture.view.lineHeight());
}

TEST(StylingSlices, AKeyLaysOutWhatShowsAndLeavesTextRestyledFarBelowToTheSlices) {
    RestyledFarBelow fixture;
    NativeTextView& view = fixture.view;
    MarkdownDocumentLayout& layout = fixture.layout;
    view.typingPause().setQuietTime(std::chrono::milliseconds(300));
    // The window grows taller: the frame is measured anew, a long text's first
    // part laid out at once.
    fixture.editor.widget->resize(640, 520);
    QApplication::processEvents();
    ASSERT_FALSE(layout.isFullyLaidOut());
    const int before = layout.laidOutBlockCount();
    QTest::keyClick(&view, 'x');
    QApplication::processEvents();
    QApplication::processEvents();
    // What shows at most: the view shows some tens of blocks.
    EXPECT_LT(layout.laidOutBlockCount() - before, 200) << "blocks laid out by the key";
    // Once typing pauses, the slices lay the rest out.
    QElapsedTimer timer;
    timer.start();
    while (!layout.isFullyLaidOut() && timer.elapsed() < 10'000)
        QApplication::processEvents();
    EXPECT_TRUE(layout.isFullyLaidOut());
}
