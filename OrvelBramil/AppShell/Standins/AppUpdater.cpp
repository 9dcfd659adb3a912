/*
 * Counts each request to check for updates and, while dialogs are on, tells the person that the
 * package manager does the updating.
 */
#include "OrvelBramil/AppShell/Standins/AppUpdater.h"

#include <QMessageBox>

namespace orvel {

AppUpdater& AppUpdater::shared() {
    // Created on the first call and never deleted, so no destructor runs at exit.
    static auto* updater = new AppUpdater;
    return *updater;
}

void AppUpdater::checkForUpdates() {
    ++checkCount_;
    if (!showsDialog_)
        return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Check for Updates"),
                                QStringLiteral("Orvel Bramil is updated by your system’s package manager."),
                                QMessageBox::Ok);
    // open() returns at once, so the box has to delete itself when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace orvel
