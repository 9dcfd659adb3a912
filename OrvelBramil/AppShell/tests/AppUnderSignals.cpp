// The application's own program, as its main runs it, for the tests that end
// it from outside (SIGTERM, SIGHUP, kill -9): the account service and model
// gateway are the stand-in the test configured in the shared data and
// settings folders, the workspace's platform seams are fakes. Once the main
// window's start-up task has run, it sends the text of OB_TEST_MESSAGE from
// the composer, as a person would, and goes on until it is ended. With
// OB_TEST_DRAFT_EDITS set it also opens an untitled text tab ("tab <ID>" on
// its output) and changes its text every 50 ms ("edit <n>", printed once the
// tab holds it), so that a draft is always waiting to be written. With
// OB_TEST_CHAT_DRAFT_EDITS set, once the message is sent it types into the
// composer every 50 ms ("chat edit <n>", printed once the field holds it), an
// unsent message of the thread the message made.
#include "AppShellTestSupport.h"

#include "OrvelBramil/AppShell/AppMain.h"
#include "OrvelBramil/AppShell/ShellWindow.h"
#include "OrvelBramil/AppShell/WorkspaceActions.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

namespace {

void print(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// An untitled text tab whose text changes every 50 ms.
void keepEditing(orvel::OrvelBramilApp& app) {
    using namespace orvel;
    addUntitledTab(app.workspace(), WorkspaceTab::Kind::editor, QStringLiteral("Untitled"), false);
    const std::optional<WorkspaceTab> tab = app.workspace().selectedTab();
    if (!tab)
        return;
    EditorBuffer* buffer = &app.workspace().runtimes().editorBuffer(*tab);
    print(QStringLiteral("tab ") + uuidText(tab->id));
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, buffer, [buffer, edit = 0]() mutable {
        const QString text = QStringLiteral("edit %1").arg(++edit);
        buffer->updateText(text, false);
        print(text);
    });
    timer->start(50);
}

// The composer's text changes every 50 ms, as typing does.
void keepTyping(orvel::OrvelBramilApp& app) {
    using namespace orvel;
    QPlainTextEdit* field = app.windows().constFirst()->chatColumn()->composer().draftField();
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, field, [field, edit = 0]() mutable {
        const QString text = QStringLiteral("chat edit %1").arg(++edit);
        field->setPlainText(text);
        print(text);
    });
    timer->start(50);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvel;
    return runOrvelBramil(
        argc, argv,
        [] {
            AppEnvironment environment;
            environment.workspaceEnvironment = &test::fakeWorkspaceEnvironment;
            environment.appearance = std::make_unique<FixedAppearanceSource>(ColorScheme::light);
            return environment;
        },
        [](OrvelBramilApp& app) {
            QObject::connect(
                &app, &OrvelBramilApp::startupTaskFinished, &app,
                [&app] {
                    if (qEnvironmentVariableIsSet("OB_TEST_DRAFT_EDITS"))
                        keepEditing(app);
                    ChatComposer& composer = app.windows().constFirst()->chatColumn()->composer();
                    composer.draftField()->setPlainText(qEnvironmentVariable("OB_TEST_MESSAGE"));
                    composer.sendButton()->click();
                    if (qEnvironmentVariableIsSet("OB_TEST_CHAT_DRAFT_EDITS"))
                        keepTyping(app);
                },
                Qt::SingleShotConnection);
        });
}
