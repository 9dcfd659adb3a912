// The text view's own mouse handling: checkbox clicks, paragraph-gap clicks,
// drag autoscroll and the read-only cursor over links.

#include "EditorTestSupport.h"
#include "TestEnvironment.h"
#include "../Document/TestPrinters.h"

#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"
#include "ScrivletCore/Views/TextViewMouse.h"

#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;

namespace {

// The viewport point at the middle of `range`.
QPoint centreOf(BoundEditor& editor, TextRange range) {
    // Callers use the result as a viewport point, so the text must be scrolled into view where
    // they ask for it.
    const QRectF rect = editor.view().layoutBridge()->boundingRect(range);
    // EXPECT and not ASSERT, as ASSERT can only be used in a function that returns void. After a
    // null rectangle the test fails but still runs on.
    EXPECT_FALSE(rect.isNull());
    return rect.center().toPoint();
}

// Sends the press and release to the viewport, where a scroll area takes its mouse events, then
// lets pending work finish so that callers can read the text, the caret and the binding straight
// away.
void click(BoundEditor& editor, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(editor.view().viewport(), Qt::LeftButton, modifiers, at);
    editor.settle();
}

// Makes a hover by hand: no button is down, so it cannot be taken for a drag. sendEvent delivers
// it before returning, and the cursor can be read on the next line.
void moveTo(BoundEditor& editor, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, editor.view().viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(editor.view().viewport(), &move);
}

}  // namespace

TEST(TextViewMouse, ClickingACheckboxTogglesIt) {
    BoundEditor editor(QStringLiteral("intro\n\n- [X] done\n- [ ] open\n"));
    // Keeps the caret in the intro, away from the list lines that are clicked.
    editor.caret(0);
    const qsizetype checkedBox = editor.view().string().indexOf(QStringLiteral("[X]"));
    // The three characters are the brackets and the mark between them, so the click lands on the
    // mark.
    click(editor, centreOf(editor, {checkedBox, 3}));
    // A capital X counts as checked and is cleared to a space.
    EXPECT_EQ(editor.view().string(), QStringLiteral("intro\n\n- [ ] done\n- [ ] open\n"));
    const qsizetype open = editor.view().string().indexOf(QStringLiteral("[ ] open"));
    click(editor, centreOf(editor, {open, 3}));
    // Checking writes a small x, whatever case the text used before.
    EXPECT_EQ(editor.view().string(), QStringLiteral("intro\n\n- [ ] done\n- [x] open\n"));
    EXPECT_EQ(editor.bound, editor.view().string());
    // Takes back the second click only. The first box stays cleared, so each click is a step of
    // its own.
    editor.view().undo();
    EXPECT_EQ(editor.view().string(), QStringLiteral("intro\n\n- [ ] done\n- [ ] open\n"));
}

TEST(TextViewMouse, WithMovesCheckedToBottomACheckIsOneUndoStepNamedCheck) {
    MarkdownEditorParams params;
    params.configuration.checkbox.movesCheckedToBottom = true;
    const QString text = QStringLiteral("- [ ] first\n- [ ] second\n- [ ] third\n");
    BoundEditor editor(text, params);
    // Puts the caret at the very end, clear of the line that is about to be ticked.
    editor.caret(text.size());
    // The first line's "- " takes 0 and 1, so its box is {2, 3}.
    click(editor, centreOf(editor, {2, 3}));
    const QString after = editor.view().string();
    EXPECT_NE(after, text);
    EXPECT_TRUE(after.contains(QStringLiteral("[x] first")));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Check"));
    // Works out the same edit on the original text without a view. The click must give exactly
    // this result, so the test need not spell out where the ticked line ends up.
    const std::optional<MarkdownFormattingEdit> expected = MarkdownFormatting::toggleCheckbox(2, text, true);
    ASSERT_TRUE(expected);
    QString manual = text;
    // Tick and move come as one replacement over one range, which is why a single undo below can
    // restore both.
    manual.replace(expected->range.location, expected->range.length, expected->replacement);
    EXPECT_EQ(after, manual);
    editor.view().undo();
    EXPECT_EQ(editor.view().string(), text);
}

