/*
 * Holds the table of tools offered to the model and binds it to the objects of one turn.
 * buildAgentTools copies the bindings, makes sure they carry a queue, and gives each row a
 * handler: listTabs and ask_question are answered here, the rest get theirs from builtToolHandler
 * by name. toolDefinitionsJSON writes the same list for the model, and findTool leads from a name
 * back to the tool. The handlers of one build receive the same queue, so a question and an
 * approval in one turn can wait for each other.
 */
#include "OrvelBramil/Agent/ToolRegistry.h"

#include "OrvelBramil/Agent/BuiltToolHandlers.h"
#include "OrvelBramil/Agent/TabList.h"
#include "OrvelBramil/Agent/Tools/AskQuestionWork.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

// One tool before it is bound to a turn; it holds nothing of a workspace or gate, which is why one
// table can serve every turn.
struct ToolRow {
    QString name;
    QString description;
    // Kept as a function and called when the tools are built, so filling the table does not need
    // the records themselves.
    const ArgsRecord& (*record)();
    ApprovalClass approval;
};

// The descriptions are sent to the model, so a change of wording here can change how it uses a
// tool. Rows that only read ask for no approval, those acting on an existing browser tab ask
// unless the agent controls it, and those that open, change, save, run or close something ask
// always. An UnlessControlled row needs a record that can carry tabId, because runAskingTool reads
// that key for this class and answers with an error when it holds no UUID.
const std::vector<ToolRow>& toolRows() {
    // Filled on the first call and kept for the life of the program, so the reference returned
    // stays valid.
    static const std::vector<ToolRow> rows{
        {u"listTabs"_s, u"List workspace tabs: id, kind, title, url/path/cwd, dirty, and selection."_s, &records::emptyArgs, ApprovalClass::None},
        {u"readEditor"_s, u"Read the text of an open editor tab by tabId."_s, &records::tabID, ApprovalClass::None},
        {u"readBrowser"_s, u"Read a browser tab’s url, title, loading state, and capped page text. Set includeHtml true for a capped HTML excerpt."_s, &records::readBrowser, ApprovalClass::None},
        {u"browserSnapshot"_s, u"Snapshot interactive elements in a browser tab with stable refs (e1, e2, …) for browserClick/browserType/browserScroll."_s, &records::tabID, ApprovalClass::None},
        {u"browserClick"_s, u"Click an element by ref from the latest browserSnapshot on that tab."_s, &records::browserRef, ApprovalClass::UnlessControlled},
        {u"browserType"_s, u"Type text into an element by ref from the latest browserSnapshot. Optional submit presses Enter / submits the form."_s, &records::browserType, ApprovalClass::UnlessControlled},
        {u"browserScroll"_s, u"Scroll a browser tab. Pass ref to scroll that element into view, or direction (up/down/top/bottom) with optional amount in pixels."_s, &records::browserScroll, ApprovalClass::UnlessControlled},
        {u"browserBack"_s, u"Go back in a browser tab’s history."_s, &records::tabID, ApprovalClass::UnlessControlled},
        {u"browserForward"_s, u"Go forward in a browser tab’s history."_s, &records::tabID, ApprovalClass::UnlessControlled},
        {u"reloadBrowser"_s, u"Reload a browser tab."_s, &records::tabID, ApprovalClass::UnlessControlled},
        {u"readCommand"_s, u"Read a command tab’s cwd, busy flag, and a capped output tail."_s, &records::tabID, ApprovalClass::None},
        {u"openBrowser"_s, u"Open a new browser tab. Optionally navigate to a url."_s, &records::navigate, ApprovalClass::Always},
        {u"navigateBrowser"_s, u"Navigate an existing browser tab to a url."_s, &records::navigate, ApprovalClass::UnlessControlled},
        {u"openFile"_s, u"Open a local file path in an editor tab. Only paths the app can read."_s, &records::openFile, ApprovalClass::Always},
        {u"newDocument"_s, u"Create a new untitled Markdown (.md) document tab in the live Markdown editor. Prefer this for notes, plans, and docs; write GFM (headings, lists, tables, tasks, fenced code)."_s, &records::emptyArgs, ApprovalClass::Always},
        {u"newFile"_s, u"Create a new untitled plain-text editor tab (not Markdown)."_s, &records::emptyArgs, ApprovalClass::Always},
        {u"newSlides"_s, u"Create a new untitled Quiredeck (QDF JSON) slides tab. Prefer this for decks, presentations, and slide content."_s, &records::emptyArgs, ApprovalClass::Always},
        {u"newSpreadsheet"_s, u"Create a new untitled Sheets tab (.xlsx). Prefer this for tabular data, CSV/Excel work, and formulas."_s, &records::emptyArgs, ApprovalClass::Always},
        {u"readSheet"_s, u"Read a bounded cell range from an open Sheets tab. Pass range like A1:C20. Omit sheet to use the active sheet."_s, &records::readSheet, ApprovalClass::None},
        {u"writeCells"_s, u"Write cells on an open Sheets tab. Map A1 addresses to values; prefix formulas with =. Optional sheet name."_s, &records::writeCells, ApprovalClass::Always},
        {u"saveSpreadsheet"_s, u"Save an open Sheets tab. Untitled tabs need the user to pick a location via Save first."_s, &records::tabID, ApprovalClass::Always},
        {u"readSlides"_s, u"Read the QDF JSON of an open slides tab by tabId."_s, &records::tabID, ApprovalClass::None},
        {u"editSlides"_s, u"Replace the full QDF JSON of an open slides tab. Does not save to disk. Use valid Quiredeck JSON (name, design, slides[])."_s, &records::edit, ApprovalClass::Always},
        {u"saveSlides"_s, u"Save a slides tab that already has a file path. Untitled decks need a user save location (defaults to Untitled.qdf.json)."_s, &records::tabID, ApprovalClass::Always},
        {u"validateSlides"_s, u"Validate an open slides tab’s QDF JSON with the Quiredeck CLI (`qdf validate --fail-on warning`). Requires Node 22+ on PATH."_s, &records::tabID, ApprovalClass::Always},
        {u"exportSlides"_s, u"Export an open slides tab via Quiredeck CLI to pptx, pdf, or png. Requires Node 22+. Optional outputPath; otherwise writes a temp file."_s, &records::exportSlides, ApprovalClass::Always},
        {u"editEditor"_s, u"Replace the text of an open editor buffer. Does not save to disk."_s, &records::edit, ApprovalClass::Always},
        {u"saveEditor"_s, u"Save an editor tab that already has a file path. Untitled Markdown tabs need a user save location (defaults to Untitled.md)."_s, &records::tabID, ApprovalClass::Always},
        {u"newExplorer"_s, u"Open a File Explorer tab rooted at an optional absolute folder path (defaults near the selected document, else home)."_s, &records::newExplorer, ApprovalClass::Always},
        {u"listDirectory"_s, u"List files and folders in an open File Explorer tab’s current directory. Hidden files are omitted."_s, &records::listDirectory, ApprovalClass::None},
        {u"newCommand"_s, u"Open a new command (shell) tab."_s, &records::emptyArgs, ApprovalClass::Always},
        {u"runCommand"_s, u"Run a shell command in a command tab. Always requires approval. The shell is zsh eval."_s, &records::runCommand, ApprovalClass::Always},
        {u"closeTab"_s, u"Close a workspace tab. Dirty editors may prompt the user to save."_s, &records::tabID, ApprovalClass::Always},
        {u"ask_question"_s, u"Ask the user 1-4 multiple-choice questions only when a concrete decision blocks progress after the workspace cannot answer it. Each question needs 2-6 options with short labels. Do not ask for facts tools can inspect, trivial yes/no that is really an approval, or open chat."_s, &records::askQuestion, ApprovalClass::Question},
    };
    return rows;
}

