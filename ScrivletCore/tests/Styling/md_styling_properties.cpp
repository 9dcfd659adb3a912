// Properties over random documents and edits (fixed seeds): styling never changes
// a character nor adds an undo step, and after every edit (through the text view's
// edit path, typing rules included) and caret move the coordinator's scoped restyle
// leaves exactly the attributes a whole-document restyle gives.

#include "RestyleComparison.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

QString randomMarkdown(std::mt19937& rng, int lines) {
    static const QStringList pieces = {
        "# Heading *em*", "## **Bold** title $x^2$", "plain text with `code` and $x^2$ and more", "- item one",
        "- [x] done", "  - [ ] nested", "1. first", "2. [ ] second", "> quote **b**", "> > deeper $y$",
        "```python", "```", "def f(): return 1", "$$", "\\sum_i i", "x = y $$", "---", "***", "<!-- note -->",
        "", "", "", "[link](http://x.y){.small} and ![img](pic.png)", "![alone](pic.png)", "![icon](pic.png){.icon} text",
        "![wide](wide.png){.center}", "~~strike~~ and \\*esc\\*", "snake_case *a _b* c_", "é ünïcode 😀 text",
        "www.example.com and mail@example.org", "[unfinished", "[text]", "[text](", "[]", "[[]]", "$5 and $10",
        "text\twith\ttabs", "    > indented", "| a | b |", "|---|---|", "| 1 | 2 |", "***bold italic***",
    };
    QString doc;
    for (int i = 0; i < lines; ++i) {
        doc += pieces[int(rng() % pieces.size())];
        if (i + 1 < lines || rng() % 2)
            doc += u'\n';
    }
    return doc;
}

struct Edit {
    qsizetype at;
    qsizetype removed;
    QString inserted;
};

Edit randomEdit(std::mt19937& rng, const QString& doc) {
    static const QStringList inserts = {"a", "*", "\n", "`", "$", "-", "# ", " ", "|", "> ", "```\n", "$$", "---\n",
                                        "- ", "[", "]", "(x)", "~", "{.c}", "\\", "- [ ] ", "<!--", "-->",
                                        "![a](pic.png)", "$x$", "**", "www.a.b ", "\n\n"};
    Edit edit;
    edit.at = doc.isEmpty() ? 0 : qsizetype(rng() % (doc.size() + 1));
    // Never split a surrogate pair: the document would not keep half of one.
    if (edit.at > 0 && edit.at < doc.size() && doc[edit.at].isLowSurrogate())
        --edit.at;
    switch (rng() % 3) {
    case 0: edit.inserted = inserts[int(rng() % inserts.size())]; break;
    case 1: edit.removed = qsizetype(rng() % 4); break;
    default:
        edit.removed = qsizetype(rng() % 3);
        edit.inserted = inserts[int(rng() % inserts.size())];
        break;
    }
    edit.removed = std::min(edit.removed, doc.size() - edit.at);
    if (edit.at + edit.removed < doc.size() && doc[edit.at + edit.removed].isLowSurrogate())
        ++edit.removed;
    return edit;
}

// Puts the caret next to `caret` and moves it there with an arrow key.
void moveCaretByKey(NativeTextView& view, qsizetype caret) {
    const QString text = view.string();
    if (text.isEmpty())
        return view.setSelectedRange({0, 0});
    if (caret == 0) {
        view.setSelectedRange({1, 0});
        QTest::keyClick(&view, Qt::Key_Left);
        return;
    }
    qsizetype from = caret - 1;
    if (from > 0 && text[from].isLowSurrogate())
        --from;
    view.setSelectedRange({from, 0});
    QTest::keyClick(&view, Qt::Key_Right);
}

// Fences of code with comments, digits and strings of several lines, between
// paragraphs; one fence left open at the end now and then.
QString randomCodeDocument(std::mt19937& rng) {
    static const QStringList lines = {
        "x = 1  # note 2", "\"\"\"doc", "end\"\"\"", "s = \"\"\"one\"\"\" + 3", "def f(a):", "    return a # 4",
        "", "value = 42", "# only a comment", "``", "`x` and ```", "~~~",
    };
    static const QStringList infos = {"python", "plain", "", "py thon"};
    QString doc;
    const int fences = 1 + int(rng() % 3);
    for (int f = 0; f < fences; ++f) {
        doc += QStringLiteral("Text %1 with `code`.\n\n```").arg(f) + infos[int(rng() % infos.size())] + u'\n';
        for (int i = 0, n = 3 + int(rng() % 12); i < n; ++i)
            doc += lines[int(rng() % lines.size())] + u'\n';
        if (f + 1 < fences || rng() % 4)
            doc += QStringLiteral("```\n\n");
    }
    return doc + QStringLiteral("After.\n");
}

