#include "OrvelBramil/AppShell/WindowChrome.h"
#include "OrvelBramil/AppShell/WindowMetrics.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace orvel {
namespace {

TEST(WindowMetrics, InsetIsTheLargestOfTheFloorTheSafeAreaAndTheBarOutsideFullScreen) {
    struct Case {
        bool fullScreen;
        std::optional<double> safeTop;
        double total, layout, expected;
    } cases[] = {
        {false, 28.0, 720, 692, 28},        // safe inset 28, 28-point bar
        {false, 28.0, 720, 668, 52},        // a 52-point bar
        {false, std::nullopt, 720, 698, 28},  // a 22-point bar never goes under 28
        {false, std::nullopt, 720, 740, 28},  // a negative bar height neither
        {false, 40.0, 720, 700, 40},
        {true, 28.0, 720, 668, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowMetrics::inset(c.fullScreen, c.safeTop, c.total, c.layout), c.expected)
            << "total " << c.total << " layout " << c.layout;
}

TEST(WindowMetrics, ChangesOfHalfAPointOrLessAreIgnored) {
    WindowMetrics& metrics = WindowMetrics::shared();
    metrics.offerInset(40);
    ASSERT_EQ(metrics.titlebarSafeArea(), 40);
    QSignalSpy changes(&metrics, &WindowMetrics::titlebarSafeAreaChanged);
    metrics.offerInset(40.5);
    metrics.offerInset(39.5);
    EXPECT_EQ(metrics.titlebarSafeArea(), 40);
    EXPECT_EQ(changes.count(), 0);
    metrics.offerInset(40.6);
    EXPECT_DOUBLE_EQ(metrics.titlebarSafeArea(), 40.6);
    EXPECT_EQ(changes.count(), 1);
    metrics.offerInset(0);
    EXPECT_EQ(metrics.titlebarSafeArea(), 0);
}

TEST(WindowMetrics, ButtonsFourteenWideSitAtFourteenThirtySixAndFiftyEight) {
    EXPECT_EQ(WindowMetrics::buttonPositions({14, 14, 14}), (QList<double>{14, 36, 58}));
    EXPECT_EQ(WindowMetrics::buttonPositions({14, 20}), (QList<double>{14, 36}));
    QWidget window;
    window.resize(400, 300);
    WindowButtons buttons(&window);
    const QList<QRect> rects = buttons.buttonRects();
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[0], QRect(14, 14, 14, 14));
    EXPECT_EQ(rects[2].x(), 58);
}

TEST(WindowChrome, DoubleClickSettingTable) {
    struct Case {
        QVariant setting;
        DoubleClickAction expected;
    } cases[] = {
        {QStringLiteral("Minimize"), DoubleClickAction::minimize},
        {QStringLiteral("None"), DoubleClickAction::none},
        {QStringLiteral("Maximize"), DoubleClickAction::zoom},
        {QStringLiteral("minimize"), DoubleClickAction::zoom},
        {QStringLiteral("none"), DoubleClickAction::zoom},
        {QVariant(), DoubleClickAction::zoom},
        {QVariant(3), DoubleClickAction::zoom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doubleClickAction(c.setting), c.expected) << c.setting.toString().toStdString();
}

}  // namespace
}  // namespace orvel
