#include "OrvelBramil/Agent/BuiltToolHandlers.h"

#include "OrvelBramil/Agent/Tools/AskQuestionWork.h"
#include "OrvelBramil/Agent/Tools/BrowserToolWork.h"
#include "OrvelBramil/Agent/Tools/CommandToolWork.h"
#include "OrvelBramil/Agent/Tools/DocumentTabs.h"
#include "OrvelBramil/Agent/Tools/NavigationToolWork.h"
#include "OrvelBramil/Agent/Tools/SlideToolWork.h"
#include "OrvelBramil/Agent/Tools/SpreadsheetToolWork.h"
#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"

#include <QCoreApplication>
#include <map>
#include <optional>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

using ResultReply = std::function<void(QJsonObject)>;
using Work = std::function<void(WorkspaceStore&, const DecodedArgs&, ResultReply)>;

// Work made for one call from the turn's objects and the call's arguments,
// at the moment the person is asked (what the work may do can depend on what
// the approval said).
using BoundWork = std::function<Work(const ToolBindings&, const DecodedArgs&)>;

struct BuiltTool {
    Work work;
    // Answered before asking when an UnlessControlled call's tab id is no UUID.
    QString invalidTabError;
    // Replaces `work` when set.
    BoundWork bind = {};
    // Why the call would be refused whatever the person answers: then it is
    // refused without asking.
    std::function<std::optional<QString>(WorkspaceStore&, const DecodedArgs&)> refusal = {};
    // The address a browser action would load, found when its turn comes and
    // before the person is asked: a controlled tab asks again before it
    // leaves the origin allowed for it.
    std::function<void(WorkspaceStore&, const DecodedArgs&, std::function<void(std::optional<QUrl>)>)> destination = {};
    // Replaces `work` for a tool with a destination: the work given the
    // address checked, so that it loads nothing else.
    std::function<void(WorkspaceStore&, const DecodedArgs&, const std::optional<QUrl>&, ResultReply)> checkedWork = {};
};

// The tools that show their call as done once their work succeeded.
bool showsDonePart(const QString& toolName) {
    return toolName == "readEditor"_L1 || toolName == "readBrowser"_L1 || toolName == "browserSnapshot"_L1 ||
           toolName == "listDirectory"_L1 || toolName == "readSheet"_L1 || toolName == "readSlides"_L1 || toolName == "validateSlides"_L1 ||
           toolName == "exportSlides"_L1;
}

QString text(const DecodedArgs& args, QLatin1StringView key) {
    return args.value(key).toString();
}

std::optional<QString> optionalText(const DecodedArgs& args, QLatin1StringView key) {
    return args.contains(key) ? std::optional<QString>(text(args, key)) : std::nullopt;
}

std::optional<int> optionalInt(const DecodedArgs& args, QLatin1StringView key) {
    return args.contains(key) ? std::optional<int>(int(qBound(-2147483648.0, args.value(key).toDouble(), 2147483647.0))) : std::nullopt;
}

using DestinationAnswer = std::function<void(std::optional<QUrl>)>;

// Where a history step of the tab leads.
auto historyDestination(bool forward) {
    return [forward](WorkspaceStore& store, const DecodedArgs& args, DestinationAnswer answer) {
        answer(navigationtools::historyDestination(store, text(args, "tabId"_L1), forward));
    };
}

// The tools whose input names only a tab: their answer names it too (its
// file, else its title), so that the person reading the run, now or in the
// stored thread, sees which tab was saved or closed.
bool namesItsTab(const QString& toolName) {
    return toolName == "saveEditor"_L1 || toolName == "saveSpreadsheet"_L1 || toolName == "saveSlides"_L1 ||
           toolName == "validateSlides"_L1 || toolName == "closeTab"_L1;
}

// Adds the tab's file and title, as they were before the work ran (a closed
// tab is gone after it), to what the work answers.
Work naming(Work work) {
    return [work = std::move(work)](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
        const std::optional<WorkspaceTab> tab = workspacetools::findTab(store, text(args, "tabId"_L1), std::nullopt);
        if (!tab)
            return work(store, args, std::move(reply));
        work(store, args, [tab = *tab, reply = std::move(reply)](QJsonObject result) {
            if (tab.filePath && !tab.isUntitled && !result.contains("path"_L1))
                result.insert("path"_L1, pathForAgent(*tab.filePath));
            if (!result.contains("title"_L1))
                result.insert("title"_L1, tab.title);
            reply(result);
        });
    };
}

// Work that answers at once.
Work now(std::function<QJsonObject(WorkspaceStore&, const DecodedArgs&)> step) {
    return [step = std::move(step)](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
        reply(step(store, args));
    };
}