TEST(TextViewMouse, ASingleClickInAParagraphGapGoesToTheNearerLine) {
    BoundEditor editor(QStringLiteral("First paragraph\nSecond paragraph\n"));
    NativeTextView& view = editor.view();
    const MarkdownTextLayoutFragment first = view.markdownLayout().fragment(view.document()->firstBlock());
    const QRectF frame = first.layoutFragmentFrame();
    // Line boxes are measured from the top of their fragment, so the frame's top is added to
    // compare them with the next paragraph's.
    const double lastLineBottom = frame.top() + first.lineBox(first.lineCount() - 1).bottom();
    const MarkdownTextLayoutFragment second = view.markdownLayout().fragment(view.document()->firstBlock().next());
    const double nextLineTop = second.layoutFragmentFrame().top() + second.lineBox(0).top();
    // The two probes lie 0.5 below the line and 0.2 above the frame's bottom. Without a real gap
    // they would meet or change places, and the test would say nothing about which line is nearer.
    ASSERT_GT(frame.bottom() - lastLineBottom, 2.0) << "no gap below the paragraph";
    const double x = 30;
    ASSERT_TRUE(view.mouse().placeCaretInParagraphGap(QPointF(x, lastLineBottom + 0.5), {}));
    EXPECT_LT(view.selectedRange().location, 16);  // this paragraph's last line
    ASSERT_TRUE(view.mouse().placeCaretInParagraphGap(QPointF(x, frame.bottom() - 0.2), {}));
    // Checks the premise of the second probe: from there the next line really is closer than the
    // one above.
    ASSERT_LT(nextLineTop - (frame.bottom() - 0.2), frame.bottom() - 0.2 - lastLineBottom);
    EXPECT_GE(view.selectedRange().location, 16);  // the next paragraph's first line
    // Through a real click too; a shifted click is the platform's.
    editor.caret(0);
    // Mouse positions are whole pixels. Rounding up keeps the click below the line, where cutting
    // off the fraction could put it back on the text.
    click(editor, QPoint(int(x), int(std::ceil(lastLineBottom + 0.5))));
    // The caret was just set to 0, so a location above 0 shows that the click moved it, and one
    // below 16 that it stayed in the first paragraph.
    EXPECT_GT(view.selectedRange().location, 0);
    EXPECT_LT(view.selectedRange().location, 16);
    EXPECT_FALSE(view.mouse().placeCaretInParagraphGap(QPointF(x, lastLineBottom + 0.5), Qt::ShiftModifier));
    // A click on a line is no gap click.
    EXPECT_FALSE(view.mouse().placeCaretInParagraphGap(QPointF(x, frame.top() + first.lineBox(0).center().y()), {}));
}

TEST(TextViewMouse, HoldingADragAtTheBottomEdgeScrollsTwelvePointsPerTick) {
    QString text;
    // Enough lines to leave room for scrolling well past the steps tested below.
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Line %1\n").arg(i);
    BoundEditor editor(text);
    NativeTextView& view = editor.view();
    TextViewMouse& mouse = view.mouse();
    QWidget* window = view.window();
    // Starts 8 above the window's bottom edge, outside the 5 wide zone that scrolls, so a small
    // move can enter the zone with or without passing the drag threshold.
    const QPoint start = window->mapToGlobal(QPoint(100, window->height() - 8));
    QPoint pointer = start;
    // Stands in for the real pointer, which a test cannot hold still. It must be set before the
    // press, because the distances below are measured from where the pointer was then. The lambda
    // holds a reference, so changing the variable moves the pointer.
    mouse.pointerLocation = [&pointer] { return pointer; };
    const QPoint onText = centreOf(editor, {0, 4});
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, onText);
    ASSERT_TRUE(mouse.dragStartMouseScreenLoc());
    EXPECT_TRUE(mouse.autoscrollTimer().isActive());
    // A sixtieth of a second is 16.67 ms, which makes 17 in whole milliseconds.
    EXPECT_EQ(mouse.autoscrollTimer().interval(), 17);  // 60 a second

    ClampedScrollView& scroll = *editor.widget->scrollView();
    // Read after the press, so the later positions count only what the ticks scroll.
    const double top = scroll.clipY();
    pointer = start + QPoint(0, 4);  // within 5 of the bottom edge, but moved only 4
    // Ticks are called by hand instead of waiting for the timer, which makes the number of steps
    // exact.
    mouse.autoscrollTick();
    EXPECT_EQ(scroll.clipY(), top);
    // The sideways 3 does not add to the 5: as a diagonal the move would be about 5.8 and pass the
    // threshold.
    pointer = start + QPoint(3, 5);  // window y = height - 3, moved 5: not more than the threshold
    mouse.autoscrollTick();
    EXPECT_EQ(scroll.clipY(), top);
    pointer = start + QPoint(0, 6);  // 2 above the window's bottom edge, moved 6
    mouse.autoscrollTick();
    EXPECT_EQ(scroll.clipY(), top + 12);
    // The pointer has not moved since the last tick. Holding it in the zone is enough to go on
    // scrolling.
    mouse.autoscrollTick();
    EXPECT_EQ(scroll.clipY(), top + 24);
    // Far from both edges the drag stays active but the view rests.
    pointer = window->mapToGlobal(QPoint(100, window->height() / 2));
    mouse.autoscrollTick();
    EXPECT_EQ(scroll.clipY(), top + 24);
    // Within 5 of the top edge the same step goes the other way, from 24 back to 12.
    pointer = window->mapToGlobal(QPoint(100, 3));
    mouse.autoscrollTick();
    EXPECT_EQ(scroll.clipY(), top + 12);

    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, onText);
    EXPECT_FALSE(mouse.dragStartMouseScreenLoc());
    EXPECT_FALSE(mouse.autoscrollTimer().isActive());
    mouse.autoscrollTick();  // no drag: nothing
    EXPECT_EQ(scroll.clipY(), top + 12);
}

