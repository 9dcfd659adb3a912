/*
 * Turns a tool call's name, state and result into what its card shows, and hands a person's
 * decision on to the gate. The functions keep nothing between calls, so a card can ask again at
 * each redraw. What a call is doing comes from ThreadActivity, worded as live or settled by the
 * same test that sorts the states here. A question to the person is set apart by its tool name: it
 * gets no approval buttons and its raw output is not shown as detail. Deciding an approval is the
 * one step that changes anything outside.
 */
#include "OrvelBramil/ChatInterface/ToolCard.h"

#include "OrvelBramil/ChatInterface/ThreadActivity.h"
#include "OrvelBramil/Conversation/HumanGate.h"

#include <QSet>

namespace orvel::ToolCard {

namespace {

const QString askQuestion = QStringLiteral("ask_question");

}  // namespace

QString symbolName(const QString& toolName) {
    struct Row {
        QSet<QString> names;
        QString symbol;
    };
    // Built on the first call and then shared. Names match whole and with their case, so
    // "runcommand" would get the fallback symbol.
    static const std::vector<Row> table = {
        {{QStringLiteral("ask_question")}, QStringLiteral("questionmark.circle")},
        {{QStringLiteral("runCommand"), QStringLiteral("newCommand")}, QStringLiteral("terminal")},
        {{QStringLiteral("newExplorer"), QStringLiteral("listDirectory")}, QStringLiteral("folder")},
        {{QStringLiteral("readEditor"), QStringLiteral("editEditor"), QStringLiteral("saveEditor"),
          QStringLiteral("openFile"), QStringLiteral("newFile"), QStringLiteral("newDocument")},
         QStringLiteral("doc.text")},
        {{QStringLiteral("newSpreadsheet"), QStringLiteral("readSheet"), QStringLiteral("writeCells"),
          QStringLiteral("saveSpreadsheet")},
         QStringLiteral("tablecells")},
        {{QStringLiteral("newSlides"), QStringLiteral("readSlides"), QStringLiteral("editSlides"),
          QStringLiteral("saveSlides"), QStringLiteral("validateSlides"), QStringLiteral("exportSlides")},
         QStringLiteral("rectangle.on.rectangle")},
        {{QStringLiteral("openBrowser"), QStringLiteral("navigateBrowser"), QStringLiteral("readBrowser"),
          QStringLiteral("browserSnapshot"), QStringLiteral("browserClick"), QStringLiteral("browserType"),
          QStringLiteral("browserScroll"), QStringLiteral("browserBack"), QStringLiteral("browserForward"),
          QStringLiteral("reloadBrowser")},
         QStringLiteral("globe")},
    };
    for (const Row& row : table) {
        if (row.names.contains(toolName))
            return row.symbol;
    }
    return QStringLiteral("wrench.and.screwdriver");
}

QString stateWord(ChatToolState state) {
    switch (state) {
    case ChatToolState::InputStreaming: return QString(QChar(0x2026));
    // A call whose input is complete waits for its turn: the calls before it
    // in the step run, or ask the person, first.
    case ChatToolState::InputAvailable: return QStringLiteral("waiting");
    case ChatToolState::ApprovalRequested: return QStringLiteral("waiting");
    case ChatToolState::OutputAvailable: return QStringLiteral("done");
    case ChatToolState::OutputError: return QStringLiteral("error");
    case ChatToolState::OutputDenied: return QStringLiteral("denied");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new state is left out.
    return {};
}

QString stoppedWord() { return QStringLiteral("stopped"); }

bool isLive(ChatToolState state) {
    return state == ChatToolState::InputStreaming || state == ChatToolState::InputAvailable ||
           state == ChatToolState::ApprovalRequested;
}

std::optional<QString> detailText(const ChatToolPart& part) {
    // An error text that is set but empty counts as none, so the step's own detail gets its turn.
    if (part.errorText && !part.errorText->isEmpty())
        return part.errorText;
    const ThreadActivity::Step step = ThreadActivity::step(ChatPart(part), isLive(part.state));
    if (step.detail && !step.detail->isEmpty())
        return step.detail;
    // The limit is measured without the surrounding white space, but the output is returned with
    // it. Output of 121 characters after trimming is left out whole, not cut.
    if (part.toolName != askQuestion && part.outputJSON && part.outputJSON->trimmed().size() <= 120)
        return part.outputJSON;
    return std::nullopt;
}

bool showsApprovalButtons(const ChatToolPart& part) {
    return part.state == ChatToolState::ApprovalRequested && part.toolName != askQuestion;
}

bool needsExpanding(const QString& summary, int charactersPerLine) {
    // Trimming first keeps a lone trailing line break from counting as a second line. The length
    // is taken untrimmed: with 70 characters per line, 140 still fit and 141 need expanding.
    return summary.trimmed().contains(QLatin1Char('\n')) || summary.size() > charactersPerLine * 2;
}

QString fullTextNoun(const QString& toolName) {
    if (toolName == QLatin1String("runCommand"))
        return QStringLiteral("command");
    if (toolName == QLatin1String("writeCells"))
        return QStringLiteral("cells");
    return QStringLiteral("text");
}

bool resolveApproval(HumanGate& gate, const QString& toolCallId, bool approved) {
    // The approval is tested for presence before its id is read. In both refusals the gate is left
    // untouched.
    if (!gate.approval() || gate.approval()->id != toolCallId)
        return false;
    gate.resolveApproval(approved);
    return true;
}

}  // namespace orvel::ToolCard
