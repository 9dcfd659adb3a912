#pragma once

#include <QObject>

namespace orvel {

// Stand-in for the update framework, which Linux lacks: packages update the
// application. The check tells the person so. One shared instance, created on
// first use. Main thread only.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    static AppUpdater& shared();

    // Shows an informational dialog unless dialogs are off (tests); counted.
    void checkForUpdates();
    int checkCount() const { return checkCount_; }
    void setShowsDialog(bool shows) { showsDialog_ = shows; }

private:
    AppUpdater() = default;
    int checkCount_ = 0;
    bool showsDialog_ = true;
};

}  // namespace orvel
