// The marker bar on a live editor: when it shows, what it offers, the edits its
// controls make, where the caret goes, and where the bar stands.

#include "EditorTestSupport.h"

#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Views/MarkerBar.h"

#include <QAccessible>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;
using Size = MarkdownAttributes::Size;
using Alignment = MarkdownAttributes::Alignment;

namespace {

// The presenter belongs to the editor's view, so the reference is good only as long as the
// BoundEditor passed in.
MarkerBarPresenter& bar(BoundEditor& editor) { return editor.view().markerBar(); }

// Pairs the caret move with settle(), so the checks that follow read the bar as it stands once the
// move has been dealt with.
void caretAndSettle(BoundEditor& editor, qsizetype at) {
    editor.caret(at);
    editor.settle();
}

// Collects the tooltips of the selected controls in bar order. A test can so compare the whole
// selection at once, and a second size selected by mistake would show up as an extra entry.
QStringList selectedControls(const MarkerBarView& view) {
    QStringList out;
    for (const MarkerBarView::Control& c : view.controls()) {
        if (c.selected)
            out.append(c.tooltip);
    }
    return out;
}

// A divider is a control with an empty tooltip. It is written as "|" here, so the expected lists
// also pin down where the groups are split.
QStringList controlTips(const MarkerBarView& view) {
    QStringList out;
    for (const MarkerBarView::Control& c : view.controls())
        out.append(c.tooltip.isEmpty() ? QStringLiteral("|") : c.tooltip);
    return out;
}

}  // namespace

// "Text" and two line feeds take offsets 0 to 5, so the image starts at 6 and offset 8 lies inside
// its brackets, just before the "a".
TEST(MarkerBar, TheCaretInASmallImageShowsTheImageBarAndSmallGoesBackToNoSize) {
    BoundEditor editor(QStringLiteral("Text\n\n![a](x.png){.small}\n\nMore\n"));
    caretAndSettle(editor, 8);
    ASSERT_TRUE(bar(editor).isShown());
    EXPECT_FALSE(bar(editor).isHover());
    const MarkerBarView& view = *bar(editor).host();
    EXPECT_EQ(view.content(), (MarkerBarContent{MarkerBarContent::Mode::image, Size::small, std::nullopt}));
    EXPECT_EQ(controlTips(view), (QStringList{"Small", "Medium", "Large", "Full Width", "|", "Align Left",
                                              "Align Center", "Align Right"}));
    // The content holds no alignment, yet Align Left is selected: an element without an alignment
    // class counts as left aligned.
    EXPECT_EQ(selectedControls(view), (QStringList{"Small", "Align Left"}));
    EXPECT_EQ(view.parentWidget(), &editor.view());

    // Clicking the selected size takes it away again. The class was the only one, so the braces go
    // with it and no empty "{}" is left in the text.
    bar(editor).host()->click(*view.control(QStringLiteral("Small")));
    EXPECT_EQ(editor.view().string(), QStringLiteral("Text\n\n![a](x.png)\n\nMore\n"));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Change Size"));
    editor.settle();
    ASSERT_TRUE(bar(editor).isShown());
    // An image without a size has no size button selected, unlike a card, which falls back to
    // Medium.
    EXPECT_EQ(bar(editor).host()->content().size, std::nullopt);
    EXPECT_EQ(selectedControls(*bar(editor).host()), QStringList{"Align Left"});
}

TEST(MarkerBar, ACardSelectsMediumByDefaultAndASecondMediumChangesNothing) {
    BoundEditor editor(QStringLiteral("[site](https://example.com){.preview}\n"));
    caretAndSettle(editor, 2);
    ASSERT_TRUE(bar(editor).isShown());
    const MarkerBarView& view = *bar(editor).host();
    EXPECT_EQ(view.content().mode, MarkerBarContent::Mode::card);
    // A card has no Full Width, and a second divider sets off the control that turns it back into
    // a link.
    EXPECT_EQ(controlTips(view), (QStringList{"Small", "Medium", "Large", "|", "Align Left", "Align Center",
                                              "Align Right", "|", "Show as Link"}));
    EXPECT_EQ(selectedControls(view), (QStringList{"Medium", "Align Left"}));
    // Medium is selected here only as the default, with no class in the text. The click therefore
    // still edits: it writes ".medium" out.
    bar(editor).host()->click(*view.control(QStringLiteral("Medium")));
    EXPECT_EQ(editor.view().string(), QStringLiteral("[site](https://example.com){.preview .medium}\n"));
    editor.settle();
    // Now the class is in the text, so asking for the same size returns false. The action is
    // applied directly because a click on a selected size can mean "no size", as it does for the
    // image above.
    EXPECT_FALSE(editor.view().applyMarkerAction(MarkerAction::setSize(Size::medium), 2));
    EXPECT_EQ(editor.view().string(), QStringLiteral("[site](https://example.com){.preview .medium}\n"));
}

