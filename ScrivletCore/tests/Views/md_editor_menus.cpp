// The context menu's marker items and Markdown submenus, and the Markdown edits
// behind them, on a live editor.

#include "EditorTestSupport.h"

#include "ScrivletCore/Views/EditorContextMenu.h"
#include "ScrivletCore/Views/MarkdownMenuEdits.h"
#include "ScrivletCore/Views/MenuSymbols.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;

namespace {

// Builds editor context menus on a live editor and checks both what they offer and what choosing
// an item does to the Markdown source. A test wraps a text in an editor, makes a platform-like
// proposed menu and asks for the finished menu at a character index. It then finds an item by
// English title, triggers it and reads back text, selection and undo name. The menu depends on the
// text, the index and whether the editor can be edited, so a test builds a new one after an edit.
// The later tests reach the same edits through the menu or call them directly.
QString title(const QAction* action) { return action->property(EditorContextMenu::englishTitleProperty).toString(); }

// Flattens one menu level into a list that can be compared whole. A separator becomes "-", an item
// with an English title gives that, and one without, such as Cut, gives its own text. Submenus are
// not entered; callers pass them in separately.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions())
        out.append(action->isSeparator() ? QStringLiteral("-") : title(action).isEmpty() ? action->text() : title(action));
    return out;
}

// A platform-like proposed menu: clipboard items and a Font submenu.
struct ProposedMenu {
    QMenu menu;
    // With the Font submenu the entries are Cut, Copy, Font, a separator and Select All; without
    // it, the same four others remain.
    ProposedMenu(bool withFont) {
        menu.addAction(QStringLiteral("Cut"));
        menu.addAction(QStringLiteral("Copy"));
        if (withFont) {
            QMenu* font = menu.addMenu(QStringLiteral("Font"));
            font->addAction(QStringLiteral("Show Fonts"))->setProperty("markdownAction", "orderFrontFontPanel:");
        }
        menu.addSeparator();
        menu.addAction(QStringLiteral("Select All"));
    }
};

// The index is a character offset in the source, not a point on screen. The withoutFont flag goes
// straight through to the builder and matters when the proposed menu has no Font submenu. The
// caller owns the result and must keep it as long as it uses the actions.
std::unique_ptr<QMenu> menuAt(BoundEditor& editor, QMenu& proposed, qsizetype index, bool withoutFont = false) {
    return EditorContextMenu::build(editor.coordinator(), editor.view(), proposed, index, withoutFont);
}

// Collects every checked title, not just the first, so comparing with a one-item list also proves
// that nothing else is checked.
QStringList checked(const QMenu& submenu) {
    QStringList out;
    for (const QAction* action : submenu.actions()) {
        if (action->isChecked())
            out.append(title(action));
    }
    return out;
}

}  // namespace

TEST(EditorContextMenu, AnImageWithoutClassesOffersSizeAndAlignCheckedAtOriginalAndLeft) {
    BoundEditor editor(QStringLiteral("See ![a](x.png) here\n"));
    ProposedMenu proposed(true);
    // Index 6 is the "a" of the alt text: "See " takes 0 to 3, then "!" is 4 and "[" is 5.
    const auto menu = menuAt(editor, proposed.menu, 6);
    // The two separators in a row are right: one closes the group that took the Font item's place,
    // the other is the proposed menu's own before Select All.
    EXPECT_EQ(titles(*menu), (QStringList{"Image Size", "Align", "-", "Cut", "Copy", "Format", "Heading", "Lists", "-",
                                          "-", "Select All"}));
    const QList<QAction*> items = menu->actions();
    // Has to stop the test on failure, since the lines below dereference both submenus.
    ASSERT_TRUE(items[0]->menu() && items[1]->menu());
    EXPECT_EQ(titles(*items[0]->menu()),
              (QStringList{"Original", "Icon", "Small", "Medium", "Large", "Full Width"}));
    EXPECT_EQ(checked(*items[0]->menu()), QStringList{"Original"});
    EXPECT_EQ(titles(*items[1]->menu()), (QStringList{"Left", "Center", "Right"}));
    EXPECT_EQ(checked(*items[1]->menu()), QStringList{"Left"});
    // Reads the submenu's own displayed title, which titles() would pass over in favour of the
    // English title property.
    EXPECT_EQ(items[1]->menu()->title(), QStringLiteral("Align"));
    // Items carry their symbol (drawn by us) where the table names one.
    EXPECT_FALSE(items[0]->icon().isNull());
}

