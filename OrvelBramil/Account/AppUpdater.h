#pragma once

#include <QString>

#include <functional>

namespace orvel {

// The "Check for Updates…" hook. This build has no updater of its own: the
// application is installed and updated by the system's package manager, so the
// command tells the person exactly that. Main thread only.
class AppUpdater {
public:
    // Shows a message to the person (the views install a dialog).
    using Presenter = std::function<void(const QString& title, const QString& message)>;

    // The one instance, created on first access (the menu command).
    static AppUpdater& shared();

    static QString menuTitle();      // "Check for Updates…"
    static QString updatesMessage(); // what the command tells the person

    // Replaces the presenter; returns the previous one.
    Presenter setPresenter(Presenter presenter);
    bool hasPresenter() const { return bool(presenter_); }
    // The menu command: always enabled, tells the person where updates come from.
    void checkForUpdates();

private:
    AppUpdater() = default;
    Presenter presenter_;
};

}  // namespace orvel