TEST(TextViewMouse, AReadOnlyEditorPointsAtLinksOnly) {
    MarkdownEditorParams params;
    params.isEditable = false;
    BoundEditor editor(QStringLiteral("Visit [the site](https://example.com) today\n"), params);
    NativeTextView& view = editor.view();
    // "Visit [" takes 0 to 6, so {7, 8} is the link's text "the site" without its brackets.
    const QPoint link = centreOf(editor, {7, 8});
    const QPoint plain = centreOf(editor, {0, 5});
    // The pointer can come in directly over a link, with no move event first, so entering must set
    // the cursor by itself.
    QEnterEvent enter(QPointF(link), view.viewport()->mapToGlobal(QPointF(link)), view.viewport()->mapToGlobal(QPointF(link)));
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    moveTo(editor, plain);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
    moveTo(editor, link);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    moveTo(editor, plain);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
    // Level with the link but to the right of all text. The nearest character must not stand in
    // for one that is really under the pointer.
    moveTo(editor, QPointF(view.viewport()->width() - 5, link.y()));  // past the line's end
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(view.mouse().linkExists(link));
    EXPECT_FALSE(view.mouse().linkExists(plain));

    BoundEditor editable(QStringLiteral("Visit [the site](https://example.com) today\n"));
    editable.caret(0);
    // Compares with the shape found beforehand instead of a named one: the rule is that hovering
    // over a link changes nothing while the text can be edited.
    const Qt::CursorShape before = editable.view().viewport()->cursor().shape();
    moveTo(editable, centreOf(editable, {7, 8}));
    EXPECT_EQ(editable.view().viewport()->cursor().shape(), before);
}

namespace {

// Gives the same 300 by 150 picture for every request, so the test needs no file and knows the
// size.
class PictureProvider final : public ImageProvider {
public:
    std::optional<QImage> image(const ImageRequest&) const override {
        QImage image(300, 150, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkGreen);
        return image;
    }
    // Constant, because the picture never changes.
    QVariant fingerprint() const override { return 1; }
};

}  // namespace