ToolHandler listTabsHandler(const ToolBindings& bindings) {
    // The QPointer becomes null if the workspace is destroyed before the posted step runs, where a
    // plain pointer would dangle.
    return [workspace = bindings.workspace](const ToolCall&, ToolReply reply) {
        // The tabs are listed when this step runs, not when the call is made. It does not join the
        // asking queue, so the list can be answered while another call still waits for the person.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [workspace, reply = std::move(reply)] { reply(workspaceTabsText(workspace.data())); },
            Qt::QueuedConnection);
    };
}

// A question waits its turn behind the calls asked before it, as they do.
ToolHandler askQuestionHandler(const ToolBindings& bindings) {
    return [bindings](const ToolCall& call, ToolReply reply) {
        // The queue belongs to the main thread, so the call joins it from there, and its place is
        // set by the order in which these steps are posted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [bindings, call, reply = std::move(reply)] {
                // Used without a null check: buildAgentTools has put a queue into the bindings
                // before this handler is made.
                bindings.asking->enqueue([bindings, call, reply](std::function<void()> done) {
                    // Of two questions sent in one step, the second stays in the queue until the
                    // first has its answer, because done is called only after the reply.
                    const ToolReply answer = [reply, done](const QString& result) {
                        reply(result);
                        done();
                    };
                    // Checked when the turn comes, since the gate may have gone while the call
                    // waited. The interrupted result goes through answer too, or the calls behind
                    // it would never be asked.
                    if (!bindings.gate) {
                        answer(HumanGate::interruptedJSON());
                        return;
                    }
                    // An absent key gives an empty array here, not an error.
                    asktool::ask(*bindings.gate, call.toolCallId, call.args.value("questions"_L1).toArray(),
                                 bindings.publishToolPart, answer);
                });
            },
            Qt::QueuedConnection);
    };
}

}  // namespace