TEST(EditorContextMenu, ElementsGiveTheirOwnItems) {
    struct Case {
        QString text;
        qsizetype index;
        QStringList top;
        QString sizeMenu;
        QStringList sizeChecked;
    };
    // Each top list includes the separator that closes the marker items. A card without a size
    // class is checked at Medium, while a plain image is at Original. Index 6 in the bare address
    // case lies inside "https", so an address without brackets counts as a link too. Plain text
    // expects no items at all, not even a separator.
    const QList<Case> cases{
        {QStringLiteral("[t](https://e.com){.preview}\n"), 1, {"Card Size", "Align", "Show as Link", "-"}, "Card Size",
         {"Medium"}},
        {QStringLiteral("[t](https://e.com){.preview .large}\n"), 1, {"Card Size", "Align", "Show as Link", "-"},
         "Card Size", {"Large"}},
        {QStringLiteral("![a](x.png){.small .right}\n"), 3, {"Image Size", "Align", "-"}, "Image Size", {"Small"}},
        {QStringLiteral("[t](https://e.com)\n"), 1, {"Show as Preview Card", "-"}, {}, {}},
        {QStringLiteral("go https://e.com now\n"), 6, {"Show as Preview Card", "-"}, {}, {}},
        {QStringLiteral("plain text\n"), 2, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        BoundEditor editor(c.text);
        // No Font submenu here, so the Markdown submenus stay out and the tail can be compared
        // with the proposed menu as it is.
        ProposedMenu proposed(false);
        const auto menu = menuAt(editor, proposed.menu, c.index);
        // Splits the list at the expected length: the first part must be the marker items, and the
        // rest must be the proposed menu unchanged. An extra marker item would therefore show up
        // as a mismatch in the second part.
        EXPECT_EQ(titles(*menu).mid(0, c.top.size()), c.top);
        EXPECT_EQ(titles(*menu).mid(c.top.size()), titles(proposed.menu));
        if (!c.sizeMenu.isEmpty()) {
            EXPECT_EQ(checked(*EditorContextMenu::find(*menu, c.sizeMenu)->menu()), c.sizeChecked);
        }
    }
}

TEST(EditorContextMenu, AReadOnlyEditorGetsNoMarkerItems) {
    MarkdownEditorParams params;
    params.isEditable = false;
    BoundEditor editor(QStringLiteral("![a](x.png)\n"), params);
    ProposedMenu proposed(false);
    // The next test finds marker items for this same text and index in an editable editor, so
    // isEditable alone makes the difference.
    EXPECT_EQ(titles(*menuAt(editor, proposed.menu, 3)), titles(proposed.menu));
}

TEST(EditorContextMenu, ChoosingAMarkerItemIsOneNamedUndoStep) {
    BoundEditor editor(QStringLiteral("![a](x.png)\n"));
    ProposedMenu proposed(false);
    auto menu = menuAt(editor, proposed.menu, 3);
    EditorContextMenu::find(*menu, QStringLiteral("Small"))->trigger();
    EXPECT_EQ(editor.view().string(), QStringLiteral("![a](x.png){.small}\n"));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Change Size"));
    // Built again because the source now carries {.small}. The second choice must join that block,
    // giving {.small .center}, and not open another one or drop the size.
    menu = menuAt(editor, proposed.menu, 3);
    EditorContextMenu::find(*menu, QStringLiteral("Center"))->trigger();
    EXPECT_EQ(editor.view().string(), QStringLiteral("![a](x.png){.small .center}\n"));
    EXPECT_EQ(editor.view().undoActionName(), QStringLiteral("Change Alignment"));
    // One undo for each choice takes the text back to its start, so neither edit was split into
    // several steps.
    editor.view().undo();
    editor.view().undo();
    EXPECT_EQ(editor.view().string(), QStringLiteral("![a](x.png)\n"));

    BoundEditor link(QStringLiteral("[t](https://e.com)\n"));
    auto linkMenu = menuAt(link, proposed.menu, 1);
    EditorContextMenu::find(*linkMenu, QStringLiteral("Show as Preview Card"))->trigger();
    EXPECT_EQ(link.view().string(), QStringLiteral("[t](https://e.com){.preview}\n"));
    EXPECT_EQ(link.view().undoActionName(), QStringLiteral("Show as Preview Card"));
    // Show as Link is offered only once the link carries .preview, so this menu has to come from
    // the edited text. Choosing it removes the whole attribute block, leaving no empty braces.
    linkMenu = menuAt(link, proposed.menu, 1);
    EditorContextMenu::find(*linkMenu, QStringLiteral("Show as Link"))->trigger();
    EXPECT_EQ(link.view().string(), QStringLiteral("[t](https://e.com)\n"));
    EXPECT_EQ(link.view().undoActionName(), QStringLiteral("Show as Link"));
}

TEST(EditorContextMenu, TheMarkdownSubmenusTakeTheFontItemsPlaceOrFollowTheViewsOwnMenu) {
    BoundEditor editor(QStringLiteral("plain\n"));
    ProposedMenu withFont(true);
    EXPECT_EQ(titles(*menuAt(editor, withFont.menu, 1)),
              (QStringList{"Cut", "Copy", "Format", "Heading", "Lists", "-", "-", "Select All"}));
    ProposedMenu withoutFont(false);
    // With neither a Font submenu nor the flag, the proposed menu comes back with nothing added.
    EXPECT_EQ(titles(*menuAt(editor, withoutFont.menu, 1)), titles(withoutFont.menu));
    // With the flag set, the three submenus go at the end behind a separator of their own, as
    // there is no Font item to replace.
    EXPECT_EQ(titles(*menuAt(editor, withoutFont.menu, 1, true)),
              (QStringList{"Cut", "Copy", "-", "Select All", "-", "Format", "Heading", "Lists"}));
    const auto menu = menuAt(editor, withFont.menu, 1);
    EXPECT_EQ(titles(*EditorContextMenu::find(*menu, QStringLiteral("Heading"))->menu()),
              (QStringList{"H1", "H2", "H3"}));
    EXPECT_EQ(titles(*EditorContextMenu::find(*menu, QStringLiteral("Lists"))->menu()),
              (QStringList{"Bullet", "Numbered"}));
}

TEST(EditorContextMenu, MenuSymbolsFollowTheTitleTable) {
    EXPECT_EQ(MenuSymbols::forTitle(QStringLiteral("Format")), QStringLiteral("textformat"));
    EXPECT_EQ(MenuSymbols::forTitle(QStringLiteral("Edit as Markdown")),
              QStringLiteral("chevron.left.forwardslash.chevron.right"));
    EXPECT_EQ(MenuSymbols::forTitle(QStringLiteral("H2")), QStringLiteral("textformat.size"));
    // H followed by a letter and H followed by two digits both have no symbol, so a title that
    // merely starts with H is not taken for a heading.
    EXPECT_EQ(MenuSymbols::forTitle(QStringLiteral("Hx")), std::nullopt);
    EXPECT_EQ(MenuSymbols::forTitle(QStringLiteral("H12")), std::nullopt);
    EXPECT_EQ(MenuSymbols::forTitle(QStringLiteral("Paste")), std::nullopt);
    for (const char* name : {"Format", "Bold", "Italic", "Heading", "Lists", "Bullet", "Numbered", "Image Size",
                             "Card Size", "Align", "Left", "Center", "Right", "Original", "Icon", "Icon Only",
                             "Small", "Medium", "Large", "Full Width", "Show as Link", "Show as Preview Card",
                             "Insert Row Above", "Insert Row Below", "Insert Column Left", "Insert Column Right",
                             "Delete Row", "Delete Column", "Move Row Up", "Move Row Down", "Move Column Left",
                             "Move Column Right", "Align Left", "Align Center", "Align Right", "Fit Width to Content",
                             "Fit All Columns to Content", "Edit as Markdown"}) {
        const std::optional<QString> symbol = MenuSymbols::forTitle(QString::fromUtf8(name));
        // Stops here when the title has no symbol, because the next line dereferences it.
        ASSERT_TRUE(symbol) << name;
        // A name in the table is not enough: the symbol must also have a glyph to draw, or the
        // item would show no icon.
        EXPECT_TRUE(MenuSymbols::hasGlyph(*symbol)) << symbol->toStdString();
    }
}

// --- The Markdown edits ---

namespace {

// Ranges are a location and a length, so {5, 0} is a caret and {4, 4} a selection of four
// characters. The selection afterwards is counted in the new text.
struct EditCase {
    QString text;
    TextRange selection;
    QString item;  // English title
    QString after;
    TextRange selectionAfter;
};

// The item named `name` of the menu at the selection (kept alive by the holders).
QAction* markdownItem(BoundEditor& editor, const QString& name, std::unique_ptr<ProposedMenu>& proposed,
                      std::unique_ptr<QMenu>& holder) {
    // The Font submenu is needed here, since the Markdown submenus take its place.
    proposed = std::make_unique<ProposedMenu>(true);
    holder = menuAt(editor, proposed->menu, editor.view().selectedRange().location);
    // The search goes into submenus as well: Bold or H2 is not an item of the top level.
    return EditorContextMenu::find(*holder, name);
}

}  // namespace

TEST(MarkdownMenuEdits, EachItemRewritesTheSourceAndSelectsTheFormattedText) {
    // Bold takes two asterisks off "***x***" and Italic one, so the other emphasis survives. A
    // caret in "ab" gets an empty pair with the caret between the markers: "a****b" at 3. Selected
    // white space and line ends stay outside the markers, so {0, 7} in "  word " marks only
    // "word", now at 4. Headings replace an existing level, while list markers go in front of the
    // line as it stands, spaces included: "  two" becomes "1.   two".
    const QList<EditCase> cases{
        {"a **bold** b", {5, 0}, "Bold", "a bold b", {2, 4}},
        {"a **bold** b", {4, 4}, "Bold", "a bold b", {2, 4}},
        {"a ***x*** b", {4, 0}, "Bold", "a *x* b", {3, 1}},
        {"a ***x*** b", {4, 0}, "Italic", "a **x** b", {4, 1}},
        {"a *x* b", {3, 0}, "Italic", "a x b", {2, 1}},
        {"ab", {1, 0}, "Bold", "a****b", {3, 0}},
        {"ab", {1, 0}, "Italic", "a**b", {2, 0}},
        {"  word ", {0, 7}, "Bold", "  **word** ", {4, 4}},
        {"x\n  word\n", {2, 7}, "Italic", "x\n  *word*\n", {5, 4}},
        {"### x\n", {4, 0}, "H2", "## x\n", {3, 1}},
        {"plain\nnext", {1, 0}, "H1", "# plain\nnext", {2, 5}},
        {"last", {1, 0}, "H3", "### last", {4, 4}},
        {"  two\n", {1, 0}, "Numbered", "1.   two\n", {3, 5}},
        {"2. item\n", {1, 0}, "Bullet", "- 2. item\n", {2, 7}},
        {"- item\n", {1, 0}, "Numbered", "- item\n", {1, 0}},  // disabled there
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE((c.text + QStringLiteral(" / ") + c.item).toStdString());
        BoundEditor editor(c.text);
        // The selection must be set first, because the menu is built at its location and the edit
        // works on it.
        editor.view().setSelectedRange(c.selection);
        std::unique_ptr<ProposedMenu> proposed;
        std::unique_ptr<QMenu> menu;
        QAction* action = markdownItem(editor, c.item, proposed, menu);
        ASSERT_TRUE(action);
        // Triggering a disabled action does nothing in Qt, which is how the last case keeps its
        // text and selection.
        action->trigger();
        EXPECT_EQ(editor.view().string(), c.after);
        EXPECT_EQ(editor.view().selectedRange(), c.selectionAfter);
        editor.settle();
        EXPECT_EQ(editor.bound, c.after);  // the binding follows one turn later
        // The disabled case made no edit, so it has no step to undo. For the others a single undo
        // must restore the whole source.
        if (c.after != c.text) {
            editor.view().undo();
            EXPECT_EQ(editor.view().string(), c.text);
        }
    }
}

TEST(MarkdownMenuEdits, ValidationChecksEmphasisAndDisablesWhatIsThereAlready) {
    struct Case {
        QString text;
        qsizetype caret;
        QString item;
        bool enabled;
        bool checked;
    };
    // The caret at 1 sits before the markers, so Bold is unchecked there, and "*x*" does not count
    // as bold while "***x***" counts as italic. Indentation does not hide a heading or a bullet. A
    // bullet line disables both list items; of the numbered lines, "1. " disables Numbered and "2.
    // " does not.
    const QList<Case> cases{
        {"a **bold** b", 5, "Bold", true, true},     {"a **bold** b", 1, "Bold", true, false},
        {"a ***x*** b", 4, "Italic", true, true},    {"a *x* b", 3, "Bold", true, false},
        {"## x", 3, "H2", false, false},             {"### x", 3, "H2", true, false},
        {"  ## x", 3, "H2", false, false},           {"## x", 3, "H1", true, false},
        {"- a", 2, "Bullet", false, false},          {"* a", 2, "Numbered", false, false},
        {"+ a", 2, "Bullet", false, false},          {"\t\u2022 a", 2, "Bullet", false, false},
        {"1. a", 2, "Numbered", false, false},       {"2. a", 2, "Numbered", true, false},
        {"2. a", 2, "Bullet", true, false},          {"plain", 2, "Bullet", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text + QStringLiteral(" / ") + c.item).toStdString());
        BoundEditor editor(c.text);
        editor.caret(c.caret);
        std::unique_ptr<ProposedMenu> proposed;
        std::unique_ptr<QMenu> menu;
        QAction* action = markdownItem(editor, c.item, proposed, menu);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->isEnabled(), c.enabled);
        // Only emphasis is ever checked. A heading or list that is already there shows as disabled
        // instead, without a check mark.
        EXPECT_EQ(action->isChecked(), c.checked);
    }
}