// Work on a document tab that first waits (bounded) for the tab's file to
// load: restored tabs load on first touch, and an answer from a buffer whose
// file has not arrived would be an empty text.
Work afterLoad(WorkspaceTab::Kind kind, Work work) {
    return [kind, work = std::move(work)](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
        QPointer<WorkspaceStore> guarded(&store);
        documenttabs::whenLoaded(store, text(args, "tabId"_L1), kind, [guarded, work, args, reply] {
            if (!guarded)
                return reply(ToolOutcome::failure(u"The workspace is no longer open."_s));
            work(*guarded, args, reply);
        });
    };
}

// An edit of a whole document stands on what the agent saw of it; for a tab
// it never read, that is the content when it asks (before the approval,
// while the person may go on typing).
BoundWork notingWhatWasAsked(WorkspaceTab::Kind kind, Work work) {
    return [kind, work = std::move(work)](const ToolBindings& bindings, const DecodedArgs& args) {
        if (bindings.workspace)
            documenttabs::AgentView::of(*bindings.workspace).noteAsked(*bindings.workspace, text(args, "tabId"_L1), kind);
        return work;
    };
}

const std::map<QString, BuiltTool>& builtTools() {
    using Kind = WorkspaceTab::Kind;
    const QString unknownBrowserTab = u"Unknown browser tab."_s;
    static const std::map<QString, BuiltTool> tools{
        {u"readEditor"_s, {afterLoad(Kind::editor, now([](auto& store, auto& args) { return workspacetools::readEditor(store, text(args, "tabId"_L1)); })), {}}},
        {u"readBrowser"_s, {[](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
             browsertools::readBrowser(store, text(args, "tabId"_L1), args.value("includeHtml"_L1).toBool(), {}, std::move(reply));
         }, {}}},
        {u"browserSnapshot"_s, {[](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
             browsertools::snapshot(store, text(args, "tabId"_L1), {}, std::move(reply));
         }, {}}},
        {u"browserClick"_s, {{}, unknownBrowserTab, {}, {}, [](WorkspaceStore& store, const DecodedArgs& args, DestinationAnswer answer) {
             browsertools::destination(store, text(args, "tabId"_L1), text(args, "ref"_L1), std::nullopt, std::move(answer));
         }, [](WorkspaceStore& store, const DecodedArgs& args, const std::optional<QUrl>& checked, ResultReply reply) {
             browsertools::click(store, text(args, "tabId"_L1), text(args, "ref"_L1), checked, std::move(reply));
         }}},
        {u"browserType"_s, {{}, unknownBrowserTab, {}, {}, [](WorkspaceStore& store, const DecodedArgs& args, DestinationAnswer answer) {
             if (!args.value("submit"_L1).toBool())
                 return answer(std::nullopt);
             browsertools::destination(store, text(args, "tabId"_L1), text(args, "ref"_L1), text(args, "text"_L1), std::move(answer));
         }, [](WorkspaceStore& store, const DecodedArgs& args, const std::optional<QUrl>& checked, ResultReply reply) {
             browsertools::type(store, text(args, "tabId"_L1), text(args, "ref"_L1), text(args, "text"_L1),
                                args.value("submit"_L1).toBool(), checked, std::move(reply));
         }}},
        {u"browserScroll"_s, {[](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
             browsertools::scroll(store, text(args, "tabId"_L1), optionalText(args, "ref"_L1),
                                  optionalText(args, "direction"_L1), optionalInt(args, "amount"_L1), std::move(reply));
         }, unknownBrowserTab}},
        {u"browserBack"_s, {now([](auto& store, auto& args) { return navigationtools::back(store, text(args, "tabId"_L1)); }), unknownBrowserTab, {}, {}, historyDestination(false)}},
        {u"browserForward"_s, {now([](auto& store, auto& args) { return navigationtools::forward(store, text(args, "tabId"_L1)); }), unknownBrowserTab, {}, {}, historyDestination(true)}},
        {u"reloadBrowser"_s, {now([](auto& store, auto& args) { return navigationtools::reload(store, text(args, "tabId"_L1)); }), unknownBrowserTab}},
        {u"openBrowser"_s, {{}, {}, [](const ToolBindings& bindings, const DecodedArgs&) -> Work {
             // The site the person allowed to open is the one the tab may stay on unasked.
             return now([origins = bindings.origins](auto& store, auto& args) {
                 const QJsonObject result = navigationtools::openBrowser(store, text(args, "url"_L1));
                 const std::optional<QUuid> tab = parseUuid(result.value("tabId"_L1).toString());
                 if (tab && origins)
                     origins->allow(*tab, originOf(resolveAgentAddress(text(args, "url"_L1)).url.value_or(QUrl())));
                 return result;
             });
         }}},
        {u"navigateBrowser"_s, {now([](auto& store, auto& args) {
             return navigationtools::navigate(store, text(args, "tabId"_L1), text(args, "url"_L1));
         }), u"Unknown browser tab or invalid url."_s, {}, {}, [](WorkspaceStore&, const DecodedArgs& args, DestinationAnswer answer) {
             answer(resolveAgentAddress(text(args, "url"_L1)).url);
         }}},
        {u"openFile"_s, {now([](auto& store, auto& args) { return workspacetools::openFile(store, text(args, "path"_L1)); }), {}}},
        {u"newDocument"_s, {now([](auto& store, auto&) { return workspacetools::newDocument(store); }), {}}},
        {u"newFile"_s, {now([](auto& store, auto&) { return workspacetools::newFile(store); }), {}}},
        {u"newSlides"_s, {now([](auto& store, auto&) { return workspacetools::newSlides(store); }), {}}},
        {u"newSpreadsheet"_s, {now([](auto& store, auto&) { return workspacetools::newSpreadsheet(store); }), {}}},
        {u"saveEditor"_s, {afterLoad(Kind::editor, now([](auto& store, auto& args) { return workspacetools::saveEditor(store, text(args, "tabId"_L1)); })), {}}},
        {u"newExplorer"_s, {now([](auto& store, auto& args) { return workspacetools::newExplorer(store, optionalText(args, "path"_L1)); }), {}}},
        {u"listDirectory"_s, {now([](auto& store, auto& args) {
             return workspacetools::listDirectory(store, text(args, "tabId"_L1), optionalInt(args, "limit"_L1));
         }), {}}},
        {u"newCommand"_s, {now([](auto& store, auto&) { return workspacetools::newCommand(store); }), {}}},
        {u"editEditor"_s, {{}, {}, notingWhatWasAsked(Kind::editor, [](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
             workspacetools::editEditor(store, text(args, "tabId"_L1), text(args, "text"_L1), std::move(reply));
         }), [](WorkspaceStore& store, const DecodedArgs& args) {
             return workspacetools::editRefusal(store, text(args, "tabId"_L1));
         }}},
        {u"runCommand"_s, {[](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
             commandtools::runCommand(store, text(args, "tabId"_L1), text(args, "command"_L1), std::move(reply));
         }, {}}},
        {u"readCommand"_s, {now([](auto& store, auto& args) { return commandtools::readCommand(store, text(args, "tabId"_L1)); }), {}}},
        {u"closeTab"_s, {now([](auto& store, auto& args) { return workspacetools::closeTab(store, text(args, "tabId"_L1)); }), {}}},
        {u"readSlides"_s, {afterLoad(Kind::slides, now([](auto& store, auto& args) { return slidetools::readSlides(store, text(args, "tabId"_L1)); })), {}}},
        {u"editSlides"_s, {{}, {}, notingWhatWasAsked(Kind::slides, afterLoad(Kind::slides, now([](auto& store, auto& args) {
             return slidetools::editSlides(store, text(args, "tabId"_L1), text(args, "text"_L1));
         }))), [](WorkspaceStore& store, const DecodedArgs& args) {
             return slidetools::editRefusal(store, text(args, "tabId"_L1));
         }}},
        {u"readSheet"_s, {afterLoad(Kind::spreadsheet, now([](auto& store, auto& args) {
             return sheettools::readSheet(store, text(args, "tabId"_L1), optionalText(args, "sheet"_L1),
                                          optionalText(args, "range"_L1));
         })), {}}},
        {u"writeCells"_s, {{}, {}, notingWhatWasAsked(Kind::spreadsheet, afterLoad(Kind::spreadsheet, now([](auto& store, auto& args) {
             return sheettools::writeCells(store, text(args, "tabId"_L1), optionalText(args, "sheet"_L1),
                                           args.value("cells"_L1).toObject());
         })))}},
        {u"saveSpreadsheet"_s, {afterLoad(Kind::spreadsheet, now([](auto& store, auto& args) { return sheettools::saveSpreadsheet(store, text(args, "tabId"_L1)); })), {}}},
        {u"saveSlides"_s, {afterLoad(Kind::slides, now([](auto& store, auto& args) { return slidetools::saveSlides(store, text(args, "tabId"_L1)); })), {}}},
        {u"validateSlides"_s, {{}, {}, [](const ToolBindings& bindings, const DecodedArgs&) -> Work {
             return afterLoad(Kind::slides, [gate = bindings.gate](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
                 slidetools::validateSlides(store, text(args, "tabId"_L1), gate, std::move(reply));
             });
         }}},
        {u"exportSlides"_s, {{}, {}, [](const ToolBindings& bindings, const DecodedArgs& asked) -> Work {
             // The approval's summary said whether the export replaces a file; only then may it.
             const bool replaceConfirmed = slidetools::exportReplacesFile(text(asked, "format"_L1), optionalText(asked, "outputPath"_L1));
             return afterLoad(Kind::slides, [gate = bindings.gate, replaceConfirmed](WorkspaceStore& store, const DecodedArgs& args, ResultReply reply) {
                 slidetools::exportSlides(store, text(args, "tabId"_L1), text(args, "format"_L1),
                                          optionalText(args, "outputPath"_L1), replaceConfirmed, gate, std::move(reply));
             });
         }}},
    };
    return tools;
}

