// Renders the main window's chat parts into PNG files: the navigator beside the
// chat column mid-reply (timeline segment, tool cards, a pending approval with
// its banner, the live status label), a question with options, a failed turn
// and the cards of every tool state. Light and dark. Usage:
//   chat-turn-screenshots <output folder>
// The agent turn is the conversation store's scripted stand-in, driven step by
// step; the thread files go to a temporary HOME.
#include "OrvelBramil/Conversation/Testing/ScriptedAgentTurn.h"

#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/Views/ApprovalBanner.h"
#include "OrvelBramil/ChatInterface/Views/ChatColumn.h"
#include "OrvelBramil/ChatInterface/Views/SpecBlockView.h"
#include "OrvelBramil/ChatInterface/Views/ThreadNavigator.h"
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"
#include "OrvelBramil/Conversation/ThreadStore.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Theme/AppStyle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvel;

namespace {

// Handles events in short passes until the time is up, without a nested event loop. The time is a
// minimum, since the last pass may run a little past it.
void settle(int ms = 60) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Draws the widget itself instead of copying the screen, so other windows cannot cover it. The
// widget stays shown afterwards, which lets renderWindow save the same window again after each
// step.
bool save(QWidget& widget, const QString& path) {
    widget.show();
    settle(450);  // lets a swap of the status label finish
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Builds a tool part for any state. The id is the name followed by the state's number, so two
// calls with the same name and state share an id; a caller that needs a particular id has to set
// it afterwards.
ChatToolPart call(const QString& name, ChatToolState state, const QString& input,
                  std::optional<QString> output = std::nullopt, std::optional<QString> error = std::nullopt) {
    ChatToolPart p;
    p.type = QStringLiteral("tool-") + name;
    p.toolCallId = name + QString::number(int(state));
    p.toolName = name;
    p.state = state;
    p.inputJSON = input;
    p.outputJSON = std::move(output);
    p.errorText = std::move(error);
    return p;
}

// The window: navigator on the left, chat column beside it.
struct Window {
    Window(const AppTheme& theme, ThreadStore& store, StreamTail& stream, GatewayStatusStore& gateway) {
        widget.resize(1000, 760);
        auto* row = new QHBoxLayout(&widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        navigator = new ThreadNavigator(store, theme, &widget);
        // With no margins or spacing, the fixed 240 leaves the column 760 of the window's 1000
        // pixels, enough for the thread's maximum width of 640.
        navigator->setFixedWidth(240);
        column = new ChatColumn(store, stream, gateway, theme, &widget);
        column->setThreadMaxWidth(640);
        column->setWorkspacePresented(false);
        row->addWidget(navigator);
        row->addWidget(column, 1);
    }
    // Parent of the navigator and the column, so both are deleted with it and the two pointers
    // below must not be deleted separately.
    QWidget widget;
    ThreadNavigator* navigator;
    ChatColumn* column;
};

// Plays one conversation from start to failure and saves a picture at each stop. The steps build
// on each other: the approval, the question and the error all belong to the same turn, so they
// cannot be reordered freely.
bool renderWindow(const AppTheme& theme, const QString& out, const QString& suffix) {
    bool ok = true;
    auto tokens = std::make_shared<test::FakeAccessTokens>();
    // Shared with the store, so this function can reach the turns that the store starts and drive
    // them by hand.
    auto runner = std::make_shared<test::ScriptedAgentTurnRunner>(tokens);
    // A bare object is enough to stand for the workspace here. The store is given its address, so
    // it is declared before the store and outlives it.
    QObject workspace;
    StreamTail stream;
    AuthSession session;
    GatewayStatusStore gateway(session);
    ThreadStore store;
    store.setAgentTurnRunner(runner);
    store.setWorkspace(&workspace);
    // Each appearance starts from no threads.
    while (!store.summaries().isEmpty())
        store.deleteThread(store.summaries().first().id);
    // Made last and so destroyed first, while the store, stream and gateway its views were given
    // still exist.
    Window window(theme, store, stream, gateway);

    // Two older threads for the navigator.
    for (const char* text : {"Plan the Q3 offsite", "Summarise the sales sheet"}) {
        store.startNewThread();
        store.send(QString::fromLatin1(text), stream, GatewayStatusStore::defaultModelID());
        settle();
        // The settle above lets the work queued by send() run before the newest turn is asked for.
        // The turn is then ended, so this thread is finished before the next one starts.
        runner->last().appendText(QStringLiteral("Done."));
        runner->last().endNormally();
        settle();
    }

    // Mid-reply: reasoning and a finished step, then a command waiting for approval.
    store.startNewThread();
    store.send(QStringLiteral("Run the test suite and fix what fails"), stream, GatewayStatusStore::defaultModelID());
    settle();
    // Nothing has been published for this turn yet, so the picture shows the window before the
    // first part of the reply. save() stands left of && so that it runs even when an earlier
    // picture failed.
    ok = save(window.widget, out + QStringLiteral("/window-planning") + suffix + QStringLiteral(".png")) && ok;
    // No message is sent after this point, so this stays the turn that all later steps act on.
    test::ScriptedTurn& turn = runner->last();
    ChatParts parts;
    // These finished parts are kept apart from the command, because they are published again with
    // the command in its next state.
    parts << ChatReasoningPart{QStringLiteral("reasoning"), QStringLiteral("**Checking the test setup**\nLooking at package.json first."),
                               ChatTextState::Done};
    parts << call(QStringLiteral("readEditor"), ChatToolState::OutputAvailable, QStringLiteral(R"({"path":"package.json"})"));
    // In this raw string \n stays a backslash and an n, which JSON reads as a line break. The
    // approval text further down is an ordinary literal, where \n is already a real line break.
    // Both describe the same two-line command.
    const QString command = QStringLiteral(R"({"command":"npm ci && npm test -- --coverage\nrm -rf ~/.cache/old-builds"})");
    turn.publish(parts + ChatParts{call(QStringLiteral("runCommand"), ChatToolState::InputAvailable, command)});
    settle();
    ok = save(window.widget, out + QStringLiteral("/window-running") + suffix + QStringLiteral(".png")) && ok;

    // The scripted handler adds the waiting call; its input is the command.
    const QString callId = QStringLiteral("run-1");
    // Publishes the finished parts without the running command, whose generated id differs from
    // run-1, before the waiting call comes in under its own id.
    turn.publish(parts);
    turn.requestApproval(callId, QStringLiteral("runCommand"),
                         QStringLiteral("$ npm ci && npm test -- --coverage\nrm -rf ~/.cache/old-builds"));
    ChatToolPart waiting = call(QStringLiteral("runCommand"), ChatToolState::ApprovalRequested, command);
    // Replaces the id made by call(), so that the part, the approval request and the later deny
    // all name the same call.
    waiting.toolCallId = callId;
    turn.publish(parts + ChatParts{waiting});
    settle();
    ok = save(window.widget, out + QStringLiteral("/window-approval") + suffix + QStringLiteral(".png")) && ok;
    // When the column has no banner, the expanded picture is left out and the result is unchanged.
    if (auto* banner = window.column->approvalBanner()) {
        banner->setExpanded(true);
        ok = save(window.widget, out + QStringLiteral("/window-approval-expanded") + suffix + QStringLiteral(".png")) && ok;
    }
    // Answers the waiting call before the same turn goes on to ask its question.
    window.column->deny(callId);
    settle();

    // A question with options.
    const ChatAskPayload payload{
        {ChatAskItem{QStringLiteral("Which failing suite should I fix first?"),
                     {ChatAskOption{QStringLiteral("Unit tests"), QStringLiteral("Fast, 3 failures in the parser")},
                      ChatAskOption{QStringLiteral("Integration tests"), QStringLiteral("Slow, 1 failure in the gateway client")}}}},
        std::nullopt};
    turn.askQuestion(QStringLiteral("ask-1"), payload);
    settle();
    ok = save(window.widget, out + QStringLiteral("/window-question") + suffix + QStringLiteral(".png")) && ok;

    // The turn fails.
    turn.streamFailure(QStringLiteral("The gateway closed the connection before the reply was complete. "
                                      "Check your network and try again; your message has been kept."));
    settle();
    ok = save(window.widget, out + QStringLiteral("/window-error") + suffix + QStringLiteral(".png")) && ok;
    return ok;
}

// Builds the cards straight from hand-made parts, with no store or turn behind them. The page owns
// all the views, so they go away with it on return.
bool renderCards(const AppTheme& theme, const QString& out, const QString& suffix) {
    QWidget page;
    page.resize(520, 900);
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    // The automatic fill paints with the palette's Window colour, so the chat background is put
    // there.
    palette.setColor(QPalette::Window, theme.chatBackground);
    page.setPalette(palette);
    auto* list = new QVBoxLayout(&page);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(10);
    const QString cmd = QStringLiteral(R"({"command":"npm test"})");
    // The buttons do nothing, but the callbacks are set so that these cards differ from the
    // stopped one below, which gets no actions.
    ToolPartView::Actions live;
    live.onApprove = [](const QString&) {};
    live.onDeny = [](const QString&) {};
    for (ChatToolState state : {ChatToolState::InputStreaming, ChatToolState::InputAvailable, ChatToolState::ApprovalRequested,
                                ChatToolState::OutputAvailable, ChatToolState::OutputError, ChatToolState::OutputDenied}) {
        const bool failed = state == ChatToolState::OutputError;
        // Output is given only to the card with available output and an error only to the failed
        // one; the other four states get neither.
        list->addWidget(new ToolPartView(call(QStringLiteral("runCommand"), state, cmd,
                                              state == ChatToolState::OutputAvailable ? std::optional(QStringLiteral("12 passed"))
                                                                                      : std::nullopt,
                                              failed ? std::optional(QStringLiteral("exit code 1")) : std::nullopt),
                                         live, theme, &page));
    }
    ChatToolPart stale = call(QStringLiteral("runCommand"), ChatToolState::ApprovalRequested, cmd);
    // A stored card of a turn that was stopped while it waited: no buttons, and
    // it reads as stopped, as the transcript shows it.
    list->addWidget(new ToolPartView(stale, {}, theme, &page, true));
    InlineSpec::Spec spec;
    spec.root = QStringLiteral("a");
    // The card lists itself as a child, next to the metric m, so the picture shows how the view
    // copes with a loop in the spec.
    spec.elements.insert(QStringLiteral("a"), {QStringLiteral("Card"), {{"title", AnyCodable{QJsonValue("Loop")}}}, {"a", "m"}});
    // 1e30 is far above the largest 64-bit integer, about 9.2e18, so it shows how the metric
    // displays a number that no integer type of that size can hold.
    spec.elements.insert(QStringLiteral("m"), {QStringLiteral("Metric"), {{"label", AnyCodable{QJsonValue("Huge")}}, {"value", AnyCodable{QJsonValue(1e30)}}}, {}});
    list->addWidget(new SpecBlockView(spec, false, nullptr, theme, &page));
    // Takes up the height left over on the 900-pixel page, so the cards stay together at the top.
    list->addStretch(1);
    return save(page, out + QStringLiteral("/tool-cards") + suffix + QStringLiteral(".png"));
}

}  // namespace

int main(int argc, char** argv) {
    // Declared first, so the folder is removed last, after the application object is gone.
    QTemporaryDir home;
    // Set before anything asks for a path. The two XDG variables are replaced as well, because
    // values inherited from the user's session would take precedence over HOME.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    QApplication app(argc, argv);
    AppStyle::install();
    if (argc < 2) {
        std::fprintf(stderr, "usage: chat-turn-screenshots <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Opening a file for writing creates the file but not its parent folders, so the folders come
    // before the marker.
    ensureAppSupportDirectories();
    // An empty file is put in place before renderWindow makes the first thread store.
    QFile marker(examplesSeededMarkerURL());
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
    bool ok = true;
    // Each call stands left of &&, so all four renderings run even if one fails, and a single
    // failure still makes the exit status 1.
    ok = renderWindow(AppTheme::palette(ColorScheme::light), out, QStringLiteral("-light")) && ok;
    ok = renderWindow(AppTheme::palette(ColorScheme::dark), out, QStringLiteral("-dark")) && ok;
    ok = renderCards(AppTheme::palette(ColorScheme::light), out, QStringLiteral("-light")) && ok;
    ok = renderCards(AppTheme::palette(ColorScheme::dark), out, QStringLiteral("-dark")) && ok;
    return ok ? 0 : 1;
}
