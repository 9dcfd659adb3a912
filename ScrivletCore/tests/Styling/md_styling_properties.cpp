// Properties over random documents and edits (fixed seeds): styling never changes
// a character nor adds an undo step, and after every edit (through the text view's
// edit path, typing rules included) and caret move the coordinator's scoped restyle
// leaves exactly the attributes a whole-document restyle gives.

#include "StylingTestSupport.h"

#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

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

MarkdownEditorConfiguration configurationWithProviders(RenderingMode mode) {
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    auto images = std::make_shared<RecordingImageProvider>();
    images->sizes = {{QStringLiteral("pic.png"), QSizeF(300, 150)}, {QStringLiteral("wide.png"), QSizeF(2000, 400)}};
    config.services.images = images;
    config.services.latex = std::make_shared<RecordingLatexRenderer>();
    config.renderingMode = mode;
    return config;
}

// Characters whose colour the unfinished-link patterns that end at "$" may set: the
// searched range differs between the roads (a scope range ends at a line's end, the
// whole text only at the text's end), so the two roads may differ there by design.
QList<TextRange> rangeDependentColours(const QString& text) {
    QList<TextRange> ranges;
    const QList<QRegularExpression>& patterns = MarkdownStyler::incompleteLinkPatterns();
    for (const qsizetype which : {qsizetype(2), qsizetype(4)}) {
        QRegularExpression pattern(patterns[which].pattern(), QRegularExpression::MultilineOption);
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            ranges.append({match.capturedStart(0), match.capturedLength(0)});
        }
    }
    return ranges;
}

std::string describe(const TextAttributes& a) {
    QStringList parts;
    if (a.font)
        parts << QStringLiteral("font=%1/%2%3%4").arg(a.font->family()).arg(MarkdownPlatform::pointSize(*a.font))
                     .arg(a.font->bold() ? "b" : "").arg(a.font->italic() ? "i" : "");
    if (a.foregroundColor)
        parts << QStringLiteral("fg=%1").arg(a.foregroundColor->resolved(Appearance::light).name(QColor::HexArgb));
    if (a.backgroundColor)
        parts << QStringLiteral("bg");
    if (a.paragraphStyle)
        parts << QStringLiteral("para(min=%1 max=%2 head=%3 after=%4)")
                     .arg(a.paragraphStyle->minimumLineHeight).arg(a.paragraphStyle->maximumLineHeight)
                     .arg(a.paragraphStyle->headIndent).arg(a.paragraphStyle->paragraphSpacing);
    if (a.kern)
        parts << QStringLiteral("kern=%1").arg(*a.kern);
    if (a.link)
        parts << QStringLiteral("link=%1").arg(a.link->toString());
    if (a.strikethroughStyle)
        parts << QStringLiteral("strike");
    if (a.spellingState)
        parts << QStringLiteral("spelling=%1").arg(*a.spellingState);
    for (auto it = a.custom.cbegin(); it != a.custom.cend(); ++it)
        parts << it.key();
    return parts.join(u' ').toStdString();
}

// The editor the application places, bound to a string, on a configuration.
struct Editor {
    QString bound;
    std::unique_ptr<MarkdownEditorWidget> widget;

    explicit Editor(const MarkdownEditorConfiguration& configuration) {
        MarkdownEditorParams params;
        params.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("A");
        params.configuration = configuration;
        params.fontName = QStringLiteral("system");
        params.fontSize = 14;
        widget = std::make_unique<MarkdownEditorWidget>(std::move(params));
        widget->resize(640, 480);
        widget->show();
        QApplication::processEvents();
    }
    NativeTextView& view() { return *widget->textView(); }
    NativeTextViewCoordinator& coordinator() { return *widget->coordinator(); }
    qsizetype styledCaret() { return view().isReadOnly() ? -1 : view().selectedRange().location; }
    // Replaces the text as the file's text: the whole-document road.
    void setMarkdown(const QString& text) {
        bound = text;
        coordinator().rebuildDocument(view(), text, false);
    }
};

// A whole-document restyle drawn for the screen of the view it checks.
class ReferenceView : public DocumentView {
public:
    ReferenceView(const QString& text, NativeTextView& view)
        : DocumentView(text, view.markdownLayout().containerWidth()), scale_(view.backingScaleFactor()) {
        layout->setLineFragmentPadding(view.markdownLayout().lineFragmentPadding());
    }
    std::optional<double> backingScaleFactor() const override { return scale_; }

private:
    std::optional<double> scale_;
};