// An edit mostly inside code or on a fence line: a key, a quote run, a line
// break, a fence made or broken, the info word changed.
Edit randomCodeEdit(std::mt19937& rng, const QString& doc) {
    static const QStringList inserts = {"a", "1", "#", "\"\"\"", "\"", "\n", "`", "```", "```\n", " ", "plain",
                                        "python", "\n\n", "~~~\n"};
    Edit edit;
    QList<qsizetype> fences;
    for (qsizetype at = doc.indexOf(QStringLiteral("```")); at >= 0; at = doc.indexOf(QStringLiteral("```"), at + 3))
        fences.append(at);
    edit.at = qsizetype(rng() % (doc.size() + 1));
    if (!fences.isEmpty() && rng() % 4 == 0) {
        // On a fence line: its info word or its backticks.
        const qsizetype fence = fences[qsizetype(rng() % fences.size())];
        const qsizetype lineEnd = doc.indexOf(u'\n', fence);
        edit.at = std::min(doc.size(), fence + qsizetype(rng() % 6));
        if (rng() % 2 && lineEnd > fence + 3) {
            edit.at = fence + 3;
            edit.removed = lineEnd - edit.at;
            edit.inserted = rng() % 2 ? QStringLiteral("plain") : QStringLiteral("python");
            return edit;
        }
    }
    switch (rng() % 3) {
    case 0: edit.inserted = inserts[int(rng() % inserts.size())]; break;
    case 1: edit.removed = 1 + qsizetype(rng() % 4); break;
    default:
        edit.removed = qsizetype(rng() % 3);
        edit.inserted = inserts[int(rng() % inserts.size())];
        break;
    }
    edit.removed = std::min(edit.removed, doc.size() - edit.at);
    return edit;
}

struct EditSource {
    std::function<QString(std::mt19937&)> document;
    std::function<Edit(std::mt19937&, const QString&)> edit;
};

const EditSource mixedEdits{[](std::mt19937& rng) { return randomMarkdown(rng, 12 + int(rng() % 20)); }, randomEdit};

void runEdits(RenderingMode mode, unsigned seed, int documents, int editsPerDocument,
              const EditSource& source = mixedEdits, std::shared_ptr<const SyntaxHighlighter> highlighter = nullptr) {
    std::mt19937 rng(seed);
    MarkdownEditorConfiguration configuration = configurationWithProviders(mode);
    if (highlighter)
        configuration.services.syntaxHighlighter = std::move(highlighter);
    Editor editor(configuration);
    NativeTextView& view = editor.view();
    for (int d = 0; d < documents; ++d) {
        QString expected = source.document(rng);
        editor.setMarkdown(expected);
        ASSERT_EQ(view.string(), expected);
        std::string rebuilt;
        ASSERT_EQ(firstDifference(editor, &rebuilt), -1) << "seed " << seed << " document " << d << "\n" << rebuilt;
        for (int e = 0; e < editsPerDocument; ++e) {
            const QString before = expected;
            const Edit edit = source.edit(rng, expected);
            view.setSelectedRange({edit.at, edit.removed});
            const bool applied = view.applyUserEdit({edit.at, edit.removed}, edit.inserted);
            if (applied) {
                expected.replace(edit.at, edit.removed, edit.inserted);
                ASSERT_EQ(view.string(), expected) << "seed " << seed;
            } else {
                expected = view.string();  // a typing rule made its own edit
            }
            if (rng() % 2) {
                qsizetype caret = qsizetype(rng() % (expected.size() + 1));
                if (caret > 0 && caret < expected.size() && expected[caret].isLowSurrogate())
                    --caret;
                // Even places are reached with an arrow key, which reveals what the
                // caret reaches; odd ones by a programmatic move, which on a rendered
                // link reveals nothing on purpose: the next edit is checked then.
                if (caret % 2 == 0) {
                    moveCaretByKey(view, caret);
                } else {
                    view.setSelectedRange({caret, 0});
                    if (caret < expected.size() && view.markdownLayout().textStorage().attributes(caret).link)
                        continue;
                }
            }
            std::string detail;
            const qsizetype at = firstDifference(editor, &detail);
            ASSERT_EQ(at, -1) << "seed " << seed << " document " << d << " edit " << e << " at " << edit.at << " -"
                              << edit.removed << " +\"" << visible(edit.inserted) << "\"" << (applied ? "" : " (typing rule)")
                              << ", caret " << editor.styledCaret()
                              << "\n" << detail << "\nbefore:\n" << visible(before) << "\nafter:\n" << visible(expected);
        }
    }
}

TEST(StylingProperties, IncrementalRestylesEqualWholeDocumentRestylesInFormattedMode) {
    for (unsigned seed = 1; seed <= 8; ++seed)
        runEdits(RenderingMode::formatted, seed, 4, 40);
}

