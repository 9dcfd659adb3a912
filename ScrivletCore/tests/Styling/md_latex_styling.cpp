// Math shown as pictures: which formulas are rendered, at which size and colour,
// what stays as source, and where the pictures and the text around them stand.

#include "StylingTestSupport.h"

#include "ScrivletCore/Layout/FragmentGeometry.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"

#include <QFontMetricsF>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;

namespace {

// A view whose formulas go to a recording renderer, so the tests can check what was asked for as
// well as what was shown. It is set before the first restyle, and both the configuration and the
// test hold it.
struct MathView : DocumentView {
    explicit MathView(const QString& text) : DocumentView(text) { config.services.latex = renderer; }
    std::shared_ptr<RecordingLatexRenderer> renderer = std::make_shared<RecordingLatexRenderer>();

    QImage imageAt(qsizetype i) const { return at(i).value(MarkdownAttributeKey::latexRenderedImage).value<QImage>(); }
    bool hasImage(qsizetype i) const { return at(i).custom.contains(MarkdownAttributeKey::latexRenderedImage); }
    // The baseline point of character `i` in its laid-out fragment.
    QPointF point(qsizetype i) const {
        // The fragment is looked up by the block that holds the character, so points on different
        // lines can be compared. The position has to be one that is laid out, because the result
        // is dereferenced unchecked.
        const MarkdownTextLayoutFragment piece = layout->fragment(document.findBlock(int(i)));
        return *piece.characterPoint(i, piece.layoutFragmentFrame().topLeft());
    }
};

// The size is passed to the renderer, not applied to the finished picture: with text at 14 the
// first level doubles it to 28 and the sixth takes 0.67 of it, about 9.4.
TEST(LatexStyling, MathInHeadingsTakesTheFixedHeadingScale) {
    MathView view(QStringLiteral("# One $a$\n\n###### Six $b$\n\nplain $c$\n"));
    view.restyle();
    // The calls come in the order of the formulas in the text, which is what lets the indexes
    // below stand for the headings.
    ASSERT_EQ(view.renderer->calls.size(), 3);
    EXPECT_DOUBLE_EQ(view.renderer->calls[0].fontSize, 28);
    EXPECT_DOUBLE_EQ(view.renderer->calls[1].fontSize, 14 * 0.67);
    EXPECT_DOUBLE_EQ(view.renderer->calls[2].fontSize, 14);
}

// The colour is handed over in the theme given to the renderer, as the picture is drawn in its
// final colour.
TEST(LatexStyling, MathInQuotesIsRenderedInTheMutedColour) {
    MathView view(QStringLiteral("> quoted $q$\n\nplain $p$\n"));
    view.restyle();
    ASSERT_EQ(view.renderer->calls.size(), 2);
    const MarkdownEditorTheme& theme = view.config.theme;
    // Both the light and the dark text colour are replaced, so the formula is muted whichever
    // appearance it is rendered for.
    EXPECT_EQ(view.renderer->calls[0].theme.latexLightModeText, theme.mutedText);
    EXPECT_EQ(view.renderer->calls[0].theme.latexDarkModeText, theme.mutedText);
    // The change is made for the quoted formula alone; the next one must get the theme as
    // configured.
    EXPECT_EQ(view.renderer->calls[1].theme.latexLightModeText, theme.latexLightModeText);
}

TEST(LatexStyling, MathInCodeOrInsideATableIsLeftAlone) {
    MathView view(QStringLiteral("`$a$` text\n\n```\n$b$\n```\n\n| $c$ | d |\n|---|---|\n| 1 | 2 |\n"));
    view.restyle();
    // Only the table's own cell rendering asks for the formula in the table.
    ASSERT_EQ(view.renderer->calls.size(), 1);
    EXPECT_EQ(view.renderer->calls[0].latex, QStringLiteral("c"));
    const qsizetype c = view.indexOf(QStringLiteral("$c$"));
    // The formula's picture belongs to the drawn table, so the characters of the source carry
    // none.
    EXPECT_FALSE(view.at(c + 1).custom.contains(MarkdownAttributeKey::latexRenderedImage));
}

TEST(LatexStyling, AnActiveOrFailedFormulaShowsItsSourceWithMutedMarkers) {
    for (const QString& text : {QStringLiteral("x $ab$ y"), QStringLiteral("x $\\fail$ y")}) {
        MathView view(text);
        // The failing formula is styled without a caret, so that its failure alone keeps the
        // source. The other gets the caret at 3, on its first letter.
        view.restyle(text.contains(QStringLiteral("fail")) ? -1 : 3);
        EXPECT_FALSE(view.hasImage(3)) << qPrintable(text);
        EXPECT_EQ(view.at(2).foregroundColor, view.config.theme.mutedText) << qPrintable(text);
        EXPECT_EQ(view.at(view.string().lastIndexOf(u'$')).foregroundColor, view.config.theme.mutedText);
        // The source has to stay readable in both cases, since there is no picture to stand in for
        // it.
        EXPECT_FALSE(hidden(view.at(3)));
        EXPECT_EQ(view.at(3).spellingState, 0);
        // No note without a reason.
        EXPECT_FALSE(view.hasImage(view.string().lastIndexOf(u'$'))) << qPrintable(text);
    }
    MathView active(QStringLiteral("x $ab$ y"));
    active.restyle(4);
    // A formula being edited is passed over before the renderer is asked, so typing in it costs no
    // rendering.
    EXPECT_TRUE(active.renderer->calls.isEmpty());
}

// A formula the renderer will not typeset keeps its whole source in view; its note
// follows the closing marker, drawn with that marker in the muted colour, and the
// line makes room for it.
TEST(LatexStyling, AFormulaTheRendererWillNotTypesetShowsItsSourceAndThenItsNote) {
    // The three forms go through inline, one-line and three-line handling, and each must hang its
    // note on the last "$" of the text.
    const QString notes[] = {QStringLiteral("x $\\huge$ y"), QStringLiteral("$$\\huge$$\n"),
                             QStringLiteral("$$\n\\huge\n$$\n")};
    for (const QString& text : notes) {
        MathView view(text);
        view.restyle(-1);
        const qsizetype source = view.indexOf(QStringLiteral("\\huge"));
        const qsizetype last = view.string().lastIndexOf(u'$');
        // "\huge" is 5 characters; none may be hidden or carry a picture, as the note is added
        // after the source and does not replace it.
        for (qsizetype i = source; i < source + 5; ++i) {
            EXPECT_FALSE(hidden(view.at(i))) << qPrintable(text) << " at " << i;
            EXPECT_FALSE(view.hasImage(i)) << qPrintable(text) << " at " << i;
        }
        EXPECT_EQ(view.at(view.string().indexOf(u'$')).foregroundColor, view.config.theme.mutedText);
        ASSERT_TRUE(view.hasImage(last)) << qPrintable(text);
        const QRectF bounds = view.at(last).value(MarkdownAttributeKey::latexImageBounds).toRectF();
        QFont italic = view.baseFont();
        italic.setItalic(true);
        // The note is set in italics, and its picture is strictly wider than the text alone, which
        // leaves some room around it.
        EXPECT_GT(bounds.width(), QFontMetricsF(italic).horizontalAdvance(RecordingLatexRenderer::hugeNote))
            << qPrintable(text);
        EXPECT_FALSE(view.imageAt(last).isNull());
    }
    MathView inlineNote(notes[0]);
    inlineNote.restyle(-1);
    const qsizetype last = inlineNote.string().lastIndexOf(u'$');
    const QRectF bounds = inlineNote.at(last).value(MarkdownAttributeKey::latexImageBounds).toRectF();
    // The closing marker has to advance by the width of the note's picture, or the text after it
    // would be drawn over the note.
    EXPECT_NEAR(inlineNote.point(last + 1).x() - inlineNote.point(last).x(), bounds.width(), 0.5);

    // While the caret is in it, the formula is being edited: no note.
    MathView active(notes[0]);
    active.restyle(4);
    EXPECT_FALSE(active.hasImage(active.string().lastIndexOf(u'$')));
}

// Blank content between the markers is not sent to the renderer, and a display formula within a
// sentence stays as source instead of breaking the line.
TEST(LatexStyling, BlockMathNeedsContentAndAParagraphOfItsOwn) {
    MathView blank(QStringLiteral("$$ $$\n"));
    blank.restyle();
    EXPECT_TRUE(blank.renderer->calls.isEmpty());
    EXPECT_EQ(blank.at(0).foregroundColor, blank.config.theme.mutedText);

    MathView shared(QStringLiteral("words $$x$$ more\n"));
    shared.restyle();
    const qsizetype marker = shared.indexOf(QStringLiteral("$$"));
    EXPECT_FALSE(shared.hasImage(marker + 2));
    EXPECT_FALSE(hidden(shared.at(marker)));
}

TEST(LatexStyling, ADisplayFormulaOnItsOwnLineIsOneCentredPictureLine) {
    MathView view(QStringLiteral("before\n\n$$x+y$$\n\nafter\n"));
    view.restyle();
    // The formula with its markers takes seven characters from here. The recording renderer makes
    // pictures 10 wide for each character, so "x+y" gives one of 30.
    const qsizetype open = view.indexOf(QStringLiteral("$$"));
    ASSERT_TRUE(view.hasImage(open + 2)) << "the first character of the formula carries the picture";
    EXPECT_TRUE(isTrueFlag(view.at(open + 2).value(MarkdownAttributeKey::latexIsBlock)));
    const TextParagraphStyle& line = *view.at(open + 2).paragraphStyle;
    EXPECT_DOUBLE_EQ(line.paragraphSpacingBefore, 16);
    EXPECT_DOUBLE_EQ(line.paragraphSpacing, 20);
    EXPECT_EQ(line.alignment, TextParagraphStyle::Alignment::center);
    // Both pairs of markers are covered as well as the formula's own text, so nothing of the
    // source shows around the centred picture.
    for (const qsizetype i : {open, open + 1, open + 3, open + 5, open + 6})
        EXPECT_TRUE(hidden(view.at(i))) << i;
    // The markers take no room: the anchor advances by the picture's width alone.
    EXPECT_NEAR(view.point(open + 7).x() - view.point(open).x(), 30, 0.05);
}

// Each line of the block is a paragraph of its own, so the picture sits on the middle one, and the
// lines of the markers are reduced to a height of 1 instead of being removed.
TEST(LatexStyling, AThreeLineBlockPutsThePictureOnTheFormulaLineAndShrinksTheMarkerLines) {
    MathView view(QStringLiteral("$$\n  a+b\n$$\n"));
    view.restyle();
    EXPECT_TRUE(view.hasImage(5));  // "a", after the indentation
    // The indentation is hidden too; left at its width it would push the centred picture to the
    // right.
    EXPECT_TRUE(hidden(view.at(3)));
    EXPECT_DOUBLE_EQ(view.at(0).paragraphStyle->maximumLineHeight, 1);
    EXPECT_DOUBLE_EQ(view.at(9).paragraphStyle->maximumLineHeight, 1);
    EXPECT_EQ(view.at(5).paragraphStyle->alignment, TextParagraphStyle::Alignment::center);
    ASSERT_EQ(view.renderer->calls.size(), 1);
    // The renderer gets the formula without its indentation and line breaks.
    EXPECT_EQ(view.renderer->calls[0].latex, QStringLiteral("a+b"));
    // Centred in its line: no offset, the line as tall as the picture or the text.
    const MarkdownTextLayoutFragment piece = view.layout->fragment(view.document.findBlock(5));
    // The picture's range is only the anchor, one character at 5, within the fragment of the
    // middle line.
    const QRectF image = *piece.blockImageFrame(5, 1, piece.layoutFragmentFrame().topLeft());
    const QRectF line = *piece.lineFrame(0, piece.layoutFragmentFrame().topLeft());
    EXPECT_NEAR(image.center().y(), line.center().y(), 0.01);
}

TEST(LatexStyling, AFormulaOnlyPartlyInScopeBoundsIsRestyledAndOneThatEndsAtItsStartIsNot) {
    MathView view(QStringLiteral("$a$ and $b$"));
    view.restyle();
    // The first full restyle has rendered both formulas, so the record is emptied to count only
    // the calls of the partial ones.
    view.renderer->calls.clear();
    // This covers 3 to 7. The first formula ends at 3 and the second begins at 8, so both touch
    // the range and neither overlaps it.
    view.restyle(QList<TextRange>{{3, 5}});  // " and " up to the second formula
    EXPECT_TRUE(view.renderer->calls.isEmpty());
    // This covers 2 and 3, of which only the first formula's closing "$" is part of a formula.
    // That one character is enough to render it again.
    view.restyle(QList<TextRange>{{2, 2}});
    EXPECT_EQ(view.renderer->calls.size(), 1);
}

// The hidden source of an inline formula takes exactly the picture's width, so the
// text after it starts where the picture ends, in any font around it.
TEST(LatexStyling, TextAfterAnInlineFormulaStartsExactlyWhereItsPictureEnds) {
    // Heading, bold and quote change the font or the place of the hidden source, and so its
    // natural width. The long formula ends in a letter and a combining mark, which are drawn as
    // one though they are two characters.
    for (const QString& text : {QStringLiteral("a $xy$ b"), QStringLiteral("# a $xy$ b"), QStringLiteral("**a $xy$ b**"),
                                QStringLiteral("a $\\alpha_{i}^{2}+\u00e9\u0301$ b"), QStringLiteral("> a $xy$ b")}) {
        MathView view(text);
        view.restyle();
        const qsizetype open = view.indexOf(QStringLiteral("$"));
        const qsizetype close = view.string().indexOf(u'$', open + 1);
        const QString latex = view.string().mid(open + 1, close - open - 1);
        // The width is counted in UTF-16 units, as the renderer does: the long formula has 17 of
        // them, the combining mark included, so its picture is 170 wide.
        const double width = 10.0 * latex.size();
        ASSERT_TRUE(view.hasImage(open + 1)) << qPrintable(text);
        const QPointF start = view.point(open);
        const QPointF after = view.point(close + 1);
        // The distance is taken from the opening marker to the character after the closing one, so
        // it covers everything that is hidden.
        EXPECT_NEAR(after.x() - start.x(), width, 0.05) << qPrintable(text);
        // The opening marker has no width, so the picture starts exactly where the source did.
        EXPECT_NEAR(view.point(open + 1).x(), start.x(), 0.05) << qPrintable(text);
        const QRectF bounds = view.at(open + 1).value(MarkdownAttributeKey::latexImageBounds).toRectF();
        // Turns the character's baseline point and the stored bounds into the rectangle that is
        // painted, so the check covers the drawn picture and not just its attributes.
        const QRectF drawn = FragmentGeometry::inlineImageRect(view.point(open + 1), bounds);
        EXPECT_LE(drawn.right(), after.x() + 0.05) << qPrintable(text);
        EXPECT_NEAR(drawn.bottom(), after.y() + 3, 0.01) << "reaches the baseline offset below the baseline";
    }
}

TEST(LatexStyling, CollapsedMarkersTakeNoRoom) {
    MathView view(QStringLiteral("**bold** and *it* ~~s~~"));
    view.restyle();
    // The letter after the opening asterisks stands where the first asterisk does, so hidden
    // markers leave no gap at the start of the line.
    EXPECT_NEAR(view.point(2).x(), view.point(0).x(), 0.05);
    const qsizetype and_ = view.indexOf(QStringLiteral(" and"));
    // The closing asterisks are at 6 and 7, so the text that follows must start at the same point
    // as the first of them.
    EXPECT_NEAR(view.point(and_).x(), view.point(6).x(), 0.05);
}

}  // namespace
