/*
 * Answers the update command with a fixed message, handed to whichever presenter was installed
 * last through setPresenter.
 */
#include "OrvelBramil/Account/AppUpdater.h"

namespace orvel {

AppUpdater& AppUpdater::shared() {
    static AppUpdater updater;
    return updater;
}

QString AppUpdater::menuTitle() { return QStringLiteral("Check for Updates\u2026"); }

QString AppUpdater::updatesMessage() {
    return QStringLiteral("Orvel Bramil is updated by your system's package manager. "
                          "Use it to check for and install new versions.");
}

AppUpdater::Presenter AppUpdater::setPresenter(Presenter presenter) {
    Presenter previous = std::move(presenter_);
    presenter_ = std::move(presenter);
    return previous;
}

void AppUpdater::checkForUpdates() {
    // Without a presenter the command does nothing; calling an empty std::function would throw.
    if (presenter_)
        presenter_(QStringLiteral("Software Updates"), updatesMessage());
}

}  // namespace orvel
