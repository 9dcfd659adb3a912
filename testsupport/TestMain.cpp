// Entry point of the Qt test programs: a private home for the whole process,
// then the application object, then GoogleTest.
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef OB_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef OB_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests run as root in CI, where Chromium refuses its sandbox.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // Qt WebEngine needs shared GL contexts, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    orvel::test::ScopedHome home;
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName("Orvel");
    TestApplication::setApplicationName("Orvel Bramil");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
