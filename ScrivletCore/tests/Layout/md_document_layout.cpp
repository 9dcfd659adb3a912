// The document layout keeps the document's characters and undo stack untouched,
// follows every edit, and works inside a QTextEdit.

#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <malloc.h>

using namespace scrivlet;

namespace {

TextAttributes bold() {
    TextAttributes a;
    QFont f = MarkdownPlatform::font(QStringLiteral("system"), 13);
    f.setBold(true);
    a.font = f;
    return a;
}

TEST(DocumentLayout, StylingAddsNoUndoStepAndLeavesTheNextEditReportedExactly) {
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("hello\nworld\nthird"));
    auto* layout = new MarkdownDocumentLayout(&doc);
    doc.setTextWidth(400);
    QList<std::tuple<int, int, int>> changes;
    QObject::connect(&doc, &QTextDocument::contentsChange, [&](int a, int b, int c) { changes.append({a, b, c}); });
    int undoBefore = doc.availableUndoSteps();
    layout->textStorage().setAttributes({6, 5}, bold());
    layout->ensureLayout(1000);
    EXPECT_EQ(doc.availableUndoSteps(), undoBefore);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("hello\nworld\nthird"));
    QTextCursor c(&doc);
    c.setPosition(15);
    c.insertText(QStringLiteral("x"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], std::make_tuple(15, 0, 1));
    EXPECT_TRUE(layout->textStorage().attributes(6).font->bold());
    EXPECT_EQ(layout->textStorage().length(), 18);
    // The bold run followed the edit before it.
    c.setPosition(0);
    c.insertText(QStringLiteral("ab"));
    EXPECT_TRUE(layout->textStorage().attributes(8).font->bold());
    EXPECT_FALSE(layout->textStorage().attributes(7).font.has_value());
}

TEST(DocumentLayout, WorksInsideATextEdit) {
    QTextEdit edit;
    edit.resize(500, 300);
    auto* layout = new MarkdownDocumentLayout(edit.document());
    edit.setPlainText(QStringLiteral("first line\nsecond line"));
    layout->textStorage().setAttributes({0, 5}, bold());
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    const QRect r0 = edit.cursorRect();
    edit.moveCursor(QTextCursor::End);
    const QRect r1 = edit.cursorRect();
    EXPECT_GT(r1.top(), r0.top());
    EXPECT_GT(r1.left(), r0.left());
    QTest::keyClicks(edit.viewport(), QStringLiteral("!"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("first line\nsecond line!"));
    EXPECT_EQ(layout->textStorage().length(), 23);
    EXPECT_TRUE(layout->textStorage().attributes(0).font->bold());
    edit.moveCursor(QTextCursor::Up);
    EXPECT_EQ(edit.textCursor().blockNumber(), 0);
    const int hit = layout->hitTest(QPointF(6, layout->blockBoundingRect(edit.document()->lastBlock()).center().y()),
                                    Qt::FuzzyHit);
    EXPECT_EQ(hit, 11);
    edit.undo();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(layout->textStorage().length(), 22);
}

// A text of several paragraphs opening in a view that has no width yet: Qt asks
// the layout for its size before the layout has taken in the new paragraphs.
TEST(DocumentLayout, ATextOfSeveralParagraphsOpensBeforeTheViewHasAWidth) {
    QString text = QStringLiteral("first\n\nsecond **bold**\n\nthird");
    MarkdownEditorParams params;
    params.text = {[&text] { return text; }, [&text](const QString& t) { text = t; }};
    params.documentId = QStringLiteral("A");
    MarkdownEditorWidget editor(params);
    NativeTextView& view = *editor.textView();
    EXPECT_EQ(view.string(), text);
    ASSERT_EQ(view.document()->blockCount(), 5);
    EXPECT_GT(view.document()->documentLayout()->documentSize().height(), 0);
}

// Restyling, laying out and painting between two edits must leave the second
// edit's change report exact: the view restyles exactly what it reports.
TEST(DocumentLayout, ChangeReportsStayExactAcrossRestylesAndPaints) {
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Line %1 with **bold** and `code`\n\n").arg(i);
    MarkdownEditorParams params;
    params.text = {[&text] { return text; }, [&text](const QString& t) { text = t; }};
    params.documentId = QStringLiteral("A");
    MarkdownEditorWidget editor(params);
    editor.resize(500, 400);
    editor.show();
    NativeTextView& view = *editor.textView();
    ASSERT_EQ(view.string(), text);
    QList<std::tuple<int, int, int>> changes;
    QObject::connect(view.document(), &QTextDocument::contentsChange,
                     [&](int a, int b, int c) { changes.append({a, b, c}); });
    for (const int at : {5, int(text.size()) - 10, 40}) {
        view.setSelectedRange({at, 0});  // a selection change restyles
        editor.coordinator()->rebuildDocument(view, view.bindingText(), false);
        editor.grab();                    // paints, laying out what shows
        changes.clear();
        ASSERT_TRUE(view.applyUserEdit({at, 0}, QStringLiteral("x")));  // the edit restyles around itself
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0], std::make_tuple(at, 0, 1));
    }
}

// Painted lines keep their glyphs for the next paint, within a bound: painting a
// long text screen by screen holds a few screens' glyphs, not every line's.
TEST(DocumentLayout, PaintedLinesKeepTheirGlyphsWithinABound) {
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += QStringLiteral("Line %1 of a long text, with words enough to fill most of a line\n").arg(i);
    QTextDocument doc;
    doc.setPlainText(text);
    auto* layout = new MarkdownDocumentLayout(&doc);
    doc.setTextWidth(600);
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const auto paintAt = [&](double top) {
        painter.save();
        painter.translate(0, -top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, top, 600, 400);
        layout->draw(&painter, context);
        painter.restore();
    };
    paintAt(0);
    layout->ensureLayout(layout->documentSize().height());
    const qint64 before = qint64(mallinfo2().uordblks);
    for (double top = 0; top < layout->documentSize().height(); top += 300)
        paintAt(top);
    const qint64 grown = qint64(mallinfo2().uordblks) - before;
    // Every line's glyphs would take some 15 MB (about 40 bytes a character).
    EXPECT_LT(grown, 6 * 1024 * 1024);
}

}  // namespace