// A plain link has one control. Its click adds the preview class, and after settling the same
// caret finds a card, so the bar changes its mode without the caret being moved by the test.
TEST(MarkerBar, ALinkOffersThePreviewCardAndThenTheCardControls) {
    BoundEditor editor(QStringLiteral("[site](https://example.com)\n"));
    caretAndSettle(editor, 2);
    ASSERT_TRUE(bar(editor).isShown());
    EXPECT_EQ(controlTips(*bar(editor).host()), QStringList{"Show as Preview Card"});
    bar(editor).host()->click(*bar(editor).host()->control(QStringLiteral("Show as Preview Card")));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Show as Preview Card"));
    editor.settle();
    EXPECT_EQ(bar(editor).host()->content().mode, MarkerBarContent::Mode::card);
}

// Applies each action straight to the view, without the bar, and checks the answer against the
// text. An action that would leave the text as it is must return false and add no undo step.
TEST(MarkerBar, ActionsAnswerWhetherTheyEdited) {
    struct Case {
        QString text;
        MarkerAction action;
        QString after;  // empty: no edit
        QString undoName;
    };
    // Two rows do more than swap a class. Turning the preview off also drops ".large", since a
    // plain link has no size, and turning it on for a bare address first wraps it as a link whose
    // text is the address itself.
    const QList<Case> cases{
        {"![a](x.png)", MarkerAction::setAlignment(std::nullopt), "", ""},
        {"![a](x.png){.center}", MarkerAction::setAlignment(std::nullopt), "![a](x.png)", "Change Alignment"},
        {"![a](x.png){.small}", MarkerAction::setSize(Size::small), "", ""},
        {"![a](x.png){.small}", MarkerAction::setSize(Size::full), "![a](x.png){.full}", "Change Size"},
        {"[t](https://e.com)", MarkerAction::setPreview(false), "", ""},
        {"[t](https://e.com){.preview .large}", MarkerAction::setPreview(false), "[t](https://e.com)", "Show as Link"},
        {"see https://e.com", MarkerAction::setPreview(false), "", ""},
        {"see https://e.com", MarkerAction::setPreview(true), "see [https://e.com](https://e.com){.preview}",
         "Show as Preview Card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        BoundEditor editor(c.text);
        const qsizetype at = c.text.indexOf(u'[') >= 0 ? c.text.indexOf(u'[') + 1 : c.text.indexOf(u'h') + 1;
        const bool edited = editor.view().applyMarkerAction(c.action, at);
        EXPECT_EQ(edited, !c.after.isEmpty());
        if (c.after.isEmpty()) {
            EXPECT_EQ(editor.view().string(), c.text);
            // An edit that replaced text by the same text would pass the check above but leave
            // something to undo.
            EXPECT_FALSE(editor.view().canUndo());
        } else {
            EXPECT_EQ(editor.view().undoActionName(), c.undoName);
            EXPECT_EQ(editor.view().string(), c.after);
        }
    }
}

// The image spans 3 to 14. A caret at 16 lies behind the insertion and moves by 9 to 25, while
// carets at 1 and 5 lie before it and stay. At 14, right where the braces go in, the caret stays
// in front of them.
TEST(MarkerBar, TheCaretFollowsTheEditAfterTheElementStaysBeforeAndIsClampedInside) {
    const QString text = QStringLiteral("ab ![a](x.png) cd");
    struct Case {
        qsizetype caret;
        qsizetype expected;
    };
    // "{.center}" adds 9 characters after the image (14 → 23).
    const QList<Case> cases{{16, 25}, {1, 1}, {5, 5}, {14, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        BoundEditor editor(text);
        editor.caret(c.caret);
        // Offset 4 names the image to edit and has nothing to do with the caret, which is why a
        // caret outside the image can be tested too.
        ASSERT_TRUE(editor.view().applyMarkerAction(MarkerAction::setAlignment(Alignment::center), 4));
        EXPECT_EQ(editor.view().string(), QStringLiteral("ab ![a](x.png){.center} cd"));
        EXPECT_EQ(editor.view().selectedRange(), (TextRange{c.expected, 0}));
    }
}

TEST(MarkerBar, TypingHidesTheBarUntilTheCaretMovesAgain) {
    BoundEditor editor(QStringLiteral("![a](x.png)\n"));
    caretAndSettle(editor, 5);
    ASSERT_TRUE(bar(editor).isShown());
    QTest::keyClicks(&editor.view(), QStringLiteral("y"));
    // Checked before settle(): the key press itself hides the bar, and the check after settling
    // shows that the caret move caused by typing does not bring it back.
    EXPECT_FALSE(bar(editor).isShown());
    editor.settle();
    EXPECT_FALSE(bar(editor).isShown());
    // The caret goes from 6 back to 5, still inside the image, so a move alone is enough to show
    // the bar again.
    QTest::keyClick(&editor.view(), Qt::Key_Left);
    editor.settle();
    EXPECT_TRUE(bar(editor).isShown());
    // A selection hides it.
    editor.view().setSelectedRange({4, 2});
    editor.settle();
    EXPECT_FALSE(bar(editor).isShown());
}

TEST(MarkerBar, NoCaretBarWithoutFocusOrInAReadOnlyEditor) {
    BoundEditor unfocused(QStringLiteral("![a](x.png)\n"));
    // Focus is moved away before the caret is set, so the caret lands inside the image while the
    // text view is without focus.
    unfocused.view().clearFocus();
    unfocused.widget->setFocus();
    caretAndSettle(unfocused, 5);
    EXPECT_FALSE(bar(unfocused).isShown());

    MarkdownEditorParams params;
    params.isEditable = false;
    BoundEditor readOnly(QStringLiteral("![a](x.png) [t](https://e.com)\n"), params);
    caretAndSettle(readOnly, 5);
    EXPECT_FALSE(bar(readOnly).isShown());
    // Read-only is enforced on the action as well as on the bar, so a caller that goes past the
    // bar cannot edit either.
    EXPECT_FALSE(readOnly.view().applyMarkerAction(MarkerAction::setSize(Size::small), 5));
    readOnly.view().linkHover(QPointF(30, 10));
    EXPECT_FALSE(bar(readOnly).isShown());
}

TEST(MarkerBar, HoverShowsPlainLinksOnlyAndNeverReplacesTheCaretBar) {
    BoundEditor editor(QStringLiteral("[one](https://a.com) and [two](https://b.com){.preview}\n\n![i](x.png)\n"));
    const QString text = editor.view().string();
    // Finds the target the way a hover would hand it over. Offset 27 falls in "two", the card that
    // starts at 25, and offset 2 falls in "one", the plain link.
    const auto targetAt = [&](qsizetype at) {
        return MarkdownAttributeEditing::target(at, text, {MarkdownAttributeTarget::Kind::link,
                                                           MarkdownAttributeTarget::Kind::image});
    };
    editor.caret(0);
    editor.view().clearFocus();  // no caret bar
    editor.settle();
    bar(editor).setHoverTarget(targetAt(27));  // the card: not on hover
    EXPECT_FALSE(bar(editor).isShown());
    bar(editor).setHoverTarget(targetAt(2));
    ASSERT_TRUE(bar(editor).isShown());
    EXPECT_TRUE(bar(editor).isHover());

    // The hover bar hides 0.6 s after the last move without a link, unless the pointer rests on it.
    QPoint pointer = bar(editor).host()->mapToGlobal(QPoint(2, 2));
    // The lambda holds the variable by reference, so each later assignment to it moves the pointer
    // the bar sees.
    bar(editor).pointerLocation = [&pointer] { return pointer; };
    // Losing the link starts the timer but leaves the bar up, which gives the pointer time to
    // travel from the link to the bar.
    bar(editor).setHoverTarget(std::nullopt);
    EXPECT_TRUE(bar(editor).hoverHideTimer().isActive());
    EXPECT_EQ(bar(editor).hoverHideTimer().interval(), 600);
    // Runs the hide check by hand instead of waiting out the 600 ms.
    bar(editor).hideIfPointerOutside();
    EXPECT_TRUE(bar(editor).isShown());
    pointer = bar(editor).host()->mapToGlobal(QPoint(-3, -3));  // within the 4-point margin
    bar(editor).hideIfPointerOutside();
    EXPECT_TRUE(bar(editor).isShown());
    pointer = bar(editor).host()->mapToGlobal(QPoint(-6, -6));
    bar(editor).hideIfPointerOutside();
    EXPECT_FALSE(bar(editor).isShown());

    // A caret bar stays when another link is hovered.
    editor.view().setFocus();
    caretAndSettle(editor, text.indexOf(QStringLiteral("![i]")) + 2);
    ASSERT_TRUE(bar(editor).isShown());
    // The target is remembered and compared, since a bar that merely stayed visible could still
    // have switched to the hovered link.
    const std::optional<MarkdownAttributeTarget> image = bar(editor).target();
    bar(editor).setHoverTarget(targetAt(2));
    EXPECT_EQ(bar(editor).target(), image);
    EXPECT_FALSE(bar(editor).isHover());
}

// Placement is a pure function of the target, the bar's size, the bounds and the visible part, so
// it is tested with plain numbers and no editor.
TEST(MarkerBar, ThePlacementGoesBesideAboveOrBelow) {
    using TargetRect = MarkerBarPresenter::TargetRect;
    const QRectF bounds(0, 0, 600, 1000);
    const QRectF visible(0, 100, 600, 500);
    const QSizeF size(150, 30);
    struct Case {
        TargetRect target;
        QPointF expected;
    };
    // Beside a block the gap is 10 and the bar is centred: x = 220 + 10, y = 300 + (100 - 30) / 2
    // = 335. Above, the gap is 6: 300 - 30 - 6 = 264. At the top that would give 74, over the
    // visible top of 100, so the bar goes to 130 + 6 = 136. A margin of 8 holds at both sides: 600
    // - 8 - 150 = 442.
    const QList<Case> cases{
        {{QRectF(20, 300, 200, 100), true}, {230, 335}},     // a block with room beside it
        {{QRectF(20, 300, 433, 100), true}, {20, 264}},      // too near the right edge: above
        {{QRectF(20, 300, 200, 20), false}, {20, 264}},      // inline: above
        {{QRectF(20, 110, 200, 20), false}, {20, 136}},      // near the visible top: below
        {{QRectF(3, 300, 50, 20), false}, {8, 264}},         // near the left edge
        {{QRectF(560, 300, 30, 20), false}, {442, 264}},     // clamped to the right limit
        {{QRectF(20.5, 300.5, 40, 20), false}, {21, 265}},   // halves round away from zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.rect.left());
        EXPECT_EQ(MarkerBarPresenter::placement(c.target, size, bounds, visible), c.expected);
    }
    // A bar of 700 does not fit in 600, and the right limit would be 600 - 8 - 700 = -108. The
    // left margin wins, so the start of the bar stays in sight.
    EXPECT_EQ(MarkerBarPresenter::placement({QRectF(20, 300, 10, 10), false}, QSizeF(700, 30), bounds, visible).x(), 8);
}

TEST(MarkerBar, MovingThePointerOverAPlainLinkOffersItsBar) {
    BoundEditor editor(QStringLiteral("Go to [the site](https://example.com) or [card](https://e.com){.preview} now\n"));
    editor.caret(0);
    editor.view().clearFocus();
    editor.settle();
    NativeTextView& view = editor.view();
    // Sends a real mouse move to the viewport at the middle of the laid-out range, so the way from
    // a point to a link is tested along with the bar.
    const auto moveOver = [&](TextRange range) {
        const QPointF at = view.layoutBridge()->boundingRect(range).center();
        QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    };
    // Puts the pointer far from the bar. Without this the hide check further down would depend on
    // where the real mouse happens to be.
    bar(editor).pointerLocation = [] { return QPoint(-1000, -1000); };
    moveOver({7, 8});  // "the site"
    ASSERT_TRUE(bar(editor).isShown());
    EXPECT_TRUE(bar(editor).isHover());
    EXPECT_EQ(bar(editor).host()->content().mode, MarkerBarContent::Mode::link);
    moveOver({0, 2});  // plain text: the hide check waits
    EXPECT_TRUE(bar(editor).isShown());
    EXPECT_TRUE(bar(editor).hoverHideTimer().isActive());
    bar(editor).hideIfPointerOutside();
    EXPECT_FALSE(bar(editor).isShown());
    const qsizetype card = view.string().indexOf(QStringLiteral("card"));
    moveOver({card, 4});  // a card shows no hover bar
    EXPECT_FALSE(bar(editor).isShown());
}

TEST(MarkerBar, AssistiveTechnologySeesLabelledButtons) {
    BoundEditor editor(QStringLiteral("![a](x.png){.small}\n"));
    caretAndSettle(editor, 5);
    ASSERT_TRUE(bar(editor).isShown());
    QAccessibleInterface* toolbar = QAccessible::queryAccessibleInterface(bar(editor).host());
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->role(), QAccessible::ToolBar);
    // Four sizes and three alignments. An assert, because the checks below index the children up
    // to 5.
    ASSERT_EQ(toolbar->childCount(), 7);  // the divider is no button
    QStringList names;
    for (int i = 0; i < toolbar->childCount(); ++i)
        names.append(toolbar->child(i)->text(QAccessible::Name));
    // The name is the button's short label and the description its tooltip, so "S" is explained as
    // "Small".
    EXPECT_EQ(names, (QStringList{"S", "M", "L", "Full Width", "Align Left", "Align Center", "Align Right"}));
    EXPECT_TRUE(toolbar->child(0)->state().checked);
    EXPECT_EQ(toolbar->child(0)->text(QAccessible::Description), QStringLiteral("Small"));
    EXPECT_EQ(toolbar->indexOfChild(toolbar->child(5)), 5);
    // Pressing through the interface is a click.
    toolbar->child(5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Child 5 is Align Center. The new class goes behind the size, which is kept.
    EXPECT_EQ(editor.view().string(), QStringLiteral("![a](x.png){.small .center}\n"));
}
