#include "OrvelBramil/MemoryPressure/LinuxMemoryPressureSource.h"

#include "OutsidePeers.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

TEST(LinuxMemoryPressureSource, WithoutPressureInformationItStaysSilent) {
    LinuxMemoryPressureSource source(QStringLiteral("/nonexistent/pressure/memory"));
    source.start();
    EXPECT_EQ(source.activeTriggers(), 0);
}

// Linux has offered pressure stall information since 4.20 and unprivileged
// triggers of a two-second window since 6.2, so a machine that runs the tests
// under CI=true must take both.
TEST(LinuxMemoryPressureSource, InstallsBothTriggersWhereTheKernelOffersThem) {
    OB_REQUIRE_MACHINE(QFileInfo::exists(QStringLiteral("/proc/pressure/memory")),
                       "pressure stall information (/proc/pressure/memory)");
    LinuxMemoryPressureSource source;
    source.start();
    OB_REQUIRE_MACHINE(source.activeTriggers() > 0, "a pressure trigger on /proc/pressure/memory");
    EXPECT_EQ(source.activeTriggers(), 2);
}

}  // namespace