TEST(StylingProperties, IncrementalRestylesEqualWholeDocumentRestylesInSourceMode) {
    for (unsigned seed = 5; seed <= 8; ++seed)
        runEdits(RenderingMode::source, seed, 2, 30);
}

// A key in a code block restyles the lines it changed and those whose colours
// changed with it (a string of several lines opened or closed, a comment begun):
// the colours everywhere else stay right too, as do fences made, broken and
// renamed.
TEST(StylingProperties, EditsInCodeBlocksLeaveTheColoursOfAWholeDocumentRestyle) {
    const auto highlighter = std::make_shared<MultiLineHighlighter>();
    const EditSource codeEdits{randomCodeDocument, randomCodeEdit};
    for (unsigned seed = 1; seed <= 6; ++seed)
        runEdits(RenderingMode::formatted, seed, 3, 40, codeEdits, highlighter);
    runEdits(RenderingMode::source, 7, 2, 30, codeEdits, highlighter);
}

// The same over many more seeds: about a minute, so run apart (the "wide" label).
TEST(StylingProperties, DISABLED_IncrementalRestylesEqualWholeDocumentRestylesOverWideSeeds) {
    for (unsigned seed = 9; seed <= 40; ++seed)
        runEdits(RenderingMode::formatted, seed, 4, 40);
    for (unsigned seed = 9; seed <= 20; ++seed)
        runEdits(RenderingMode::source, seed, 2, 30);
}

// Undo restyles what its step changed back, redo what it changed again: every step
// back to the loaded text and forward again leaves a whole-document restyle's look.
TEST(StylingProperties, UndoAndRedoRestylesEqualWholeDocumentRestyles) {
    for (const RenderingMode mode : {RenderingMode::formatted, RenderingMode::source}) {
        std::mt19937 rng(mode == RenderingMode::formatted ? 21 : 22);
        Editor editor(configurationWithProviders(mode));
        NativeTextView& view = editor.view();
        for (int d = 0; d < 6; ++d) {
            editor.setMarkdown(randomMarkdown(rng, 12 + int(rng() % 20)));
            QStringList texts{view.string()};
            for (int e = 0; e < 12; ++e) {
                const Edit edit = randomEdit(rng, view.string());
                view.setSelectedRange({edit.at, edit.removed});
                view.applyUserEdit({edit.at, edit.removed}, edit.inserted);
                // Every other edit lets the binding write run: undo then leaves the
                // synced text or goes back to it.
                if (rng() % 2)
                    QApplication::processEvents();
            }
            for (const bool back : {true, false}) {
                for (int step = 0; back ? view.canUndo() : view.canRedo(); ++step) {
                    const QString before = view.string();
                    back ? view.undo() : view.redo();
                    std::string detail;
                    ASSERT_EQ(firstDifference(editor, &detail), -1)
                        << (back ? "undo " : "redo ") << step << " of document " << d << "\n" << detail
                        << "\nbefore:\n" << visible(before) << "\nafter:\n" << visible(view.string());
                }
            }
        }
    }
}

TEST(StylingProperties, StylingNeverChangesCharactersNorAddsUndoSteps) {
    std::mt19937 rng(11);
    for (const RenderingMode mode : {RenderingMode::formatted, RenderingMode::source}) {
        Editor editor(configurationWithProviders(mode));
        NativeTextView& view = editor.view();
        for (int d = 0; d < 20; ++d) {
            const QString text = randomMarkdown(rng, 30);
            editor.setMarkdown(text);
            const qsizetype at = qsizetype(rng() % (text.size() + 1));
            view.setSelectedRange({at, 0});
            ASSERT_TRUE(view.applyUserEdit({at, 0}, QStringLiteral("*")));  // one undo step, then only styling
            const QString typed = view.document()->toRawText();
            const int steps = view.document()->availableUndoSteps();
            const bool modified = view.document()->isModified();
            editor.coordinator().rebuildDocument(view, view.bindingText(), false);
            const qsizetype length = view.string().size();
            MarkdownStyler::BaseStyle base =
                MarkdownStyler::baseFontAndParagraphStyle(QStringLiteral("system"), view.configuration(), 14);
            MarkdownStyler::applyStyling(view, view.layoutBridge(), {{0, length}, {length / 3, length / 2}}, base.font,
                                         base.paragraphStyle, 14, qsizetype(rng() % (length + 1)), {}, std::nullopt,
                                         view.configuration());
            view.markdownLayout().ensureLayout(1e9);
            EXPECT_EQ(view.document()->toRawText(), typed);
            EXPECT_EQ(view.document()->availableUndoSteps(), steps);
            EXPECT_EQ(view.document()->isModified(), modified);
            view.undo();
            QString original = text;
            EXPECT_EQ(view.string(), original);
        }
    }
}

}  // namespace
