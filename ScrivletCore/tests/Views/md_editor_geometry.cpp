// Geometry of the editor views (managed frame, overscroll, reading width,
// clamping) and the update pass (document switches, configuration changes).

#include "EditorTestSupport.h"
#include "TestEnvironment.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/ScrollingHeaderController.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;

namespace {

QString lines(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("Line %1 of a long document\n\n").arg(i);
    return text;
}

}  // namespace

TEST(EditorGeometry, BottomOverscrollFollowsTheContentHeight) {
    BoundEditor e(QString{});
    NativeTextView& view = e.view();
    struct Case {
        double content;
        double overscroll;
    };
    for (const Case c : {Case{50, 0}, Case{90, 0}, Case{345, 269}, Case{600, 283}, Case{2000, 283}})
        EXPECT_EQ(view.bottomOverscroll(c.content, 600, 17), c.overscroll) << c.content;
}

TEST(EditorGeometry, TextViewFollowsTheViewportOrTheReadingWidth) {
    BoundEditor plain(QStringLiteral("text"));
    const int viewport = plain.widget->scrollView()->viewport()->width();
    EXPECT_EQ(plain.view().width(), viewport);
    EXPECT_EQ(plain.widget->container()->width(), viewport);

    // The reading width is the widest the text gets: in a narrower pane the text
    // wraps to the pane, and no line runs past its right edge.
    MarkdownEditorParams params;
    params.configuration.readingWidth = 600;
    params.configuration.textInsets.horizontal = 24;
    BoundEditor reading(lines(3) + QStringLiteral("A paragraph long enough to wrap at every width tried here, "
                                                  "with words and words and more words to fill its lines.\n")
                                       .repeated(3),
                        params);
    for (const int pane : {300, 600, 700, 1000, 600}) {
        reading.widget->resize(pane, 400);
        QApplication::processEvents();
        NativeTextView& view = reading.view();
        const int viewport = reading.widget->scrollView()->viewport()->width();
        EXPECT_EQ(reading.widget->container()->width(), viewport) << pane;
        EXPECT_EQ(view.width(), std::min(648, viewport)) << pane;
        EXPECT_EQ(view.x(), std::max(0, (viewport - 648) / 2)) << pane;
        view.markdownLayout().ensureLayout(1e9);
        for (const QRectF& line : view.markdownLayout().segmentRects({0, view.string().size()}))
            EXPECT_LE(view.x() + view.viewport()->x() + line.right(), viewport + 0.5) << pane;
    }

    MarkdownEditorParams centred;
    centred.configuration.readingWidth = 700;
    centred.configuration.textInsets.horizontal = 20;
    BoundEditor wide(QStringLiteral("text"), centred);
    wide.widget->scrollView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wide.widget->resize(1000, 400);
    QApplication::processEvents();
    EXPECT_EQ(wide.view().width(), 740);
    EXPECT_EQ(wide.view().x(), 130);
}

TEST(EditorGeometry, ShortDocumentSnapsBackToTheTop) {
    BoundEditor e(QStringLiteral("short"));
    ClampedScrollView* scroll = e.widget->scrollView();
    scroll->verticalScrollBar()->setValue(200);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_EQ(scroll->clipY(), 0);
}

TEST(EditorGeometry, ScrollingStopsAtTheManagedContentsEnd) {
    BoundEditor e(lines(200));
    ClampedScrollView* scroll = e.widget->scrollView();
    NativeTextView& view = e.view();
    view.updateManagedFrame(scroll, std::nullopt, QStringLiteral("?"));
    // A frame taller than the managed content.
    view.resize(view.width(), view.height() + 500);
    e.widget->container()->resize(e.widget->container()->width(), view.height());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    scroll->clampVerticalScroll();
    EXPECT_LE(scroll->clipY(), scroll->contentHeight() - scroll->visibleHeight() + 0.5);
    EXPECT_GT(scroll->clipY(), 0);
}