// A rendered table's attributes as far as they show: its picture and extent. Where
// its source lies moves with edits above it, which restyle only what they touch,
// so the range is compared by its length.
void comparableTable(TextAttributes& a) {
    if (a.custom.contains(MarkdownAttributeKey::scrollableBlockFullRange))
        a.custom.insert(MarkdownAttributeKey::scrollableBlockFullRange,
                        a.custom.value(MarkdownAttributeKey::scrollableBlockFullRange).value<TextRange>().length);
    if (const SharedTableRenderInfo info = tableRenderInfo(a.custom.value(MarkdownAttributeKey::tableRenderInfo)))
        a.custom.insert(MarkdownAttributeKey::tableRenderInfo,
                        QVariantList{info->image, info->sourceRange.length, info->availableWidth, info->layout.size});
}

// The first character whose attributes differ between the view and a whole-document
// restyle of its text with its caret; -1 when none.
qsizetype firstDifference(Editor& editor, std::string* detail) {
    NativeTextView& view = editor.view();
    const QString text = view.string();
    ReferenceView reference(text, view);
    reference.config = view.configuration();
    reference.caret = editor.styledCaret();
    reference.tokens = MarkdownTokenizer::tokenize(text);
    const bool source = reference.config.renderingMode == RenderingMode::source;
    reference.active = MarkdownTokenizer::activeTokenIndices(view.selectedRange(), reference.tokens, text,
                                                             view.isReadOnly(), std::nullopt, source);
    MarkdownStyler::restyleWholeDocument(reference, reference.bridge.get(), reference.fontName, reference.fontSize,
                                         reference.caret, reference.active, reference.tokens, reference.config);
    EXPECT_EQ(reference.active, editor.coordinator().activeTokenIndices());
    const QList<TextRange> masked = rangeDependentColours(text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        TextAttributes incremental = view.markdownLayout().textStorage().attributes(i);
        TextAttributes whole = reference.at(i);
        if (std::any_of(masked.begin(), masked.end(), [&](const TextRange& r) { return r.contains(i); }))
            incremental.foregroundColor = whole.foregroundColor = std::nullopt;
        comparableTable(incremental);
        comparableTable(whole);
        if (!(incremental == whole)) {
            const TextRange line = text::lineRange(text, {i, 0});
            *detail = "line: " + text.mid(line.location, i - line.location).toStdString() + "‸" +
                      text.mid(i, line.end() - i).toStdString() + "incremental: " + describe(incremental) +
                      "\n      whole: " + describe(whole);
            for (auto it = whole.custom.cbegin(); it != whole.custom.cend(); ++it) {
                if (!(incremental.custom.value(it.key()) == it.value()))
                    *detail += "\n      differs: " + it.key().toStdString();
            }
            return i;
        }
    }
    return -1;
}

std::string visible(QString s) {
    return s.replace(QStringLiteral("\n"), QStringLiteral("⏎\n")).toStdString();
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

void runEdits(RenderingMode mode, unsigned seed, int documents, int editsPerDocument) {
    std::mt19937 rng(seed);
    Editor editor(configurationWithProviders(mode));
    NativeTextView& view = editor.view();
    for (int d = 0; d < documents; ++d) {
        QString expected = randomMarkdown(rng, 12 + int(rng() % 20));
        editor.setMarkdown(expected);
        ASSERT_EQ(view.string(), expected);
        std::string rebuilt;
        ASSERT_EQ(firstDifference(editor, &rebuilt), -1) << "seed " << seed << " document " << d << "\n" << rebuilt;
        for (int e = 0; e < editsPerDocument; ++e) {
            const QString before = expected;
            const Edit edit = randomEdit(rng, expected);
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

// The same over many more seeds: about a minute, so run apart (the "wide" label).
TEST(StylingProperties, DISABLED_IncrementalRestylesEqualWholeDocumentRestylesOverWideSeeds) {
    for (unsigned seed = 9; seed <= 40; ++seed)
        runEdits(RenderingMode::formatted, seed, 4, 40);
    for (unsigned seed = 9; seed <= 20; ++seed)
        runEdits(RenderingMode::source, seed, 2, 30);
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
