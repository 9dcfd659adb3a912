/*
 * Adds an update entry to a menu, connects it to the updater and supplies a message box if the
 * updater has no presenter.
 */
#include "OrvelBramil/Account/Views/UpdateMenu.h"

#include "OrvelBramil/Account/AppUpdater.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

namespace orvel {

QAction* installCheckForUpdatesAction(QMenu* menu, QAction* about, AppUpdater& updater, QWidget* dialogParent) {
    auto* action = new QAction(AppUpdater::menuTitle(), menu);
    // On macOS this role moves the entry into the application menu.
    action->setMenuRole(QAction::ApplicationSpecificRole);
    const QList<QAction*> actions = menu->actions();
    const qsizetype index = actions.indexOf(about);
    // Insertion needs an action to stand before, so a missing `about` (index -1) and one in last
    // place both lead to appending.
    if (index >= 0 && index + 1 < actions.size())
        menu->insertAction(actions[index + 1], action);
    else
        menu->addAction(action);

    if (!updater.hasPresenter()) {
        // Should the parent be destroyed first, the guarded pointer turns null and the box opens
        // without a parent.
        QPointer<QWidget> parent(dialogParent);
        updater.setPresenter([parent](const QString& title, const QString& message) {
            QMessageBox::information(parent, title, message);
        });
    }
    // The updater is captured by reference and must outlive the menu, whose destruction ends this
    // connection.
    QObject::connect(action, &QAction::triggered, menu, [&updater] { updater.checkForUpdates(); });
    return action;
}

}  // namespace orvel