TEST(EditorGeometry, AScrollWhileAResizeSettlesIsWhereTheViewStays) {
    // How a person or the editor may scroll while the window is still being
    // resized: each must be where the view is once the resize has settled.
    // So must the text, which the view follows when lines above what shows
    // change height meanwhile.
    const std::vector<std::pair<const char*, std::function<void(ClampedScrollView&)>>> ways = {
        {"asked for", [](ClampedScrollView& scroll) { scroll.scrollClipTo(2000); }},
        {"wheel",
         [](ClampedScrollView& scroll) {
             QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -480), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(scroll.viewport(), &wheel);
         }},
        {"scroller", [](ClampedScrollView& scroll) {
             scroll.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
         }},
        // Lines above what shows grew (laid out, restyled): the view follows the text.
        {"following the text", [](ClampedScrollView& scroll) { scroll.followContent(120); }},
    };
    const auto settled = [](ClampedScrollView& scroll) {
        return orvel::test::waitFor([&] { return !scroll.isSettlingResize(); }, 10'000);
    };
    // Runs the event loop until the resize has arrived and no further: however
    // long it took, its end is then still to come.
    const auto resizeWhileShown = [](BoundEditor& e) {
        const ClampedScrollView& scroll = *e.widget->scrollView();
        const QSize before = scroll.viewport()->size();
        e.widget->resize(e.widget->width() - 40, e.widget->height() - 30);
        return orvel::test::waitFor([&] { return scroll.viewport()->size() != before; }, 10'000) &&
               scroll.isSettlingResize();
    };
    for (const auto& [name, scrollBy] : ways) {
        SCOPED_TRACE(name);
        BoundEditor e(lines(300));
        ClampedScrollView& scroll = *e.widget->scrollView();
        ASSERT_TRUE(settled(scroll)) << "the resize of showing the editor";
        scroll.scrollClipTo(800);
        ASSERT_TRUE(resizeWhileShown(e));
        scrollBy(scroll);
        const double chosen = scroll.clipY();
        ASSERT_NE(chosen, 800);
        ASSERT_TRUE(settled(scroll));
        EXPECT_EQ(scroll.clipY(), chosen);
    }
    // Without a scroll in between, the resize keeps the position it started from.
    BoundEditor e(lines(300));
    ClampedScrollView& scroll = *e.widget->scrollView();
    ASSERT_TRUE(settled(scroll));
    scroll.scrollClipTo(800);
    ASSERT_TRUE(resizeWhileShown(e));
    ASSERT_TRUE(settled(scroll));
    EXPECT_EQ(scroll.clipY(), 800);
}

TEST(EditorGeometry, DocumentSwitchKeepsScrollPositionsAsRetained) {
    BoundEditor e(lines(300));
    ClampedScrollView* scroll = e.widget->scrollView();
    scroll->scrollClipTo(800);
    EXPECT_EQ(scroll->clipY(), 800);
    e.widget->update(e.params(QStringLiteral("B")));
    EXPECT_EQ(scroll->clipY(), 0);
    e.widget->update(e.params(QStringLiteral("A")));
    EXPECT_EQ(scroll->clipY(), 800);

    MarkdownEditorParams forget = e.params(QStringLiteral("B"));
    forget.retainedScrollDocumentIds = QSet<QString>{};
    e.widget->update(forget);
    forget.documentId = QStringLiteral("A");
    e.widget->update(forget);
    EXPECT_EQ(scroll->clipY(), 0);

    NativeTextViewCoordinator& c = e.coordinator();
    c.scrollOffsets = {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}, {QStringLiteral("C"), 3}};
    MarkdownEditorParams keepA = e.params(QStringLiteral("A"));
    keepA.retainedScrollDocumentIds = QSet<QString>{QStringLiteral("A")};
    e.widget->update(keepA);
    EXPECT_EQ(c.scrollOffsets.keys(), QList<QString>{QStringLiteral("A")});
}

