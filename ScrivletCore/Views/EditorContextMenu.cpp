/*
 * Builds the editor's context menu and runs what is chosen from it. The new menu starts with items
 * for the image or link at the given index, then takes over the proposed actions, with the Format,
 * Heading and Lists submenus standing where the font entry was. Items made here carry their
 * English title and, where they do something, a command name as properties, with a heading level
 * or a marker payload as data. Enabling, running and finding items read those back, so the
 * translated text on screen decides nothing. The state of an item is worked out once, while the
 * menu is built, from the text and selection of that moment.
 */
#include "ScrivletCore/Views/EditorContextMenu.h"

#include "ScrivletCore/Views/MarkdownMenuEdits.h"
#include "ScrivletCore/Views/MenuSymbols.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include <QCoreApplication>

namespace scrivlet {

namespace EditorContextMenu {

namespace {

using Kind = MarkdownAttributeTarget::Kind;
using Size = MarkdownAttributes::Size;
using Alignment = MarkdownAttributes::Alignment;

// Heading levels are shown as they stand; every other title is translated.
QString shown(const QString& englishTitle) {
    // "H2" passes as it is; "Heading" is too long for this test and goes to the translator.
    if (englishTitle.size() == 2 && englishTitle[0] == u'H' && englishTitle[1].isDigit())
        return englishTitle;
    // Without an installed translation Qt gives the source text back, so the English title is then
    // what shows.
    return QCoreApplication::translate("MarkdownEditor", englishTitle.toUtf8().constData());
}

QAction* item(const QString& englishTitle, QObject* parent, const QColor& ink) {
    QString text = shown(englishTitle);
    // Qt takes a single ampersand in a menu title as the mark of a shortcut letter; doubled, it
    // shows as one ampersand.
    auto* action = new QAction(text.replace(u'&', QStringLiteral("&&")), parent);
    // Keeps the title as it was before translation and doubling: lookups compare this one,
    // whatever the language.
    action->setProperty(englishTitleProperty, englishTitle);
    if (const std::optional<QString> symbol = MenuSymbols::forTitle(englishTitle))
        action->setIcon(MenuSymbols::icon(*symbol, ink));
    return action;
}

QMenu* submenu(const QString& englishTitle, QWidget* parent, const QColor& ink) {
    // The parent only owns the submenu; it shows nowhere until its menuAction() is put into a
    // menu.
    auto* menu = new QMenu(shown(englishTitle).replace(u'&', QStringLiteral("&&")), parent);
    menu->menuAction()->setProperty(englishTitleProperty, englishTitle);
    if (const std::optional<QString> symbol = MenuSymbols::forTitle(englishTitle))
        menu->setIcon(MenuSymbols::icon(*symbol, ink));
    return menu;
}

QColor inkOf(const QWidget& widget) { return widget.palette().color(QPalette::Text); }

void connectTo(QAction* action, NativeTextViewCoordinator& coordinator) {
    // The coordinator is also the connection's context object, so the connection ends with it. The
    // bare action pointer is fine to capture because the action is the sender and exists while its
    // signal runs.
    QPointer<NativeTextViewCoordinator> target(&coordinator);
    QObject::connect(action, &QAction::triggered, &coordinator, [action, target] {
        if (target)
            perform(*action, *target);
    });
}

QAction* markerItem(const QString& title, MarkerMenuPayload payload, bool checked, QObject* parent, const QColor& ink,
                    NativeTextViewCoordinator& coordinator) {
    QAction* action = item(title, parent, ink);
    action->setProperty(actionProperty, chooseMarker);
    // perform() compares the stored type with exactly this shared pointer to a const payload.
    // Change the type in both places, or the item will do nothing when chosen.
    action->setData(QVariant::fromValue(std::make_shared<const MarkerMenuPayload>(payload)));
    action->setCheckable(true);
    action->setChecked(checked);
    connectTo(action, coordinator);
    return action;
}

// The order in here matters: validate() reads the command and the tag, so both are set before it
// is asked.
QAction* markdownItem(const QString& title, const QString& command, int tag, QMenu* menu,
                      NativeTextViewCoordinator& coordinator) {
    QAction* action = item(title, menu, inkOf(*menu));
    action->setProperty(actionProperty, command);
    // A tag of 0 means none and leaves the data unset; only the heading items pass one, their
    // level from 1 to 3.
    if (tag)
        action->setData(tag);
    if (command == bold || command == italic)
        action->setCheckable(true);
    // For bold and italic this also sets the check mark, as a side effect of validate(), which
    // then answers true.
    action->setEnabled(validate(*action, coordinator));
    connectTo(action, coordinator);
    menu->addAction(action);
    return action;
}

QAction* separator(QObject* parent) {
    auto* action = new QAction(parent);
    action->setSeparator(true);
    return action;
}

// Knows the font entry by its English title, by an untranslated text, or by a submenu holding the
// font panel's command. It looks one level down and no further.
bool isFontItem(const QAction* action) {
    if (action->property(englishTitleProperty).toString() == u"Font" || action->text() == u"Font")
        return true;
    if (const QMenu* menu = action->menu()) {
        for (const QAction* inner : menu->actions()) {
            if (inner->property(actionProperty).toString() == u"orderFrontFontPanel:")
                return true;
        }
    }
    return false;
}

}  // namespace

// Empty for a read-only view or when no image, link or bare URL is found at the index. Otherwise
// the list ends with a separator, so the caller can put its own entries straight after it.
QList<QAction*> markerItems(NativeTextViewCoordinator& coordinator, NativeTextView& view, qsizetype index,
                            QObject* parent) {
    if (view.isReadOnly())
        return {};
    const std::optional<MarkdownAttributeTarget> target =
        MarkdownAttributeEditing::target(index, view.string(), {Kind::image, Kind::link, Kind::bareURL});
    if (!target)
        return {};
    // The start of the marker's range, not the index asked about: the payload takes this place to
    // the view when the item is chosen.
    const qsizetype at = target->range.location;
    const std::optional<Size> size = statedSize(target->attributes);
    const std::optional<Alignment> alignment = statedAlignment(target->attributes);
    const QColor ink = inkOf(view);
    auto* host = qobject_cast<QWidget*>(parent);
    QList<QAction*> items;

    const auto alignMenu = [&] {
        QMenu* menu = submenu(QStringLiteral("Align"), host, ink);
        const auto add = [&](const QString& title, std::optional<Alignment> value, bool checked) {
            menu->addAction(markerItem(title, {MarkerAction::setAlignment(value), at, target->kind}, checked, menu, ink,
                                       coordinator));
        };
        // Left carries no value instead of Alignment::left, and is ticked both when the marker
        // states no alignment and when it states left.
        add(QStringLiteral("Left"), std::nullopt, !alignment || alignment == Alignment::left);
        add(QStringLiteral("Center"), Alignment::center, alignment == Alignment::center);
        add(QStringLiteral("Right"), Alignment::right, alignment == Alignment::right);
        return menu->menuAction();
    };
    const auto sizeMenu = [&](const QString& title, Kind kind, const QList<std::pair<QString, std::optional<Size>>>& rows,
                              bool mediumWhenNone) {
        QMenu* menu = submenu(title, host, ink);
        for (const auto& [name, value] : rows) {
            // Two empty optionals are equal, so an image without a stated size ticks Original. The
            // card rows have no empty value, so there mediumWhenNone ticks Medium instead.
            const bool checked = size == value || (mediumWhenNone && !size && value == Size::medium);
            menu->addAction(markerItem(name, {MarkerAction::setSize(value), at, kind}, checked, menu, ink, coordinator));
        }
        return menu->menuAction();
    };

    if (target->kind == Kind::image) {
        items.append(sizeMenu(QStringLiteral("Image Size"), Kind::image,
                              {{QStringLiteral("Original"), std::nullopt},
                               {QStringLiteral("Icon"), Size::icon},
                               {QStringLiteral("Small"), Size::small},
                               {QStringLiteral("Medium"), Size::medium},
                               {QStringLiteral("Large"), Size::large},
                               {QStringLiteral("Full Width"), Size::full}},
                              false));
        items.append(alignMenu());
    } else if (target->kind == Kind::link && target->attributes.wantsPreview()) {
        items.append(sizeMenu(QStringLiteral("Card Size"), Kind::link,
                              {{QStringLiteral("Icon Only"), Size::icon},
                               {QStringLiteral("Small"), Size::small},
                               {QStringLiteral("Medium"), Size::medium},
                               {QStringLiteral("Large"), Size::large}},
                              true));
        items.append(alignMenu());
        QAction* link = markerItem(QStringLiteral("Show as Link"), {MarkerAction::setPreview(false), at, Kind::link},
                                   false, parent, ink, coordinator);
        // markerItem() makes its items checkable; this one is a plain command with no state to
        // show.
        link->setCheckable(false);
        items.append(link);
    } else {
        // Links not shown as cards and bare URLs both end up here, so the payload takes the
        // target's own kind.
        QAction* card = markerItem(QStringLiteral("Show as Preview Card"),
                                   {MarkerAction::setPreview(true), at, target->kind}, false, parent, ink, coordinator);
        card->setCheckable(false);
        items.append(card);
    }
    items.append(separator(parent));
    return items;
}

// The proposed actions are added, not taken over: QMenu::addAction leaves ownership alone, so they
// have to outlive the use of the returned menu.
std::unique_ptr<QMenu> build(NativeTextViewCoordinator& coordinator, NativeTextView& view, QMenu& proposed,
                             qsizetype index, bool markdownWithoutFont) {
    auto menu = std::make_unique<QMenu>(&view);
    const QList<QAction*> marker = markerItems(coordinator, view, index, menu.get());
    for (QAction* action : marker)
        menu->addAction(action);
    qsizetype fontAt = -1;
    for (QAction* action : proposed.actions()) {
        if (fontAt < 0 && isFontItem(action)) {
            // A position in the new menu, marker items counted: an image's two submenus and
            // separator plus two proposed actions before the font entry give 5. Only the first
            // font entry is dropped; a later one is copied like the rest.
            fontAt = menu->actions().size();
            continue;
        }
        menu->addAction(action);
    }
    if (fontAt < 0) {
        if (!markdownWithoutFont)
            return menu;
        // With no font entry to replace, the submenus go to the end, set apart by a separator
        // unless one is already there.
        if (!menu->actions().isEmpty() && !menu->actions().back()->isSeparator())
            menu->addSeparator();
        fontAt = menu->actions().size();
    }
    const QColor ink = inkOf(view);
    QMenu* format = submenu(QStringLiteral("Format"), menu.get(), ink);
    markdownItem(QStringLiteral("Bold"), bold, 0, format, coordinator);
    markdownItem(QStringLiteral("Italic"), italic, 0, format, coordinator);
    QMenu* headings = submenu(QStringLiteral("Heading"), menu.get(), ink);
    for (int level = 1; level <= 3; ++level)
        markdownItem(QStringLiteral("H%1").arg(level), heading, level, headings, coordinator);
    QMenu* lists = submenu(QStringLiteral("Lists"), menu.get(), ink);
    markdownItem(QStringLiteral("Bullet"), unorderedList, 0, lists, coordinator);
    markdownItem(QStringLiteral("Numbered"), orderedList, 0, lists, coordinator);
    // Taken before the insertion, while fontAt still points at the first action that followed the
    // font entry. When nothing followed it, before is null and insertActions() appends.
    const QList<QAction*> after = menu->actions().mid(fontAt);
    QAction* before = after.isEmpty() ? nullptr : after.front();
    menu->insertActions(before, {format->menuAction(), headings->menuAction(), lists->menuAction(),
                                 separator(menu.get())});
    // A separator that now ends the menu helps nobody.
    if (!menu->actions().isEmpty() && menu->actions().back()->isSeparator() && before == nullptr)
        menu->removeAction(menu->actions().back());
    return menu;
}

// Returns whether the item is to be enabled. Without a view or a command it says yes, and so it
// does for marker items, whose command matches none of the cases below.
bool validate(QAction& item, NativeTextViewCoordinator& coordinator) {
    NativeTextView* view = coordinator.textView();
    const QString command = item.property(actionProperty).toString();
    if (!view || command.isEmpty())
        return true;
    const QString text = view->string();
    const TextRange selection = view->selectedRange();
    if (command == bold || command == italic) {
        const auto emphasis = command == bold ? MarkdownMenuEdits::Emphasis::bold : MarkdownMenuEdits::Emphasis::italic;
        // Ticked when the selection lies in a token of that emphasis; only the tokens near the
        // selection are looked through.
        item.setChecked(
            MarkdownMenuEdits::enclosingToken(emphasis, coordinator.parsedDocument(text).tokensNear({selection}).tokens,
                                              selection)
                .has_value());
        return true;
    }
    if (command == heading)
        return MarkdownMenuEdits::headingApplies(item.data().toInt(), text, selection);
    if (command == unorderedList || command == orderedList)
        return MarkdownMenuEdits::listApplies(text, selection);
    return true;
}

// Goes by the command property alone; an item with an unknown command or none does nothing.
void perform(QAction& item, NativeTextViewCoordinator& coordinator) {
    const QString command = item.property(actionProperty).toString();
    if (command == chooseMarker) {
        NativeTextView* view = coordinator.textView();
        using Shared = std::shared_ptr<const MarkerMenuPayload>;
        // Value<Shared>() on other data would give a null pointer; the type is compared first, and
        // a payload that is null itself is still passed over below.
        if (!view || item.data().metaType() != QMetaType::fromType<Shared>())
            return;
        const Shared payload = item.data().value<Shared>();
        if (payload)
            view->applyMarkerAction(payload->action, payload->location, QList<Kind>{payload->kind});
    } else if (command == bold || command == italic) {
        MarkdownMenuEdits::toggleEmphasis(coordinator, command == bold ? MarkdownMenuEdits::Emphasis::bold
                                                                       : MarkdownMenuEdits::Emphasis::italic);
    } else if (command == heading) {
        MarkdownMenuEdits::setHeading(coordinator, item.data().toInt());
    } else if (command == unorderedList) {
        MarkdownMenuEdits::setListPrefix(coordinator, QStringLiteral("- "));
    } else if (command == orderedList) {
        MarkdownMenuEdits::setListPrefix(coordinator, QStringLiteral("1. "));
    }
}

// Searches depth first and returns the first match, a submenu's own entry before what it holds:
// "Heading" gives the submenu's action, "H2" the item inside it. Null when nothing matches.
QAction* find(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->property(englishTitleProperty).toString() == title)
            return action;
        if (action->menu()) {
            if (QAction* inner = find(*action->menu(), title))
                return inner;
        }
    }
    return nullptr;
}

}  // namespace EditorContextMenu

std::unique_ptr<QMenu> NativeTextViewCoordinator::menuForEvent(NativeTextView& view, QMenu& proposed, qsizetype index) {
    // True asks for the Markdown submenus even when the proposed menu has no font entry.
    return EditorContextMenu::build(*this, view, proposed, index, true);
}

}  // namespace scrivlet