TEST(TextViewMouse, AClickOnAPictureIsNoGapClick) {
    MarkdownEditorParams params;
    params.configuration.services.images = std::make_shared<PictureProvider>();
    BoundEditor editor(QStringLiteral("Intro\n\n![p](p.png)\n\nAfter\n"), params);
    editor.caret(0);
    // Lets the layout take in the picture before its frame is measured.
    editor.settle();
    NativeTextView& view = editor.view();
    // "Intro" and two line ends take 0 to 6, so position 8 falls in the picture's paragraph, which
    // starts at 7.
    const QTextBlock pictureBlock = view.document()->findBlock(8);
    const MarkdownTextLayoutFragment fragment = view.markdownLayout().fragment(pictureBlock);
    const QRectF frame = fragment.layoutFragmentFrame();
    // A line of text is far lower than this, so the height shows that the picture takes up room.
    // Without it the loop below would only probe a text line.
    ASSERT_GT(frame.height(), 100) << "the picture is laid out in its paragraph";
    // Over the picture's lines the click is the platform's (which selects the source).
    const double linesBottom = frame.top() + fragment.lineBox(fragment.lineCount() - 1).bottom();
    // Walks down the picture in steps of 6, at an x well inside its width. Asking at one point
    // could miss a band that is wrongly treated as a gap.
    for (double y = frame.top() + 2; y < linesBottom; y += 6) {
        SCOPED_TRACE(y);
        EXPECT_FALSE(view.mouse().placeCaretInParagraphGap(QPointF(60, y), {}));
    }
    // Makes sure the loop covered the picture's height and not just a line or two above a large
    // gap.
    EXPECT_GT(linesBottom - frame.top(), 100);
}

namespace {

// Pictures beside the document, as a host finds them: web addresses never load.
class FolderPictures final : public ImageProvider {
public:
    explicit FolderPictures(QString folder) : folder_(std::move(folder)) {}
    std::optional<QImage> image(const ImageRequest& request) const override {
        // Refused by its prefix before any file is looked for, so no test touches the network.
        if (request.source.startsWith(QLatin1String("http")))
            return std::nullopt;
        QImage image(QDir(folder_).filePath(request.source));
        // QImage gives a null image for a file that is missing or cannot be read. Both turn into
        // "no picture" here.
        return image.isNull() ? std::nullopt : std::optional<QImage>(image);
    }
    // The folder decides what a name resolves to, so it serves as the fingerprint.
    QVariant fingerprint() const override { return folder_; }

private:
    QString folder_;
};

// The caret at `at` (not the text's end) by a key, as a person moves it, so
// the markers it reaches show.
void caretByKey(BoundEditor& editor, qsizetype at) {
    // Starts one to the right, so that a single Left key ends exactly on the wanted position.
    editor.caret(at + 1);
    QTest::keyClick(&editor.view(), Qt::Key_Left);
    editor.settle();
}

// The characters of `range` as they show: hidden ones left out, a picture as "#".
QString shownText(BoundEditor& editor, TextRange range) {
    const MarkdownTextStorage& storage = editor.view().markdownLayout().textStorage();
    QString shown;
    for (qsizetype i = range.location; i < range.end(); ++i) {
        const TextAttributes& a = storage.attributes(i);
        // Tested before the hiding rules, so a picture's anchor gives "#" whatever kern or colour
        // it has. The key is named for LaTeX but carries ordinary images as well.
        if (a.custom.contains(MarkdownAttributeKey::latexRenderedImage))
            shown += u'#';
        else if (!a.kern && !(a.foregroundColor && *a.foregroundColor == MarkdownColor::clearColor()))
            shown += editor.view().string()[i];
    }
    return shown;
}

}  // namespace