TEST(EditorGeometry, ConfigurationChangesRestyleOnlyWhenTheyMatter) {
    BoundEditor e(QStringLiteral("# Head\n\ntext"));
    NativeTextViewCoordinator& c = e.coordinator();
    int tokenized = 0;
    c.setParser([&](const MarkdownSnapshot& previous, const QString& t, std::optional<TextEdit> edit) {
        ++tokenized;
        return edit ? previous.edited(t, *edit) : MarkdownSnapshot(t);
    });
    MarkdownEditorParams params = e.params();
    params.configuration.theme.bodyText = MarkdownColor(QColor(Qt::red));
    const auto restyled = [&] { return c.lastStyledRanges(); };
    const QList<TextRange> before = restyled();
    e.widget->update(params);
    EXPECT_EQ(tokenized, 0);
    EXPECT_EQ(restyled(), before);

    params.configuration.appearanceRevision = QStringLiteral("2");
    const quint64 generation = c.storageEdits().generation();
    e.widget->update(params);
    EXPECT_EQ(c.lastStyledRanges(), (QList<TextRange>{{0, e.view().string().size()}}));
    EXPECT_EQ(c.storageEdits().generation(), generation);  // the characters stay

    const QString fontBefore = e.view().baseFont().toString();
    params.fontSize = 22;
    e.widget->update(params);
    EXPECT_NE(e.view().baseFont().toString(), fontBefore);
}

TEST(EditorGeometry, ScrollersAndInsetsFollowTheConfiguration) {
    BoundEditor e(lines(80));
    ClampedScrollView& scroll = *e.widget->scrollView();
    MarkdownEditorParams params = e.params();
    params.configuration.scrollers.hasVerticalScroller = false;
    e.widget->update(params);
    EXPECT_EQ(scroll.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QRect clip = scroll.viewport()->geometry();

    // Changes of half a point or less are noise; a larger one applies all four,
    // and a document at its top stays at the new top.
    params.configuration.safeAreaInsets = {0.4, 0.4, 0.4, 0.4};
    e.widget->update(params);
    EXPECT_EQ(scroll.topInset(), 0);
    EXPECT_EQ(scroll.viewport()->geometry(), clip);
    params.configuration.safeAreaInsets = {30, 10, 12, 8};
    e.widget->update(params);
    EXPECT_EQ(scroll.topInset(), 30);
    EXPECT_EQ(scroll.viewport()->geometry(), clip.adjusted(10, 0, -12, -8));
    EXPECT_EQ(scroll.clipY(), -30);

    // Scrolled down, an inset change leaves the position alone.
    scroll.scrollClipTo(400);
    params.configuration.safeAreaInsets.top = 50;
    e.widget->update(params);
    EXPECT_EQ(scroll.clipY(), 400);
}

TEST(EditorGeometry, AWritingToolsSessionOnTheDocumentHoldsTheUpdateBack) {
    BoundEditor e(QStringLiteral("one"));
    NativeTextViewCoordinator& c = e.coordinator();
    c.isWritingToolsActive = true;
    e.bound = QStringLiteral("two");
    MarkdownEditorParams params = e.params();
    params.fontSize = 30;
    e.widget->update(params);
    EXPECT_EQ(e.view().string(), QStringLiteral("one"));
    EXPECT_EQ(c.fontSize, 15);
    e.widget->update(e.params(QStringLiteral("B")));  // another document ends it
    EXPECT_FALSE(c.isWritingToolsActive);
    EXPECT_EQ(e.view().string(), QStringLiteral("two"));
}

TEST(EditorGeometry, TextFromOutsideRebuilds) {
    BoundEditor e(QStringLiteral("one"));
    e.bound = QStringLiteral("two **b**");
    e.widget->update(e.params());
    EXPECT_EQ(e.view().string(), QStringLiteral("two **b**"));
    EXPECT_EQ(e.coordinator().lastSyncedText, QStringLiteral("two **b**"));
}

namespace {

// A header that asks for a fixed height.
class FixedHeader final : public QWidget {
public:
    explicit FixedHeader(int height) : height_(height) {}
    QSize sizeHint() const override { return {200, height_}; }

private:
    int height_;
};

}  // namespace

// The caret's line keeps its shaped glyphs between keys: after each key (its
// line restyled, its formats changed), the caret and the line's lines stand where
// an editor made afresh for the same text puts them.
TEST(EditorGeometry, TheCaretsLineStandsWhereAFreshLayoutPutsIt) {
    const QString text = QStringLiteral("# Title\n\nSome words here.\n\n```js\nlet code = 1;\n```\n\n- item text\n");
    const struct {
        const char* name;
        QString after;
    } places[] = {{"paragraph", QStringLiteral("Some words")}, {"code", QStringLiteral("let code")},
                  {"list item", QStringLiteral("item text")}};
    const QString typed = QStringLiteral(" **bold** `x` \u00e9\u6f22\u5b57 [a](b) end");
    const auto lineShape = [](BoundEditor& editor) {
        NativeTextView& view = editor.view();
        const QTextBlock block = view.document()->findBlock(int(view.selectedRange().location));
        QString shape = QStringLiteral("caret %1,%2,%3;").arg(view.cursorRect().x()).arg(view.cursorRect().y())
                            .arg(view.cursorRect().height());
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            shape += QStringLiteral(" line %1+%2 w%3").arg(line.textStart()).arg(line.textLength()).arg(line.naturalTextWidth());
        }
        return shape;
    };
    // Typed characters take the attributes of the one before them until the
    // restyle: after it, the caret's line holds what a fresh editor gives it.
    const auto runsDiffer = [](BoundEditor& editor, BoundEditor& fresh) -> std::string {
        const QString& text = editor.view().string();
        const TextRange line = text::lineRange(text, {editor.view().selectedRange().location, 0});
        const MarkdownTextStorage& mine = editor.view().markdownLayout().textStorage();
        const MarkdownTextStorage& theirs = fresh.view().markdownLayout().textStorage();
        for (qsizetype at = line.location; at < line.end(); ++at) {
            if (!(mine.attributes(at) == theirs.attributes(at)))
                return "attributes differ at " + std::to_string(at) + " in " + text.mid(line.location, line.length).toStdString();
        }
        return {};
    };
    for (const auto& place : places) {
        BoundEditor e(text);
        e.caret(text.indexOf(place.after) + place.after.size());
        e.settle();
        for (qsizetype i = 0; i < typed.size(); ++i) {
            // A key with its text (QTest has ASCII keys only).
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, typed.mid(i, 1));
            QApplication::sendEvent(&e.view(), &key);
            e.settle();
            if (i % 6 != 5 && i + 1 != typed.size())
                continue;
            BoundEditor fresh(e.view().string());
            fresh.caret(e.view().selectedRange().location);
            fresh.settle();
            ASSERT_EQ(lineShape(e), lineShape(fresh)) << place.name << " after " << qPrintable(typed.left(i + 1));
            ASSERT_EQ(runsDiffer(e, fresh), "") << place.name << " after " << qPrintable(typed.left(i + 1));
        }
        // Moved away and back: the line laid out again without its glyphs kept.
        const qsizetype caret = e.view().selectedRange().location;
        e.caret(0);
        e.settle();
        e.coordinator().restyle({{0, e.view().string().size()}}, e.view());
        e.caret(caret);
        e.settle();
        BoundEditor fresh(e.view().string());
        fresh.caret(caret);
        fresh.settle();
        EXPECT_EQ(lineShape(e), lineShape(fresh)) << place.name;
    }
}

