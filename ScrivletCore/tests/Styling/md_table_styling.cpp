// Tables shown as pictures of their grid: the anchor and its overlay keys, source
// identifiers that survive restyles, live formula values, the active table's
// tinted source, indentation, wide tables, and text that never changes.

#include "StylingTestSupport.h"

#include "ScrivletCore/Services/TextMeasuring.h"
#include "ScrivletCore/Tables/TableRenderInfo.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::styletest;
using MarkdownStyler::StylingContext;

namespace {

// Thirty characters, three lines of nine and a newline each. Tests count on this: offset 12, for
// example, lies in the delimiter row, which runs from 10 to 19. Used twice in one document it
// gives tables that are equal character for character.
const QString table = QStringLiteral("| A | B |\n|---|--:|\n| 1 | 2 |\n");

// Gives null where a character carries no render info, which is how the tests tell a table shown
// as source from one drawn as a grid.
SharedTableRenderInfo infoAt(const DocumentView& view, qsizetype position) {
    return tableRenderInfo(view.at(position).value(MarkdownAttributeKey::tableRenderInfo));
}

// The identifier stays optional so that a character without one cannot pass for a table numbered
// 0.
std::optional<qint64> sourceID(const DocumentView& view, qsizetype position) {
    return integerValue(view.at(position).value(MarkdownAttributeKey::scrollableBlockSourceID));
}

// Looks for the key only, so it tells that a picture was attached to this character, not that the
// image is valid. Tests that care about its size read the QImage itself.
bool hasPicture(const DocumentView& view, qsizetype position) {
    return view.at(position).custom.contains(MarkdownAttributeKey::latexRenderedImage);
}

// The whole grid hangs on one character. The opening pipe carries the picture with its size and
// range, and its kerning fills the line, while the rest of the source stays in the text but is
// hidden. That is why the string must compare equal before and after the restyle.
TEST(TableStyling, ATableIsAPictureOnItsFirstCharacterWithItsSourceHidden) {
    DocumentView view(QStringLiteral("Intro\n\n") + table + QStringLiteral("\nafter"));
    const QString before = view.string();
    view.restyle();
    EXPECT_EQ(view.string(), before);
    const qsizetype start = view.indexOf(QStringLiteral("| A"));
    ASSERT_TRUE(hasPicture(view, start));
    const TextAttributes& anchor = view.at(start);
    EXPECT_TRUE(isTrueFlag(anchor.value(MarkdownAttributeKey::latexIsBlock)));
    // Read three characters in: the render info must be reachable from inside the source, not just
    // from the anchor.
    const SharedTableRenderInfo info = infoAt(view, start + 3);
    ASSERT_TRUE(info);
    // The source range stops before the last newline and is 29 long here, while the full range
    // checked below takes that newline in and is 30 long.
    EXPECT_EQ(info->sourceRange, (TextRange{start, table.size() - 1}));
    EXPECT_EQ(info->table.header, (QStringList{"A", "B"}));
    EXPECT_EQ(info->availableWidth, 600 - 22);
    const QImage image = anchor.value(MarkdownAttributeKey::latexRenderedImage).value<QImage>();
    // The picture is compared in points, not pixels, because the width and height keys checked
    // next hold the layout's size in points as well.
    EXPECT_EQ(image.deviceIndependentSize(), info->layout.size);
    EXPECT_EQ(floatValue(anchor.value(MarkdownAttributeKey::scrollableBlockNaturalWidth)), info->layout.size.width());
    EXPECT_EQ(floatValue(anchor.value(MarkdownAttributeKey::scrollableBlockTotalHeight)), info->layout.size.height());
    EXPECT_EQ(anchor.value(MarkdownAttributeKey::scrollableBlockFullRange).value<TextRange>(),
              (TextRange{start, table.size()}));
    // The anchor line is as wide as the container; the rest of the source takes no room.
    EXPECT_NEAR(*anchor.kern + measuredTextWidth(QStringLiteral("|"), *anchor.font), 600, 1e-6);
    // Runs from the character after the anchor to the one before the closing newline, start + 1 to
    // start + 28.
    for (qsizetype p = start + 1; p < start + table.size() - 1; ++p) {
        EXPECT_TRUE(hidden(view.at(p))) << p;
        EXPECT_EQ(view.at(p).spellingState, 0) << p;
    }
    EXPECT_EQ(view.at(start + 12).paragraphStyle->maximumLineHeight, 1);  // a collapsed line
    EXPECT_FALSE(hidden(view.at(view.indexOf(QStringLiteral("after")))));
}

// An identifier depends on the table's text and on how many equal tables come before it. Equal
// tables therefore get different identifiers, and a table keeps its own through edits elsewhere as
// long as neither of the two changes.
TEST(TableStyling, SourceIdentifiersCountIdenticalTablesAndSurviveScopedRestyles) {
    DocumentView view(table + QStringLiteral("\ntext\n\n") + table + QStringLiteral("\nend\n\n| U |\n|---|\n| x |\n"));
    view.restyle();
    const qsizetype first = 0;
    // Searching from 1 skips the table at 0 and finds its equal at 37, after 30 characters of
    // table and 7 of other text.
    const qsizetype second = view.indexOf(QStringLiteral("| A"), 1);
    const qsizetype unique = view.indexOf(QStringLiteral("| U"));
    const std::optional<qint64> firstID = sourceID(view, first);
    const std::optional<qint64> secondID = sourceID(view, second);
    const std::optional<qint64> uniqueID = sourceID(view, unique);
    ASSERT_TRUE(firstID && secondID && uniqueID);
    EXPECT_NE(*firstID, *secondID);

    // A restyle of the second table alone finds the same identifier.
    view.restyle(QList<TextRange>{{second, 4}});
    EXPECT_EQ(sourceID(view, second), secondID);

    // Editing the first table: the second becomes occurrence 0 and takes its identifier.
    QTextCursor cursor(&view.document);
    // The search meets the first table's cell, so only that table turns 1 into 91 and stops being
    // equal to the other. Everything behind it moves by one character, which is why positions are
    // looked up again below.
    cursor.setPosition(int(view.indexOf(QStringLiteral("1 |"))));
    cursor.insertText(QStringLiteral("9"));
    view.restyle();
    const qsizetype movedSecond = view.indexOf(QStringLiteral("| A"), 1);
    EXPECT_EQ(sourceID(view, movedSecond), firstID);
    // New text means a new identifier: the edited table may keep neither its old one, which the
    // other table now holds, nor the one that table gave up.
    EXPECT_NE(sourceID(view, 0), firstID);
    EXPECT_NE(sourceID(view, 0), secondID);
    // The edit moves this table but changes neither its text nor its count of earlier equals, so
    // its identifier stays.
    EXPECT_EQ(sourceID(view, view.indexOf(QStringLiteral("| U"))), uniqueID);
}

// The editor styles from the blocks its scope meets: an equal table outside them,
// between two stretches of the scope, still counts as an earlier equal.
TEST(TableStyling, TablesBetweenTheScopesStretchesCountAsEarlierEquals) {
    // The third table has two equals before it. The scope used below names only the word "first"
    // and the start of the third table, so a count taken from those blocks alone would miss both
    // and give another identifier.
    DocumentView view(table + QStringLiteral("\n*first*\n\n") + table + QStringLiteral("\nsecond\n\n") + table);
    view.restyle();
    const qsizetype third = view.string().lastIndexOf(QStringLiteral("| A"));
    // The identifier from a restyle of the whole document is the reference that the scoped call
    // has to reproduce.
    const std::optional<qint64> whole = sourceID(view, third);
    ASSERT_TRUE(whole);
    const MarkdownStyler::BaseStyle base = MarkdownStyler::baseFontAndParagraphStyle(view.fontName, view.config, view.fontSize);
    MarkdownStyler::applyStyling(view, view.bridge.get(), {{view.indexOf(QStringLiteral("first")), 5}, {third, 4}},
                                 base.font, base.paragraphStyle, view.fontSize, -1, {}, MarkdownSnapshot(view.string()),
                                 view.config);
    EXPECT_EQ(sourceID(view, third), whole);
}

// Formula references count body rows from 1, so B1:B2 means the costs 2 and 3 and the sum is 5.
// The render info counts the header as row 0, which puts the sum in row 3 and the failing division
// in row 4.
TEST(TableStyling, FormulaCellsShowTheirLiveValues) {
    DocumentView view(QStringLiteral(
        "| Item | Cost |\n|---|---:|\n| a | 2 |\n| b | 3 |\n| sum | [?](#SUM(B1:B2)) |\n| bad | [?](#1/0) |\n"));
    view.restyle();
    const SharedTableRenderInfo info = infoAt(view, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->formula(3, 1), QStringLiteral("SUM(B1:B2)"));
    EXPECT_EQ(info->toolTip(3, 1), QStringLiteral("=SUM(B1:B2)"));
    EXPECT_EQ(info->formula(4, 1), QStringLiteral("1/0"));
    // A cell of plain text has no formula at all, which is not the same as an empty one.
    EXPECT_EQ(info->formula(1, 1), std::nullopt);

    // The cells as rendered: the value in the link colour, the error in red.
    StylingContext context = StylingContext::make(view.string(), view.tokens, {}, view.baseFont(), view.fontName,
                                                  nullptr, view.config, std::nullopt);
    // Two columns and four body rows. The results still keep a place for the header, so they are
    // indexed like the render info, with the sum at results[3][1].
    const auto results = MarkdownStyler::tableFormulaResults(2, 4, view.tokens.first().range, context);
    ASSERT_TRUE(results[3][1] && results[4][1]);
    EXPECT_EQ(results[3][1]->value, QStringLiteral("5"));
    EXPECT_TRUE(results[4][1]->isError);
    // The link gives way to its value while the text around it is still rendered as inline
    // Markdown, so the asterisks vanish from the last word.
    const CellText sum = MarkdownStyler::formulaCellText(QStringLiteral("≈ [?](#SUM(B1:B2)) *total*"), *results[3][1],
                                                         view.baseFont(), view.config.theme, {}, nullptr,
                                                         Appearance::light);
    EXPECT_EQ(sum.plainText(), QStringLiteral("≈ 5 total"));
    const QColor link = view.config.theme.link.resolved(Appearance::light);
    // One matching piece is enough, but it must be exactly "5": the value needs a piece of its own
    // to have a colour apart from the text beside it.
    bool valueInLinkColour = false;
    for (const CellText::Piece& piece : sum.pieces())
        valueInLinkColour |= piece.text == QLatin1String("5") && piece.format.foreground().color() == link;
    EXPECT_TRUE(valueInLinkColour);
    const CellText error = MarkdownStyler::formulaCellText(QStringLiteral("[?](#1/0)"), *results[4][1], view.baseFont(),
                                                           view.config.theme, {}, nullptr, Appearance::light);
    ASSERT_EQ(error.pieces().size(), 1);
    // Only the opacity is pinned here, with a tolerance because QColor stores its channels as
    // integers.
    EXPECT_NEAR(error.pieces()[0].format.foreground().color().alphaF(), 0.85, 1e-3);
    // The anchor pattern is greedy: text after the link up to the last ")" is its.
    const CellText greedy = MarkdownStyler::formulaCellText(QStringLiteral("[?](#1/0) (note) end"), *results[4][1],
                                                            view.baseFont(), view.config.theme, {}, nullptr,
                                                            Appearance::light);
    // The match runs on to the parenthesis after "note", so that word goes with the link and "
    // end" is all that follows the error text. Greed is needed because a formula such as
    // SUM(B1:B2) has a closing parenthesis of its own.
    EXPECT_EQ(greedy.plainText(), error.plainText() + QStringLiteral(" end"));
}

TEST(TableStyling, CellTextRendersInlineMarkdown) {
    const MarkdownEditorTheme theme = MarkdownEditorTheme::defaults();
    const QFont base = MarkdownPlatform::font(QStringLiteral("system"), 14);
    // The renderer is null, so math stays as typed in the cases below. Gray is the background
    // expected behind code further down.
    const auto render = [&](const QString& source, bool bold) {
        return MarkdownStyler::tableCellText(source, base, bold, theme, MarkdownColor(Qt::gray), nullptr,
                                             Appearance::light);
    };
    struct Case {
        QString source;
        bool header;
        QString shown;
    };
    // Links, images and math keep their source here, while emphasis, code, strikethrough and
    // escapes are resolved. The backslash is doubled for C++ only: the cell holds one, which in
    // Markdown keeps the pipe from ending the cell, and it is dropped when shown.
    const QList<Case> cases = {
        {"**bold** and `code`", false, "bold and code"},
        {"[link](x.md) ![img](y.png)", false, "[link](x.md) ![img](y.png)"},
        {"$x^2$", false, "$x^2$"},
        {"a \\| b", false, "a | b"},
        {"~~gone~~", false, "gone"},
        {"", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.source, c.header).plainText(), c.shown) << c.source.toStdString();

    // The header flag adds bold to what the Markdown asks for instead of replacing it, so a single
    // piece is bold and italic at once.
    const CellText header = render(QStringLiteral("*it*"), true);
    ASSERT_EQ(header.pieces().size(), 1);
    EXPECT_TRUE(header.pieces()[0].format.font().bold());
    EXPECT_TRUE(header.pieces()[0].format.font().italic());
    const CellText code = render(QStringLiteral("`x`"), false);
    // Either the font itself asks for fixed pitch or the font that Qt resolves for it has it,
    // since the second depends on the fonts installed.
    EXPECT_TRUE(code.pieces()[0].format.font().fixedPitch() ||
                QFontInfo(code.pieces()[0].format.font()).fixedPitch());
    EXPECT_EQ(code.pieces()[0].format.background().color(), QColor(Qt::gray));
    EXPECT_TRUE(render(QStringLiteral("~~x~~"), false).pieces()[0].format.fontStrikeOut());

    const CellText boxes = render(QStringLiteral("☐ open ☑ done"), false);
    // Each box sign becomes a picture and splits the text around it, giving box, " open ", box, "
    // done".
    ASSERT_EQ(boxes.pieces().size(), 4);
    // At 14 points this is ceil(13.3) = 14. The lower bound of 10 matters for small fonts only,
    // such as 8 points, where ceil(7.6) would give 8.
    const double side = std::max(10.0, std::ceil(14 * 0.95));
    EXPECT_TRUE(boxes.pieces()[0].picture);
    EXPECT_EQ(boxes.pieces()[0].pictureBounds.size(), QSizeF(side, side));
    EXPECT_EQ(boxes.pieces()[1].text, QStringLiteral(" open "));
    EXPECT_TRUE(boxes.pieces()[2].picture);

    // With a renderer supplied, math turns into one picture piece, where the same kind of source
    // stayed text without one.
    RecordingLatexRenderer latex;
    const CellText math = MarkdownStyler::tableCellText(QStringLiteral("$ab$"), base, false, theme, {}, &latex,
                                                        Appearance::light);
    ASSERT_EQ(math.pieces().size(), 1);
    EXPECT_TRUE(math.pieces()[0].picture);
    EXPECT_EQ(math.pieces()[0].pictureBounds, QRectF(0, 3, 20, 12));
}

// The reverse of a drawn table: neither picture nor render info, and the source is readable. Cell
// text takes the body colour, while the pipes and the line of column widths are muted, so the
// content stands out from the syntax.
TEST(TableStyling, AnActiveTableShowsItsTintedSource) {
    const QString source = QStringLiteral("| A | B |\n|---|---|\n| 1 | 2 |\n{cols=\"100,auto\"}\n");
    DocumentView view(source + QStringLiteral("\nafter"));
    view.restyle(2);
    // The views make a table active when a person asks for its source.
    view.active = MarkdownTokenizer::activeTokenIndices({2, 0}, view.tokens, view.string(), false, 2, true);
    // With no active token the table would be drawn as usual, and the checks below would fail
    // without saying why.
    ASSERT_FALSE(view.active.isEmpty());
    MarkdownStyler::restyleWholeDocument(view, view.bridge.get(), view.fontName, view.fontSize, 2, view.active,
                                         view.tokens, view.config);
    EXPECT_FALSE(hasPicture(view, 0));
    EXPECT_FALSE(infoAt(view, 2));
    EXPECT_EQ(view.at(2).foregroundColor, view.config.theme.bodyText);
    EXPECT_EQ(view.at(0).foregroundColor, view.config.theme.mutedText);
    EXPECT_EQ(view.at(view.indexOf(QStringLiteral("{cols"))).foregroundColor, view.config.theme.mutedText);
    // The spelling state is 0 here as well, although this source is visible.
    EXPECT_EQ(view.at(2).spellingState, 0);
}

TEST(TableStyling, IndentedAndWideTables) {
    // Indentation is hidden; the anchor is the first character of the header line.
    DocumentView indented(QStringLiteral("  | A |\n  |---|\n  | 1 |\n"));
    indented.restyle();
    // Calling first() on an empty list is undefined, so emptiness is ruled out before the kind is
    // read.
    ASSERT_FALSE(indented.tokens.isEmpty()) << "an indented table gave no token at all";
    ASSERT_EQ(indented.tokens.first().kind, MarkdownTokenKind::table) << "an indented table is no longer a table";
    EXPECT_TRUE(hidden(indented.at(0)));
    EXPECT_TRUE(hidden(indented.at(1)));
    EXPECT_TRUE(hasPicture(indented, 2));

    // Wider than the container: room for a scroller, the anchor line still W wide.
    QString wide = QStringLiteral("|");
    QString rule = QStringLiteral("|");
    for (int i = 0; i < 12; ++i) {
        wide += QStringLiteral(" column number %1 |").arg(i);
        rule += QStringLiteral("---|");
    }
    // The body row has one cell for twelve columns. It still counts as part of the table, whose
    // width comes from the long header.
    DocumentView wideView(wide + u'\n' + rule + QStringLiteral("\n| x |\n"));
    wideView.restyle();
    const TextAttributes& anchor = wideView.at(0);
    const QImage image = anchor.value(MarkdownAttributeKey::latexRenderedImage).value<QImage>();
    // The checks below prove nothing about wide tables unless the grid really exceeds the
    // container's 600.
    ASSERT_GT(image.deviceIndependentSize().width(), 600);
    // The reserved height is the picture's plus 14, whereas a table that fits reserves exactly the
    // height of its layout.
    EXPECT_EQ(floatValue(anchor.value(MarkdownAttributeKey::scrollableBlockTotalHeight)),
              image.deviceIndependentSize().height() + 14);
    EXPECT_NEAR(*anchor.kern + measuredTextWidth(QStringLiteral("|"), *anchor.font), 600, 1e-6);
}

// With nullopt as the last argument of make, the table is laid out against 478. Half of that is
// 239, and floor(239 - 25) + 25 gives 239 again, the distance between the left edges of the two
// columns.
TEST(TableStyling, WithoutALayoutPercentWidthsResolveAgainst478) {
    const QString text = QStringLiteral("| A | B |\n|---|---|\n| 1 | 2 |\n{cols=\"50%,auto\"}\n");
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    const MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 14);
    const StylingContext context =
        StylingContext::make(text, tokens, {}, font, QStringLiteral("system"), nullptr, config, std::nullopt);
    SharedTableRenderInfo info;
    // Which entry carries the render info is left open: the loop keeps the last one that has it.
    for (const StyleEntry& entry : MarkdownStyler::styleTables(context)) {
        if (const SharedTableRenderInfo found = tableRenderInfo(entry.attributes.value(MarkdownAttributeKey::tableRenderInfo)))
            info = found;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->availableWidth, 478);
    EXPECT_EQ(info->layout.columnLeft[1] - info->layout.columnLeft[0], std::floor(239 - 25) + 25);
}

}  // namespace