// Badges as READMEs start with: each shows as its picture, or as its alt text
// alone where the picture cannot load, and a click opens the outer link.
TEST(TextViewMouse, ALinkedImageShowsAsItsPictureAndAClickOpensTheLink) {
    // Declared before the editor, so it is destroyed after it and the files exist as long as
    // pictures may be loaded.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("img")));
    // Twice as wide as high, so a wrong aspect ratio would show in the bounds below.
    QImage logo(60, 30, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QDir(folder.path()).filePath(QStringLiteral("img/logo.png")), "PNG"));

    QStringList opened;
    MarkdownEditorParams params;
    params.configuration.services.images = std::make_shared<FolderPictures>(folder.path());
    params.onLinkClick = [&opened](const QString& destination) { opened.append(destination); };
    const QString badges = QStringLiteral(
        "[![License: MIT OR Apache-2.0](https://img.shields.io/crates/l/clippy.svg)](https://example.com/license) "
        "[![badge](img/logo.png)](https://example.com/project) and more");
    const QString home = QStringLiteral("[![logo](img/logo.png)](https://example.com/home)");
    // Intro and End give the caret somewhere to be outside the links. The blank lines around the
    // last badge put it alone in its paragraph, unlike the two that share a line.
    BoundEditor editor(QStringLiteral("Intro\n\n") + badges + QStringLiteral("\n\n") + home + QStringLiteral("\n\nEnd\n"),
                       params);
    editor.caret(0);
    editor.settle();
    const QString& text = editor.view().string();
    const TextRange badgeLine{text.indexOf(badges), badges.size()};
    const TextRange homeLine{text.indexOf(home), home.size()};
    // The first badge has a web address, which the provider refuses, so its alt text is left. The
    // second loads and gives "#".
    EXPECT_EQ(shownText(editor, badgeLine), QStringLiteral("License: MIT OR Apache-2.0 # and more"));
    EXPECT_EQ(shownText(editor, homeLine), QStringLiteral("#"));

    // Each picture is the loaded image: inline no taller than its line, alone in
    // its paragraph at its own size.
    const MarkdownTextStorage& storage = editor.view().markdownLayout().textStorage();
    // The picture hangs on a single character of the source: the "!" for the one in a line, the
    // first letter of the alt text for the one alone in its paragraph.
    const qsizetype inlineAnchor = text.indexOf(QStringLiteral("![badge]"));
    const qsizetype blockAnchor = text.indexOf(QStringLiteral("logo]"), homeLine.location);
    for (const qsizetype anchor : {inlineAnchor, blockAnchor}) {
        SCOPED_TRACE(anchor);
        const QImage picture = storage.attributes(anchor).value(MarkdownAttributeKey::latexRenderedImage).value<QImage>();
        ASSERT_FALSE(picture.isNull());
        // The middle of the 60 by 30 logo. Its red shows that this is the loaded file and not a
        // placeholder.
        EXPECT_EQ(picture.pixelColor(30, 15), QColor(Qt::red));
    }
    const QRectF inlineBounds = storage.attributes(inlineAnchor).value(MarkdownAttributeKey::latexImageBounds).toRectF();
    const QFontMetricsF metrics(editor.view().baseFont());
    // The small allowance is for rounding in the scaled height.
    EXPECT_LE(inlineBounds.height(), metrics.ascent() + metrics.descent() + 0.01);
    // Scaled down to fit the line, the picture must keep its two to one shape.
    EXPECT_DOUBLE_EQ(inlineBounds.width(), 2 * inlineBounds.height());
    EXPECT_EQ(storage.attributes(blockAnchor).value(MarkdownAttributeKey::latexImageBounds).toRectF(),
              QRectF(0, 0, 60, 30));

    // A click on a picture or on the alt text standing for one follows the link.
    const qsizetype alt = text.indexOf(QStringLiteral("License"));
    const struct {
        TextRange at;
        const char* opens;
    } clicks[] = {
        {{alt, 7}, "https://example.com/license"},
        {{inlineAnchor, 1}, "https://example.com/project"},
        {{blockAnchor, 1}, "https://example.com/home"},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.opens);
        // Takes the caret out of the links before each click, because a click in the link that
        // holds the caret would place the caret instead of opening it.
        caretByKey(editor, 0);
        opened.clear();
        click(editor, centreOf(editor, c.at));
        // Comparing the whole list also rules out a second opening, or the picture's own address
        // being opened.
        EXPECT_EQ(opened, QStringList{QString::fromLatin1(c.opens)});
    }

    // The caret in a link shows its whole source again.
    caretByKey(editor, inlineAnchor + 3);
    const QString second = QStringLiteral("[![badge](img/logo.png)](https://example.com/project)");
    EXPECT_EQ(shownText(editor, {text.indexOf(second), second.size()}), second);
}