TEST(ScrollingHeader, InstallsCollapsedAtOnceAndAnimatesExpanding) {
    MarkdownEditorParams params;
    params.header = new FixedHeader(120);
    params.headerExpanded = false;
    params.headerCollapsedHeight = 44;
    BoundEditor e(QStringLiteral("text"), params);
    NativeTextViewContainer* container = e.widget->container();
    ScrollingHeaderController* header = e.coordinator().headerController.get();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(container->headerHeight(), 44);
    EXPECT_EQ(e.view().y(), 44);
    EXPECT_FALSE(header->isAnimating());

    MarkdownEditorParams expand = e.params();
    expand.header = params.header;
    expand.headerCollapsedHeight = 44;
    expand.headerExpanded = true;
    e.widget->update(expand);
    ASSERT_TRUE(header->isAnimating());
    ASSERT_NE(header->animation(), nullptr);
    EXPECT_EQ(header->animation()->duration(), 320);
    EXPECT_EQ(header->animation()->easingCurve().type(), QEasingCurve::BezierSpline);
    EXPECT_TRUE(orvel::test::waitFor([&] { return !header->isAnimating(); }, 5000)) << "the header kept moving";
    EXPECT_EQ(container->headerHeight(), 120);
    EXPECT_EQ(e.view().y(), 120);
}