namespace {

// At one pixel per point this table, over 140000 points high, could be only about 239 points wide
// before it passed the budget of 33554432 pixels. The scale must therefore fall below 1 while the
// size in points stays as laid out.
TEST(TableStyling, AHugeTableIsDrawnCoarserRatherThanInGigabytes) {
    QString text = QStringLiteral("| A | B |\n|---|---|\n");
    for (int i = 0; i < 7000; ++i)
        text += QStringLiteral("| row %1 | value |\n").arg(i);
    const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
    const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 14);
    const MarkdownStyler::StylingContext context = MarkdownStyler::StylingContext::make(
        text, tokens, {}, font, QStringLiteral("system"), nullptr, MarkdownEditorConfiguration::defaults(), std::nullopt);
    QImage image;
    SharedTableRenderInfo info;
    for (const StyleEntry& entry : MarkdownStyler::styleTables(context)) {
        if (entry.attributes.custom.contains(MarkdownAttributeKey::latexRenderedImage))
            image = entry.attributes.value(MarkdownAttributeKey::latexRenderedImage).value<QImage>();
        if (const SharedTableRenderInfo found = tableRenderInfo(entry.attributes.value(MarkdownAttributeKey::tableRenderInfo)))
            info = found;
    }
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(info);
    const double scale = image.devicePixelRatio();
    EXPECT_LT(scale, 1.0);
    // The product is taken in double because two int dimensions can multiply past what an int
    // holds.
    EXPECT_LE(double(image.width()) * image.height(), 32.0 * 1024 * 1024);
    EXPECT_GT(image.deviceIndependentSize().height(), 7000 * 20);  // still laid out at its size in points

