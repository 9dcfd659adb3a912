/*
 * Keeps the one title-bar inset of the process and tells listeners when it really changes; the two
 * static helpers only calculate and store nothing.
 */
#include "OrvelBramil/AppShell/WindowMetrics.h"

#include <algorithm>
#include <cmath>

namespace orvel {

WindowMetrics& WindowMetrics::shared() {
    static auto* metrics = new WindowMetrics;  // lives as long as the process
    return *metrics;
}

void WindowMetrics::offerInset(double inset) {
    // A difference of exactly 0.5 is still ignored: from 32, an offer of 32.5 is dropped, while 28
    // is stored and announced.
    if (std::abs(inset - titlebarSafeArea_) <= 0.5)
        return;
    titlebarSafeArea_ = inset;
    emit titlebarSafeAreaChanged();
}

double WindowMetrics::inset(bool fullScreen, std::optional<double> safeTop, double totalHeight, double layoutHeight) {
    if (fullScreen)
        return 0;
    double barHeight = totalHeight - layoutHeight;
    return std::max({28.0, safeTop.value_or(0.0), barHeight});
}

QList<double> WindowMetrics::buttonPositions(const QList<double>& widths) {
    QList<double> positions;
    double x = 14;
    for (double width : widths) {
        positions.append(x);
        x += width + 8;
    }
    return positions;
}

}  // namespace orvel