TEST(MarkdownMenuEdits, NothingChangesInAReadOnlyEditorOrForLevelsMarkdownLacks) {
    MarkdownEditorParams params;
    params.isEditable = false;
    BoundEditor readOnly(QStringLiteral("a **b** c"), params);
    readOnly.caret(4);
    // Calls the edits directly rather than through a menu, so the read-only rule has to hold in
    // the edits themselves. The caret at 4 is on the bold "b", where an editable text would lose
    // its markers.
    MarkdownMenuEdits::toggleEmphasis(readOnly.coordinator(), MarkdownMenuEdits::Emphasis::bold);
    MarkdownMenuEdits::setHeading(readOnly.coordinator(), 2);
    EXPECT_EQ(readOnly.view().string(), QStringLiteral("a **b** c"));

    BoundEditor editor(QStringLiteral("x   y"));
    // Markdown has heading levels 1 to 6, so these lie just outside the range at both ends, plus a
    // negative one.
    for (const int level : {0, -1, 7})
        MarkdownMenuEdits::setHeading(editor.coordinator(), level);
    // The range covers exactly the three spaces. Unlike a bare caret, which gets an empty pair of
    // markers, a selection with no text in it is left alone.
    editor.view().setSelectedRange({1, 3});  // white space only
    MarkdownMenuEdits::toggleEmphasis(editor.coordinator(), MarkdownMenuEdits::Emphasis::italic);
    EXPECT_EQ(editor.view().string(), QStringLiteral("x   y"));
    // Unchanged text alone would not show this: the refused calls must not leave an empty undo
    // step behind either.
    EXPECT_FALSE(editor.view().canUndo());
}
