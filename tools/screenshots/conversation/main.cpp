// Signs up at a stand-in service, opens the main window, sends a message and
// saves the window while the reply waits on the person's answer, then sends a
// second one and saves it while that reply waits on a tool approval (banner
// showing), each light and dark: conversation-screenshots <output folder>. Run under Xvfb with a private HOME
// (tools/screenshots/all.sh does both).
#include "tools/standin/testing/GatewayScript.h"

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/ChatInterface/Views/ApprovalBanner.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"
#include "OrvelBramil/Conversation/HumanGate.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Theme/AppearanceSource.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Theme/AppStyle.h"
#include "tools/standin/testing/StandinProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <cstdio>

using namespace orvel;

namespace {

// Lets the X server and the widgets draw (animations included) before a picture.
void settle(int milliseconds = 600) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool shoot(const QString& folder, const QString& name, QWidget* window) {
    settle();
    QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0).copy(window->frameGeometry());
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

int fail(const char* what) {
    std::fprintf(stderr, "conversation-screenshots: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    AppStyle::install();
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: conversation-screenshots <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    standin::StandinProcess standin;
    if (!standin.isRunning()) {
        std::fprintf(stderr, "conversation-screenshots: the stand-in did not start: %s\n", qPrintable(standin.startError()));
        return 1;
    }
    QSettings().setValue(QLatin1String(kAccountAPIBaseURLKey), standin.baseURL());
    ensureAppSupportDirectories();
    QFile(examplesSeededMarkerURL()).open(QIODevice::WriteOnly);

    AuthSession session;
    bool signedUp = false;
    session.signUp(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"), QStringLiteral("Ada"), nullptr,
                   [&](const AuthStatus&) { signedUp = true; });
    if (!standin::spinUntil([&] { return signedUp; }) || !session.hasSession())
        return fail("sign-up failed");

    auto* appearance = new FixedAppearanceSource(ColorScheme::light);
    AppEnvironment environment;
    environment.session = &session;
    environment.appearance.reset(appearance);
    OrvelBramilApp app(std::move(environment));
    bool started = false;
    QObject::connect(&app, &OrvelBramilApp::startupTaskFinished, [&] { started = true; });
    ShellWindow* window = app.openMainWindow();
    window->move(0, 0);
    if (!standin::spinUntil([&] { return started; }))
        return fail("the start-up task did not finish");

    standin.post(QStringLiteral("/__test/gateway/script"), test::questionThenReplyScript());
    // A change of appearance builds the chat column anew: it is looked up each time.
    const auto column = [window] { return window->chatColumn(); };
    column()->composer().setDraft(QStringLiteral("Fill in this month's numbers"));
    column()->composer().sendButton()->click();
    const auto questionShown = [&] {
        const auto cards = window->chatColumn()->transcript().findChildren<ToolPartView*>();
        return app.threads().gate().question().has_value() && !cards.isEmpty() && !cards.last()->optionButtons().isEmpty();
    };
    if (!standin::spinUntil(questionShown))
        return fail("the question did not appear");

    bool ok = shoot(out, QStringLiteral("e2e-question-light"), window);
    appearance->setScheme(ColorScheme::dark);
    if (!standin::spinUntil(questionShown))
        return fail("the question did not come back in dark appearance");
    ok = shoot(out, QStringLiteral("e2e-question-dark"), window) && ok;

    // The person picks an option; the turn ends. Then a second message whose
    // reply waits on the approval of a new document.
    const auto cards = column()->transcript().findChildren<ToolPartView*>();
    cards.last()->optionButtons().last()->click();
    if (!standin::spinUntil([&] { return !app.stream().isStreaming() && !app.threads().gate().question(); }))
        return fail("the answered turn did not end");
    standin.post(QStringLiteral("/__test/gateway/script"), test::approvalThenReplyScript(test::kAllowedText));
    column()->composer().setDraft(QStringLiteral("Start a plan for the launch"));
    column()->composer().sendButton()->click();
    const auto approvalShown = [&] { return app.threads().gate().approval().has_value() && column()->approvalBanner(); };
    if (!standin::spinUntil(approvalShown))
        return fail("the approval banner did not appear");
    ok = shoot(out, QStringLiteral("e2e-approval-dark"), window) && ok;
    appearance->setScheme(ColorScheme::light);
    if (!standin::spinUntil(approvalShown))
        return fail("the approval banner did not come back in light appearance");
    ok = shoot(out, QStringLiteral("e2e-approval-light"), window) && ok;
    return ok ? 0 : 1;
}