    // Drawn at that scale to its end: the grid's bottom and right borders run along
    // it (lines of 1 point, antialiased: at each step the pixels across the line).
    const QRectF grid = info->layout.tableRect;
    // Counts at how many of 100 steps between two points the picture has ink. Steps are measured
    // in points and multiplied by the scale to reach pixels; the last lies 99 percent of the way
    // along. Three pixels across are tried because rounding can land beside a thin line.
    const auto inkedSteps = [&](QPointF from, QPointF to, QPointF across) {
        int inked = 0;
        for (int i = 0; i < 100; ++i) {
            const QPointF point = (from + (to - from) * (i / 100.0)) * scale;
            for (int j = -1; j <= 1; ++j) {
                // A low threshold, 16 of 255, because a line thinner than a pixel comes out faint
                // when antialiased.
                if (qAlpha(image.pixel((point + j * across).toPoint())) > 16) {
                    ++inked;
                    // One hit settles the step, so the total cannot pass 100.
                    break;
                }
            }
        }
        return inked;
    };
    // Away from the rounded corners.
    const double corner = MarkdownEditorConfiguration::defaults().theme.tableCornerRadius + 1;
    // Half a point in from the edge is the middle of a border 1 point wide that lies inside the
    // grid.
    const double bottom = grid.bottom() - 0.5, right = grid.right() - 0.5;
    // Every step has to hit. A picture cut short, or a grid drawn at another scale than the image
    // reports, would lose steps towards the end.
    EXPECT_EQ(inkedSteps({grid.left() + corner, bottom}, {grid.right() - corner, bottom}, {0, 1}), 100);
    EXPECT_EQ(inkedSteps({right, grid.top() + corner}, {right, grid.bottom() - corner}, {1, 0}), 100);
}