std::vector<AgentTool> buildAgentTools(const ToolBindings& given) {
    ToolBindings bindings = given;
    // A queue made here is not visible to the caller, who therefore cannot close it; a turn that
    // must drop its waiting calls when it ends has to pass its own.
    if (!bindings.asking)
        bindings.asking = std::make_shared<AskingQueue>();
    std::vector<AgentTool> tools;
    tools.reserve(toolRows().size());
    for (const ToolRow& row : toolRows()) {
        // Only the record's address is kept, so what the record function returns must outlive the
        // tools.
        AgentTool tool{row.name, row.description, &row.record(), row.approval, {}};
        // These names must match the table's text exactly; a row renamed there alone would fall
        // through to builtToolHandler.
        if (row.name == "listTabs"_L1)
            tool.handler = listTabsHandler(bindings);
        else if (row.name == "ask_question"_L1)
            tool.handler = askQuestionHandler(bindings);
        else
            tool.handler = builtToolHandler(bindings, row.name, row.approval);
        tools.push_back(std::move(tool));
    }
    return tools;
}

// The definitions keep the order of the tools. The approval class and the handler are not written
// out, so the model learns of an approval only where a description mentions it.
QJsonArray toolDefinitionsJSON(const std::vector<AgentTool>& tools) {
    QJsonArray definitions;
    for (const AgentTool& tool : tools)
        definitions.append(QJsonObject{{"type"_L1, u"function"_s},
                                       {"name"_L1, tool.name},
                                       {"description"_L1, tool.description},
                                       {"inputSchema"_L1, argsSchema(*tool.record)}});
    return definitions;
}

// The pointer leads into the given vector and is valid only while that vector lives and is not
// changed.
const AgentTool* findTool(const std::vector<AgentTool>& tools, const QString& name) {
    for (const AgentTool& tool : tools) {
        if (tool.name == name)
            return &tool;
    }
    return nullptr;
}

}  // namespace orvel::agent