// An image that is no link's text reads the same way: its picture where it
// loads (in a sentence no taller than the line), else its alt text alone, with
// or without attributes; without alt text its address is all there is to read.
// The caret in it shows its source.
TEST(TextViewMouse, AnUnlinkedImageShowsAsItsPictureOrItsAltText) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("img")));
    QImage logo(60, 30, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QDir(folder.path()).filePath(QStringLiteral("img/logo.png")), "PNG"));
    MarkdownEditorParams params;
    params.configuration.services.images = std::make_shared<FolderPictures>(folder.path());
    // Pairs a source line with the way it should read while the caret is elsewhere.
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"Plain image ![plain](img/logo.png) and ![missing pic](img/none.png)", "Plain image # and missing pic"},
        {"Icons ![plain](img/logo.png){.icon} and ![missing pic](img/none.png){.icon}", "Icons # and missing pic"},
        {"No words ![](img/none.png) here", "No words img/none.png here"},
    };
    // Each line gets a blank line before it and so becomes a paragraph of its own.
    QString document = QStringLiteral("Intro\n");
    for (const auto& c : cases)
        document += QStringLiteral("\n") + QString::fromUtf8(c.line) + QStringLiteral("\n");
    BoundEditor editor(document, params);
    // In the intro, since an image with the caret in it would show its source.
    editor.caret(0);
    editor.settle();
    const QString& text = editor.view().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(shownText(editor, {text.indexOf(line), line.size()}).toStdString(), c.shown);
    }
    const QString first = QString::fromUtf8(cases[0].line);
    // Two lines contain this text. indexOf gives the first, which is the image without attributes.
    const qsizetype anchor = text.indexOf(QStringLiteral("![plain]"));
    const QRectF bounds =
        editor.view().markdownLayout().textStorage().attributes(anchor).value(MarkdownAttributeKey::latexImageBounds).toRectF();
    const QFontMetricsF metrics(editor.view().baseFont());
    // Without the attribute the rectangle would be empty and pass the upper limit below, so this
    // shows that a picture is really there.
    EXPECT_GT(bounds.height(), 0);
    EXPECT_LE(bounds.height(), metrics.ascent() + metrics.descent() + 0.01);

    // Only the image that the caret is in opens up. The other one on the same line must stay a
    // picture, as the "#" in the expected text shows.
    caretByKey(editor, text.indexOf(QStringLiteral("missing pic")) + 2);
    EXPECT_EQ(shownText(editor, {text.indexOf(first), first.size()}).toStdString(),
              "Plain image # and ![missing pic](img/none.png)");
}

// One rule for a click on a link's text: a link that is not being edited opens
// and the caret stays where it was; one the caret is in (its source showing)
// takes the caret where the click falls, and opens nothing. The link's tooltip
// says so.
TEST(TextViewMouse, AClickOpensALinkUnlessTheCaretIsInItThenItPlacesTheCaret) {
    QStringList opened;
    MarkdownEditorParams params;
    params.onLinkClick = [&opened](const QString& destination) { opened.append(destination); };
    BoundEditor editor(QStringLiteral("Read [the manual pages](https://example.com/docs) now.\n\nEnd\n"), params);
    // Moves the caret by key to the last paragraph, so the link is not being edited when it is
    // first clicked.
    caretByKey(editor, editor.view().string().indexOf(QStringLiteral("End")));
    const QString& text = editor.view().string();
    const qsizetype manual = text.indexOf(QStringLiteral("manual"));
    // Kept as a whole range, so that a click which selected something would be noticed as well as
    // one that moved the caret.
    const TextRange before = editor.view().selectedRange();

    const QPoint at = centreOf(editor, {manual + 2, 1});
    // Asks for the tooltip directly instead of resting the pointer and waiting. QToolTip::text()
    // then gives what is showing.
    QHelpEvent help(QEvent::ToolTip, at, editor.view().viewport()->mapToGlobal(at));
    QApplication::sendEvent(editor.view().viewport(), &help);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("https://example.com/docs"))) << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains(
        QStringLiteral("Click to open. With the caret in the link, a click places the caret.")));

    click(editor, at);
    // Waits up to five seconds for the callback, so the opening need not have happened by the time
    // the click returns.
    EXPECT_TRUE(orvel::test::waitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com/docs")});
    EXPECT_EQ(editor.view().selectedRange(), before) << "the click moved the caret into the link";

    // Into the link by key, as the person edits it: a click places the caret.
    caretByKey(editor, manual);
    opened.clear();
    // Measured again, because the link now shows its whole source and its letters may have moved
    // since the first click.
    const QPoint again = centreOf(editor, {manual + 4, 1});
    click(editor, again);
    editor.settle();
    EXPECT_TRUE(opened.isEmpty()) << "the link being edited opened";
    const qsizetype caret = editor.view().selectedRange().location;
    // The middle of a letter may round to either side of it, so one position of leeway is allowed
    // around manual + 4. The caret was at manual before, so this range also proves that it moved.
    EXPECT_GE(caret, manual + 3);
    EXPECT_LE(caret, manual + 5);
}