// Widths are the person's to declare, so one of billions of points (or a few of
// them side by side) must still come to a picture within the budget: the scale
// goes as low as it takes, and the source keeps the widths as typed.
TEST(TableStyling, DeclaredWidthsOfBillionsOfPointsDrawWithinTheBudget) {
    // The first width fits no signed 32-bit integer, the second no 32-bit integer at all, and
    // 1e300 no 64-bit one. The first pair adds up to 7867177002 points: at that width even a
    // picture one pixel high meets the budget only at a scale under 0.005.
    for (const QString& cols : {QStringLiteral("3933588501,3933588501"), QStringLiteral("5116693933588501,10"),
                                QStringLiteral("1e300,1e300")}) {
        const QString text = QStringLiteral("| Name | Qty |\n| :--- | --: |\n| a | b |\n{cols=\"%1\"}\n").arg(cols);
        const QList<MarkdownToken> tokens = MarkdownTokenizer::tokenize(text);
        const QFont font = MarkdownPlatform::font(QStringLiteral("system"), 14);
        const MarkdownStyler::StylingContext context = MarkdownStyler::StylingContext::make(
            text, tokens, {}, font, QStringLiteral("system"), nullptr, MarkdownEditorConfiguration::defaults(),
            std::nullopt);
        QImage image;
        for (const StyleEntry& entry : MarkdownStyler::styleTables(context))
            if (entry.attributes.custom.contains(MarkdownAttributeKey::latexRenderedImage))
                image = entry.attributes.value(MarkdownAttributeKey::latexRenderedImage).value<QImage>();
        ASSERT_FALSE(image.isNull()) << cols.toStdString();
        // A scale rounded down to 0 would leave the picture without a size in points, which is its
        // pixels divided by this ratio.
        EXPECT_GT(image.devicePixelRatio(), 0.0) << cols.toStdString();
        EXPECT_LE(double(image.width()) * image.height(), 32.0 * 1024 * 1024) << cols.toStdString();
    }
}

}  // namespace

