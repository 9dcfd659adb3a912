#pragma once

// The editor's context menu. A right click on an image, a link or a bare web
// address puts items at the top that resize, align or switch the presentation of
// that element; the Format, Heading and Lists submenus edit the Markdown source
// of the selection. Items carry what they do (a marker payload, or the Markdown
// command and its level) and are validated (check marks, disabled entries) as the
// menu is built. Main thread only.

#include "ScrivletCore/Document/MarkdownAttributeEditing.h"
#include "ScrivletCore/Views/MarkerBar.h"

#include <QMenu>
#include <QMetaType>

#include <memory>

namespace scrivlet {

class NativeTextView;
class NativeTextViewCoordinator;

// What a marker item does, and to the element starting where; the item's data.
struct MarkerMenuPayload {
    MarkerMenuPayload(MarkerAction action, qsizetype location, MarkdownAttributeTarget::Kind kind)
        : action(action), location(location), kind(kind) {}
    MarkerAction action;
    qsizetype location = 0;
    MarkdownAttributeTarget::Kind kind = MarkdownAttributeTarget::Kind::image;
};

namespace EditorContextMenu {

// The command names items carry in their "markdownAction" property.
inline constexpr char actionProperty[] = "markdownAction";
inline constexpr char englishTitleProperty[] = "englishTitle";
inline const QString chooseMarker = QStringLiteral("didChooseMarkerItem:");
inline const QString bold = QStringLiteral("didMarkdownBold:");
inline const QString italic = QStringLiteral("didMarkdownItalic:");
inline const QString heading = QStringLiteral("didMarkdownHeading:");
inline const QString unorderedList = QStringLiteral("didMarkdownUnorderedList:");
inline const QString orderedList = QStringLiteral("didMarkdownOrderedList:");

// The menu for a click at `index`: the marker items at the top, and the Markdown
// submenus in place of the proposed menu's "Font" item. Without a Font item the
// submenus follow the proposed items when `markdownWithoutFont` (the text view's
// own menu, which has none on this platform), else nothing is replaced.
std::unique_ptr<QMenu> build(NativeTextViewCoordinator& coordinator, NativeTextView& view, QMenu& proposed,
                             qsizetype index, bool markdownWithoutFont);
// The marker items for `index` (none in a read-only view or off an element).
QList<QAction*> markerItems(NativeTextViewCoordinator& coordinator, NativeTextView& view, qsizetype index,
                            QObject* parent);
// Sets the item's check mark and answers whether it is enabled.
bool validate(QAction& item, NativeTextViewCoordinator& coordinator);
// Does what the item says.
void perform(QAction& item, NativeTextViewCoordinator& coordinator);

// The item whose English title is `title`, searched through submenus; null when none.
QAction* find(const QMenu& menu, const QString& title);

}  // namespace EditorContextMenu

}  // namespace scrivlet

// Items hold their payload shared: a payload is only ever made whole.
Q_DECLARE_METATYPE(std::shared_ptr<const scrivlet::MarkerMenuPayload>)
