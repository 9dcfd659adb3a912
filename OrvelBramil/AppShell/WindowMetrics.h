#pragma once

#include <QList>
#include <QObject>

#include <optional>

namespace orvel {

// The height of the band at the top of a main window where the window buttons
// sit, which the columns run under. One per process, created on first use and
// never released. Main thread only.
class WindowMetrics : public QObject {
    Q_OBJECT
    Q_PROPERTY(double titlebarSafeArea READ titlebarSafeArea NOTIFY titlebarSafeAreaChanged)
public:
    static WindowMetrics& shared();

    double titlebarSafeArea() const { return titlebarSafeArea_; }
    // Stores `inset` only when it differs from the stored value by more than
    // half a point, so sub-pixel jitter while resizing changes nothing.
    void offerInset(double inset);

    // The inset of a window: 0 in full screen, else the largest of 28, the
    // content's top safe inset (none counts as 0) and the title bar's height
    // (total content height minus the content layout height).
    static double inset(bool fullScreen, std::optional<double> safeTop, double totalHeight, double layoutHeight);

    // Left edges of the window buttons: from 14, each advancing by width + 8.
    static QList<double> buttonPositions(const QList<double>& widths);

signals:
    void titlebarSafeAreaChanged();

private:
    WindowMetrics() = default;
    double titlebarSafeArea_ = 32;
};

}  // namespace orvel