namespace {

// A table wider than a grid can show in any window is not drawn: its source shows
// in plain body text, so a key in it costs what its lines do rather than a
// picture of every cell.
TEST(TableStyling, ATableOfTooManyColumnsShowsItsSource) {
    const auto tableOf = [](int columns, int rows) {
        QString text;
        for (int row = 0; row < rows + 2; ++row) {
            for (int column = 0; column < columns; ++column)
                text += row == 1 ? QStringLiteral("|---") : QStringLiteral("| %1 ").arg(column);
            text += QStringLiteral("|\n");
        }
        return text;
    };
    // The limit lies between 64 columns, still drawn, and 65, not drawn. Both cases have 3 rows,
    // so the column count is all that differs.
    const struct {
        int columns;
        int rows;
        bool picture;
    } cases[] = {{64, 3, true}, {65, 3, false}, {1000, 2, false}};
    for (const auto& c : cases) {
        DocumentView view(tableOf(c.columns, c.rows) + QStringLiteral("\nafter"));
        view.restyle();
        EXPECT_EQ(hasPicture(view, 0), c.picture) << c.columns << " columns";
        // Picture and render info come and go together: a table left as source has neither.
        EXPECT_EQ(bool(infoAt(view, 2)), c.picture) << c.columns << " columns";
        if (!c.picture) {
            // Character 2 is the "0" of the first header cell, so this looks at cell text and not
            // at a pipe.
            EXPECT_FALSE(hidden(view.at(2))) << c.columns << " columns";
            EXPECT_EQ(view.at(2).foregroundColor, view.config.theme.bodyText) << c.columns << " columns";
            EXPECT_EQ(view.at(2).spellingState, 0) << c.columns << " columns";
        }
    }
}

}  // namespace