// Runs the work against the turn's workspace, if it is still there.
void runWork(const ToolBindings& bindings, const Work& work, const DecodedArgs& args, ToolReply reply) {
    if (!bindings.workspace) {
        reply(toolErrorJSON(u"The workspace is no longer open."_s));
        return;
    }
    work(*bindings.workspace, args, [reply = std::move(reply)](const QJsonObject& result) { reply(toolResultJSON(result)); });
}

// The work, publishing the call's part as done just before a result that is no failure.
Work showingDone(const ToolBindings& bindings, const ToolCall& call, Work work) {
    return [bindings, call, work = std::move(work)](WorkspaceStore& store, const DecodedArgs& args, ResultReply done) {
        work(store, args, [bindings, call, done = std::move(done)](const QJsonObject& result) {
            if (bindings.publishToolPart && ToolOutcome::read(result).kind == ToolOutcome::Kind::Done)
                bindings.publishToolPart(makeToolPart(call, ChatToolState::OutputAvailable));
            done(result);
        });
    };
}

}  // namespace

ToolHandler builtToolHandler(const ToolBindings& bindings, const QString& toolName, ApprovalClass approval) {
    const auto found = builtTools().find(toolName);
    if (found == builtTools().end())
        return {};
    const BuiltTool& tool = found->second;
    if (approval == ApprovalClass::None) {
        const bool showsDone = showsDonePart(toolName);
        return [bindings, work = tool.work, showsDone](const ToolCall& call, ToolReply reply) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [bindings, work, showsDone, call, reply = std::move(reply)] {
                    runWork(bindings, showsDone ? showingDone(bindings, call, work) : work, call.args, reply);
                },
                Qt::QueuedConnection);
        };
    }
    const bool showsDone = showsDonePart(toolName);
    return [bindings, approval, tool, showsDone](const ToolCall& call, ToolReply reply) {
        // An approval of an edit that will be refused would waste the person's decision.
        if (tool.refusal && bindings.workspace) {
            if (const std::optional<QString> why = tool.refusal(*bindings.workspace, call.args)) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [reply = std::move(reply), why = *why] { reply(toolResultJSON(ToolOutcome::failure(why))); },
                    Qt::QueuedConnection);
                return;
            }
        }
        Work work = tool.bind ? tool.bind(bindings, call.args) : tool.work;
        if (namesItsTab(call.toolName))
            work = naming(std::move(work));
        // What was checked before asking is what the work may load.
        auto checked = std::make_shared<std::optional<QUrl>>();
        if (tool.checkedWork) {
            work = [checkedWork = tool.checkedWork, checked](WorkspaceStore& store, const DecodedArgs& args, ResultReply done) {
                checkedWork(store, args, *checked, std::move(done));
            };
        }
        Destination destination;
        if (tool.destination) {
            destination = [workspace = bindings.workspace, find = tool.destination, args = call.args, checked](DestinationAnswer answer) {
                if (!workspace)
                    return answer(std::nullopt);
                find(*workspace, args, [checked, answer](const std::optional<QUrl>& url) {
                    *checked = url;
                    answer(url);
                });
            };
        }
        if (showsDone)
            work = showingDone(bindings, call, std::move(work));
        runAskingTool(
            bindings, call, approval,
            [workspace = bindings.workspace, name = call.toolName, args = call.args](const PageMove& move) {
                return approvalSummary(name, args, workspace, move);
            },
            tool.invalidTabError,
            [bindings, work = std::move(work), args = call.args](ToolReply done) { runWork(bindings, work, args, std::move(done)); },
            std::move(reply), std::move(destination));
    };
}

}  // namespace orvel::agent