TEST(ScrollingHeader, ChangingTheCollapsedHeightMidCollapseRestartsAndRemovalIgnoresTheLateEnd) {
    MarkdownEditorParams params;
    params.header = new FixedHeader(120);
    params.headerExpanded = true;
    params.headerCollapsedHeight = 44;
    BoundEditor e(QStringLiteral("text"), params);
    ScrollingHeaderController* header = e.coordinator().headerController.get();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(orvel::test::waitFor([&] { return e.widget->container()->headerHeight() == 120.0; }, 5000));
    EXPECT_EQ(e.widget->container()->headerHeight(), 120.0);

    MarkdownEditorParams collapse = e.params();
    collapse.header = params.header;
    collapse.headerExpanded = false;
    collapse.headerCollapsedHeight = 44;
    e.widget->update(collapse);
    ASSERT_TRUE(header->isAnimating());
    EXPECT_EQ(header->animationTargetHeight(), 44.0);
    collapse.headerCollapsedHeight = 60;
    e.widget->update(collapse);
    EXPECT_EQ(header->animationTargetHeight(), 60.0);
    EXPECT_TRUE(orvel::test::waitFor([&] { return !header->isAnimating(); }, 5000)) << "the header kept moving";
    EXPECT_EQ(e.widget->container()->headerHeight(), 60);

    collapse.headerExpanded = true;
    e.widget->update(collapse);
    ASSERT_TRUE(header->isAnimating());
    const QPointer<QVariantAnimation> moving = header->animation();
    ASSERT_TRUE(moving);
    MarkdownEditorParams removed = e.params();
    e.widget->update(removed);
    EXPECT_FALSE(header->isInstalled());
    EXPECT_EQ(e.widget->container()->headerHeight(), 0);
    // Until the animation of the removed header has ended, and its end been seen to.
    EXPECT_TRUE(orvel::test::waitFor(
        [&] { return !moving || moving->state() == QAbstractAnimation::Stopped; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(e.widget->container()->headerHeight(), 0);
    EXPECT_EQ(e.view().y(), 0);
}

// --- Repainting after an edit --------------------------------------------------

namespace {

// Collects what the text view's viewport is asked to paint.
struct PaintedRegion final : QObject {
    QRegion painted;
    explicit PaintedRegion(QWidget& viewport) { viewport.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// What the window shows: its backing store, as the paints since it opened left it.
QImage shown(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The window painted afresh, whole.
QImage paintedWhole(QWidget& window) { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

void press(QWidget& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&view, &event);
}

void type(QWidget& view, const QString& text) {
    for (const QChar c : text)
        press(view, 0, Qt::NoModifier, QString(c));
}

}  // namespace

TEST(EditorRepaint, AKeyRepaintsItsLineAndNotTheWholeView) {
    BoundEditor e(lines(200));
    NativeTextView& view = e.view();
    const qsizetype at = view.string().indexOf(QStringLiteral("Line 100 of")) + 4;
    e.caret(at);
    view.scrollRangeToVisible({at, 0});
    e.settle();
    const QRect caret = view.cursorRect();
    PaintedRegion region(*view.viewport());
    type(view, QStringLiteral("x"));
    e.settle();
    const QRect painted = region.painted.boundingRect();
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_TRUE(painted.contains(view.cursorRect()));
    // The line and its neighbours at most: the text above and below stayed put.
    const int line = int(std::ceil(view.lineHeight()));
    EXPECT_GE(painted.top(), caret.top() - 3 * line);
    EXPECT_LE(painted.bottom(), caret.bottom() + 3 * line);
}

TEST(EditorRepaint, EditsThatMoveTheTextBelowRepaintEveryChangedPixel) {
    const QString text = QStringLiteral(
        "# Notes\n\nA short paragraph that will grow.\n\nSecond paragraph line one\nand its line two.\n\n"
        "- first item\n- second item\n- [ ] a task\n\nplain line\n\ncode below\n\nlast paragraph here\n\ntail\n");
    const auto caretAfter = [](BoundEditor& e, const QString& what) {
        e.caret(e.view().string().indexOf(what) + what.size());
    };
    const struct Step {
        const char* name;
        std::function<void(BoundEditor&)> edit;
    } steps[] = {
        {"a line that wraps", [&](BoundEditor& e) {
             caretAfter(e, QStringLiteral("will grow"));
             type(e.view(), QStringLiteral(" It goes on with words until it wraps onto a second line of the view, "
                                           "and a third one too."));
         }},
        {"a line split", [&](BoundEditor& e) {
             caretAfter(e, QStringLiteral("Second paragraph"));
             press(e.view(), Qt::Key_Return);
         }},
        {"the lines joined again", [](BoundEditor& e) { press(e.view(), Qt::Key_Backspace); }},
        {"a heading made", [](BoundEditor& e) {
             e.caret(e.view().string().indexOf(QStringLiteral("plain line")));
             type(e.view(), QStringLiteral("## "));
         }},
        {"a fence opened", [](BoundEditor& e) {
             e.caret(e.view().string().indexOf(QStringLiteral("code below")));
             type(e.view(), QStringLiteral("```"));
             press(e.view(), Qt::Key_Return);
         }},
        {"the fence taken back", [](BoundEditor& e) { press(e.view(), Qt::Key_Z, Qt::ControlModifier); }},
        {"a task's box selected", [](BoundEditor& e) {
             NativeTextView& view = e.view();
             const qsizetype from = view.string().indexOf(QStringLiteral("second item"));
             view.setSelectedRange({from, view.string().indexOf(QStringLiteral("a task")) - from});
         }},
        {"the selection let go", [](BoundEditor& e) { e.caret(0); }},
        {"a wrapped line shortened", [&](BoundEditor& e) {
             caretAfter(e, QStringLiteral("a third one too."));
             for (int i = 0; i < 60; ++i)
                 press(e.view(), Qt::Key_Backspace);
         }},
        {"lines replaced by one", [](BoundEditor& e) {
             NativeTextView& view = e.view();
             const qsizetype from = view.string().indexOf(QStringLiteral("- first"));
             view.setSelectedRange({from, view.string().indexOf(QStringLiteral("tail")) - from});
             type(view, QStringLiteral("x"));
         }},
        {"everything undone", [](BoundEditor& e) {
             for (int i = 0; i < 12; ++i)
                 press(e.view(), Qt::Key_Z, Qt::ControlModifier);
         }},
    };

    // The window is taller than the text and its overscroll at every step, as
    // the fonts at hand lay the text out: the view keeps its size, so that no
    // resize paints it whole and the edits' own repaints show. A first run of
    // the steps finds the tallest the text gets (no scroll bar in either run,
    // so that the text wraps at the same width).
    double tallest = 0;
    {
        BoundEditor dry(text);
        dry.widget->scrollView()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        dry.settle();
        tallest = dry.view().baseContentHeight();
        for (const Step& step : steps) {
            step.edit(dry);
            dry.settle();
            tallest = std::max(tallest, dry.view().baseContentHeight());
        }
    }
    BoundEditor e(text);
    NativeTextView& view = e.view();
    QWidget& window = *e.widget;
    ClampedScrollView& scroll = *e.widget->scrollView();
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto fits = [&] {
        const double visible = scroll.visibleHeight();
        return tallest + view.bottomOverscroll(tallest, visible, view.lineHeight()) <= visible;
    };
    for (int height = 600; !fits(); height += 50) {
        ASSERT_LT(height, 10'000) << "the text never fits: " << tallest;
        window.resize(800, height);
        e.settle();
    }
    ASSERT_TRUE(orvel::test::waitFor([&] { return !scroll.isSettlingResize(); }, 10'000));
    e.settle();
    const int viewHeight = view.height();
    for (const Step& step : steps) {
        step.edit(e);
        e.settle();
        const QImage incremental = shown(window);
        ASSERT_FALSE(incremental.isNull());
        const QImage whole = paintedWhole(window);
        EXPECT_TRUE(incremental == whole) << step.name;
        ASSERT_EQ(view.height(), viewHeight) << step.name;
    }
}

TEST(EditorRepaint, TheCaretStaysVisibleWhileTypingAtTheBottomEdge) {
    BoundEditor e(lines(200));
    NativeTextView& view = e.view();
    ClampedScrollView* scroll = e.widget->scrollView();
    const qsizetype at = view.string().indexOf(QStringLiteral("Line 60 of")) + 7;
    e.caret(at);
    view.scrollRangeToVisible({at, 0});
    e.settle();
    const auto caretShows = [&] {
        const QRect caret = view.cursorRect().translated(view.viewport()->mapTo(scroll->viewport(), QPoint(0, 0)));
        return scroll->viewport()->rect().contains(caret);
    };
    ASSERT_TRUE(caretShows());
    // Words that wrap the line, then new lines: each moves the caret down.
    for (int i = 0; i < 12; ++i) {
        type(view, QStringLiteral(" words to wrap the line"));
        e.settle();
        ASSERT_TRUE(caretShows()) << "after " << i + 1 << " runs of words";
    }
    for (int i = 0; i < 20; ++i) {
        press(view, Qt::Key_Return);
        e.settle();
        ASSERT_TRUE(caretShows()) << "after " << i + 1 << " new lines";
    }
}


// --- Keeping what shows in place while a long text settles ----------------------

namespace {

// A text long enough to be styled and laid out a slice per turn after it opens,
// whose styling changes the heights of its lines (code, quotes, and headings,
// whose heights are no whole number of pixels).
QString longStyledText(bool headings) {
    QString text;
    for (int i = 0; text.size() < 240 * 1000; ++i)
        text += QStringLiteral("%2 Section %1 with *emphasis*\n\nParagraph %1 has **bold**, `code` and a "
                               "[link](https://example.com/%1).\n\n- item %1\n- [x] done\n\n> quoted %1\n\n"
                               "```js\nlet v%1 = %1;\n```\n\n")
                    .arg(i)
                    .arg(headings ? QStringLiteral("##") : QStringLiteral("A"));
    return text;
}

// Runs the event loop until the styling and the layout that wait for later
// turns are done (or a minute passed, which fails the test).
void finishSettling(BoundEditor& e) {
    QElapsedTimer timer;
    timer.start();
    while ((e.coordinator().isRestylingLater() || !e.view().markdownLayout().isFullyLaidOut()) &&
           timer.elapsed() < 60'000)
        QApplication::processEvents();
    ASSERT_FALSE(e.coordinator().isRestylingLater());
    ASSERT_TRUE(e.view().markdownLayout().isFullyLaidOut());
}

// Whether the window, once what was asked to be painted is painted, shows what
// a whole paint shows.
bool showsAsPaintedWhole(QWidget& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    return shown(window) == paintedWhole(window);
}

}  // namespace

// The slices that style and lay out the rest of a long text on later turns
// change the heights of lines above what shows: the scroll position follows
// them, so that the lines shown stay where they are on screen (within the
// pixel their place rounds to: the scroll position moves by whole pixels), and
// keys typed in between find their line where it was. What shows is painted
// as a whole paint would paint it, and not painted again unless it moved by a
// fraction of a pixel.
TEST(EditorScrollAnchoring, WhatShowsStaysWhileALongTextSettles) {
    enum class Looking { atTheCaret, elsewhere };
    const struct Case {
        const char* name;
        Looking looking;
        bool headings;
    } cases[] = {{"at the caret", Looking::atTheCaret, false},
                 {"scrolled away from the caret, heights in fractions of a pixel", Looking::elsewhere, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = longStyledText(c.headings);
        BoundEditor e(text);
        NativeTextView& view = e.view();
        ClampedScrollView& scroll = *e.widget->scrollView();
        const qsizetype caret = text.indexOf(QStringLiteral("Paragraph"), text.size() / 2) + 4;
        e.caret(caret);
        view.scrollRangeToVisible({caret, 0});
        ASSERT_TRUE(e.coordinator().isRestylingLater());
        // Where a character of the text shows in the scroll view's clip.
        const auto onScreen = [&](qsizetype at) {
            QTextCursor cursor(view.document());
            cursor.setPosition(int(at));
            return view.cursorRect(cursor).translated(view.viewport()->mapTo(scroll.viewport(), QPoint(0, 0))).top();
        };
        // The person looks at the caret, or has scrolled a screen above it themselves.
        if (c.looking == Looking::elsewhere) {
            QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 480), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll.viewport(), &wheel);
        }
        const qsizetype watched =
            c.looking == Looking::atTheCaret
                ? caret
                : view.cursorForPosition(view.viewport()->mapFrom(scroll.viewport(), QPoint(20, 60))).position();
        const int shownAt = onScreen(watched);
        ASSERT_TRUE(scroll.viewport()->rect().contains(QPoint(5, shownAt)));
        // Keys between the slices: each finds the caret's line where it was.
        for (int key = 0; key < 30 && e.coordinator().isRestylingLater(); ++key) {
            QApplication::processEvents();
            ASSERT_NEAR(onScreen(watched), shownAt, 1) << "before key " << key;
            ASSERT_TRUE(showsAsPaintedWhole(*e.widget)) << "before key " << key;
            if (c.looking == Looking::atTheCaret) {
                type(view, QStringLiteral("x"));
                ASSERT_NEAR(onScreen(view.selectedRange().location), shownAt, 1) << "after key " << key;
            }
        }
        // The rest settles without moving what shows.
        PaintedRegion region(*view.viewport());
        finishSettling(e);
        e.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        EXPECT_NEAR(onScreen(watched), shownAt, 1);
        if (!c.headings) {
            const QRect visible = view.visibleRect().toAlignedRect();
            EXPECT_LT((region.painted & visible).boundingRect().height(), visible.height() / 2);
        }
        EXPECT_TRUE(showsAsPaintedWhole(*e.widget));
    }
}

// The views keep their pixels when only their height changes: a window made
// wider, narrower, taller or shorter still shows what a whole paint shows.
TEST(EditorRepaint, AResizedWindowShowsWhatAWholePaintShows) {
    BoundEditor e(lines(200) + QStringLiteral("A paragraph long enough to wrap at the narrower widths tried "
                                              "here, with words and more words to fill its lines.\n"));
    e.view().scrollRangeToVisible({e.view().string().indexOf(QStringLiteral("Line 100 of")), 0});
    e.settle();
    for (const QSize size : {QSize(600, 600), QSize(900, 500), QSize(900, 700), QSize(500, 300), QSize(800, 600)}) {
        e.widget->resize(size);
        e.settle();
        EXPECT_TRUE(showsAsPaintedWhole(*e.widget)) << size.width() << "x" << size.height();
    }
}

// Lines added or taken away above what shows, by an edit that is not the
// person's (another writer's cursor on the document): what shows stays.
TEST(EditorScrollAnchoring, WhatShowsStaysWhenLinesAboveItComeOrGo) {
    BoundEditor e(lines(300));
    NativeTextView& view = e.view();
    ClampedScrollView& scroll = *e.widget->scrollView();
    const QString watched = QStringLiteral("Line 160 of");
    view.scrollRangeToVisible({view.string().indexOf(watched), 0});
    e.settle();
    const auto onScreen = [&](const QString& what) {
        QTextCursor cursor(view.document());
        cursor.setPosition(int(view.string().indexOf(what)));
        return view.cursorRect(cursor).translated(view.viewport()->mapTo(scroll.viewport(), QPoint(0, 0))).top();
    };
    const int shownAt = onScreen(watched);
    ASSERT_TRUE(scroll.viewport()->rect().contains(QPoint(5, shownAt)));
    const auto edit = [&](const QString& at, int removed, const QString& added) {
        QTextCursor cursor(view.document());
        cursor.setPosition(int(view.string().indexOf(at)));
        cursor.setPosition(cursor.position() + removed, QTextCursor::KeepAnchor);
        cursor.insertText(added);
    };
    const struct Step {
        const char* name;
        std::function<void()> edit;
    } steps[] = {
        {"lines added", [&] { edit(QStringLiteral("Line 40 of"), 0, QStringLiteral("New\n\n# Heading\n\nmore\n\n")); }},
        {"lines taken away", [&] { edit(QStringLiteral("Line 50 of"), QStringLiteral("Line 50 of a long document\n\n").size(), {}); }},
        {"a line made three", [&] { edit(QStringLiteral("Line 60 of"), 4, QStringLiteral("one\ntwo\nthree")); }},
    };
    for (const Step& step : steps) {
        step.edit();
        e.settle();
        EXPECT_NEAR(onScreen(watched), shownAt, 1) << step.name;
        EXPECT_TRUE(showsAsPaintedWhole(*e.widget)) << step.name;
    }
}
