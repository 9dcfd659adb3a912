// The summaries the person reads before allowing a call (ToolRegistry.h).
#include "OrvelBramil/Agent/ToolRegistry.h"

#include "OrvelBramil/Agent/Tools/SlideToolWork.h"
#include "OrvelBramil/Agent/Tools/SpreadsheetToolWork.h"
#include "OrvelBramil/Agent/Tools/WorkspaceToolWork.h"
#include "OrvelBramil/Foundation/HiddenCharacters.h"
#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Workspace/DocumentNames.h"
#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/AddressResolution.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace orvel::agent {

using namespace Qt::StringLiterals;

namespace {

using Kind = WorkspaceTab::Kind;

// A missing argument reads as an empty string here, so code that must tell "absent" from "given
// but empty" asks args.contains() first, as the sheet, path and outputPath cases do.
QString text(const DecodedArgs& args, QLatin1StringView key) {
    return args.value(key).toString();
}

QString quoted(const QString& name) { return workspacetools::quotedForPerson(name); }

// A path as the file it opens: absolute, ".." taken away and links followed.
QString resolvedPath(const QString& path) { return workspacetools::resolvedPathForPerson(path); }

// An address as it is loaded: what the agent's tools resolve it to.
QString fullAddress(const QString& given) {
    // Text that does not resolve to a URL is shown as the agent gave it, still with its hidden
    // characters made visible. FullyEncoded keeps non-ASCII characters in their encoded form, so
    // the person reads the address in its wire spelling rather than a prettified one.
    const AgentAddress address = resolveAgentAddress(given);
    return showHiddenCharacters(address.url ? address.url->toString(QUrl::FullyEncoded) : given);
}

QString fullAddress(const QUrl& url) { return showHiddenCharacters(url.toString(QUrl::FullyEncoded)); }

// Without a workspace there is no tab, the same answer as for an id that findTab does not know.
// The callers then word the summary from the raw tabId, so a summary can be made in either case.
std::optional<WorkspaceTab> tabOf(WorkspaceStore* workspace, const DecodedArgs& args, std::optional<Kind> kind) {
    return workspace ? workspacetools::findTab(*workspace, text(args, "tabId"_L1), kind) : std::nullopt;
}

QString tabName(const WorkspaceTab& tab) { return workspacetools::nameForPerson(tab); }

// "Save /home/ada/notes.md"; an untitled document is saved where the person
// chooses, which the save panel asks.
QString saveSummary(WorkspaceStore* workspace, const DecodedArgs& args, Kind kind, const QString& noun) {
    const std::optional<WorkspaceTab> tab = tabOf(workspace, args, kind);
    if (!tab)
        return u"Save "_s + noun + u" tab "_s + text(args, "tabId"_L1);
    // The untitled flag wins over a file path: such a tab is described by its title and the
    // promise of a choice, even if a path is set.
    if (tab->isUntitled || !tab->filePath)
        return u"Save "_s + quoted(tab->title) + u" \u2014 you choose where"_s;
    return u"Save "_s + tabName(*tab);
}

// A cell address's place for ordering: row, then column; an address that is
// not one goes last, in text order.
std::tuple<int, int, int, QString> cellOrder(const QString& address) {
    // Accepts one to three letters and one to seven digits, each with an optional "$", so both
    // numbers computed below fit an int.
    static const QRegularExpression pattern(u"^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"_s);
    const QRegularExpressionMatch match = pattern.match(address);
    // The leading 1 sorts every non-address after the real addresses, which lead with 0; the text
    // in the last field then orders them among themselves.
    if (!match.hasMatch())
        return {1, 0, 0, address};
    // Letters are read as base-26 digits from A = 1 to Z = 26: "B" gives 2, and "AA" gives 1 * 26
    // + 1 = 27. So "$AA$3" becomes {0, 3, 27, "$AA$3"}, and Z3, with column 26, comes before it.
    int column = 0;
    for (const QChar letter : match.captured(1).toUpper())
        column = column * 26 + (letter.unicode() - u'A' + 1);
    return {0, match.captured(2).toInt(), column, address};
}

QString cellsSummary(WorkspaceStore* workspace, const DecodedArgs& args) {
    const QJsonObject cells = args.value("cells"_L1).toObject();
    // The keys come in text order, which would put A10 before A2. Sorting by cellOrder lists B1,
    // A2, A10: first by row, then by column. The strings stay unchanged, because they are used
    // again below to look up the values.
    QStringList addresses = cells.keys();
    std::sort(addresses.begin(), addresses.end(),
              [](const QString& a, const QString& b) { return cellOrder(a) < cellOrder(b); });
    const std::optional<WorkspaceTab> tab = tabOf(workspace, args, Kind::spreadsheet);
    // askedArgs() fills in the sheet name beforehand when it can, so "the active sheet" is the
    // wording for a call whose sheet could not be found out.
    const QString sheet = args.contains("sheet"_L1) ? u"sheet "_s + quoted(text(args, "sheet"_L1)) : u"the active sheet"_s;
    const QString count = addresses.size() == 1 ? u"1 cell"_s : QString::number(addresses.size()) + u" cells"_s;
    QString summary = u"Write "_s + count + u" on "_s + sheet + u" of "_s +
                      (tab ? tabName(*tab) : u"sheet tab "_s + text(args, "tabId"_L1)) + u':';
    for (const QString& address : std::as_const(addresses))
        summary += u'\n' + showHiddenCharacters(address) + u" = "_s + showHiddenCharacters(cells.value(address).toString());
    return summary;
}

// The whole new text under a line naming what it replaces.
QString editSummary(WorkspaceStore* workspace, const DecodedArgs& args) {
    const std::optional<WorkspaceTab> tab = tabOf(workspace, args, Kind::editor);
    const QString name = tab ? tabName(*tab) : u"editor tab "_s + text(args, "tabId"_L1);
    const QString replacement = text(args, "text"_L1);
    // An empty replacement wipes the document, so it gets its own wording instead of a "with:"
    // followed by nothing.
    if (replacement.isEmpty())
        return u"Empty the text of "_s + name;
    return u"Replace the text of "_s + name + u" with:\n"_s + replacement;
}

// Any kind of tab can be closed, so the lookup passes no kind. A tab with a file shows its title
// together with the resolved path, and an untitled or fileless one shows just its name.
QString closeSummary(WorkspaceStore* workspace, const DecodedArgs& args) {
    const std::optional<WorkspaceTab> tab = tabOf(workspace, args, std::nullopt);
    if (!tab)
        return u"Close tab "_s + text(args, "tabId"_L1);
    if (tab->filePath && !tab->isUntitled)
        return u"Close "_s + quoted(tab->title) + u" ("_s + resolvedPath(*tab->filePath) + u')';
    return u"Close "_s + tabName(*tab);
}

const QString controlThisTab = u"Allow the agent to control this browser tab \u2014 "_s;

// A browser action's summary: the action, where it leads and, when the page
// has moved off the site allowed for it, where the page now is.
QString browserSummary(const QString& action, const PageMove& move, bool namesDestination = true) {
    // Pass namesDestination as false when `action` already spells out the address, or the
    // destination would be named twice. The pageLeft note does not depend on it and is added
    // whenever that address is set.
    QString summary = controlThisTab + action;
    if (namesDestination && move.destination)
        summary += u", which opens "_s + fullAddress(*move.destination);
    if (move.pageLeft)
        summary += u" (the page is now at "_s + fullAddress(*move.pageLeft) + u')';
    return summary;
}

// The typed text in quotes, marks shown, and whether it is sent.
QString typeAction(const DecodedArgs& args) {
    QString action = u"Type "_s + quoted(text(args, "text"_L1)) + u" into "_s + text(args, "ref"_L1);
    // A missing "submit" reads as false, so the words "and submit" appear just for an explicit
    // true.
    if (args.value("submit"_L1).toBool())
        action += u" and submit"_s;
    return action;
}

}  // namespace

// Fills in the sheet a writeCells call leaves out, so that the summary can name it instead of
// saying "the active sheet". Other tools, calls that already name a sheet and calls without a
// workspace come back unchanged.
DecodedArgs askedArgs(const QString& toolName, DecodedArgs args, WorkspaceStore* workspace) {
    if (toolName != "writeCells"_L1 || args.contains("sheet"_L1) || !workspace)
        return args;
    // When no active sheet is found the arguments stay without one, and cellsSummary() falls back
    // to its general wording.
    if (const std::optional<QString> active = sheettools::activeSheetName(*workspace, text(args, "tabId"_L1)))
        args.insert("sheet"_L1, *active);
    return args;
}

// Picks the wording by tool name and takes the details from the arguments, the workspace and, for
// actions on an existing browser tab, `move`. It changes nothing in the workspace itself. The
// workspace may be null: the helpers that look up a tab then describe it by its id.
QString approvalSummary(const QString& toolName, const DecodedArgs& args, WorkspaceStore* workspace, const PageMove& move) {
    const QString tabId = text(args, "tabId"_L1);
    if (toolName == "browserClick"_L1)
        return browserSummary(u"Click "_s + text(args, "ref"_L1), move);
    if (toolName == "browserType"_L1)
        return browserSummary(typeAction(args), move);
    if (toolName == "browserScroll"_L1)
        return browserSummary(u"Scroll browser tab"_s, move);
    // Back and forward put the destination into the action text when it is known, hence the false
    // at the end; otherwise the summary says just "Go back".
    if (toolName == "browserBack"_L1)
        return browserSummary(u"Go back"_s + (move.destination ? u" to "_s + fullAddress(*move.destination) : QString()), move, false);
    if (toolName == "browserForward"_L1)
        return browserSummary(u"Go forward"_s + (move.destination ? u" to "_s + fullAddress(*move.destination) : QString()), move, false);
    if (toolName == "reloadBrowser"_L1)
        return browserSummary(u"Reload page"_s, move);
    // The address comes from the call's own argument, resolved by fullAddress(), so
    // browserSummary() is told not to add a destination.
    if (toolName == "navigateBrowser"_L1)
        return browserSummary(u"Navigate to "_s + fullAddress(text(args, "url"_L1)), move, false);
    // Opening a browser does not act on a page already allowed, so it bypasses browserSummary()
    // and `move`. A url of nothing but spaces counts as none and leaves out the "at" part.
    if (toolName == "openBrowser"_L1) {
        const QString url = text(args, "url"_L1);
        return u"Allow the agent to control a browser tab \u2014 Open browser"_s +
               (url.trimmed().isEmpty() ? QString() : u" at "_s + fullAddress(url));
    }
    if (toolName == "openFile"_L1)
        return text(args, "path"_L1).isEmpty() ? u"Open a file (none is named)"_s : u"Open "_s + resolvedPath(pathFromAgent(text(args, "path"_L1)));
    if (toolName == "newDocument"_L1)
        return u"Create a new Markdown document"_s;
    if (toolName == "newFile"_L1)
        return u"Create a new plain file"_s;
    if (toolName == "newSlides"_L1)
        return u"Create a new slides deck"_s;
    if (toolName == "newSpreadsheet"_L1)
        return u"Create a new Sheets tab"_s;
    if (toolName == "writeCells"_L1)
        return cellsSummary(workspace, args);
    if (toolName == "saveSpreadsheet"_L1)
        return saveSummary(workspace, args, Kind::spreadsheet, u"sheet"_s);
    // The first line comes from slidetools and the whole new deck text follows it, so the person
    // can read what will be written.
    if (toolName == "editSlides"_L1)
        return slidetools::editSummary(workspace, tabId, text(args, "text"_L1)) + u":\n"_s + text(args, "text"_L1);
    if (toolName == "saveSlides"_L1)
        return saveSummary(workspace, args, Kind::slides, u"slides"_s);
    if (toolName == "validateSlides"_L1) {
        const std::optional<WorkspaceTab> tab = tabOf(workspace, args, Kind::slides);
        return u"Validate "_s + (tab ? tabName(*tab) : u"slides tab "_s + tabId);
    }
    // An absent outputPath is passed as nullopt and an empty one as an empty string, which lets
    // exportSummary() tell them apart.
    if (toolName == "exportSlides"_L1)
        return showHiddenCharacters(slidetools::exportSummary(
            workspace, tabId, text(args, "format"_L1),
            args.contains("outputPath"_L1) ? std::optional(text(args, "outputPath"_L1)) : std::nullopt));
    if (toolName == "editEditor"_L1)
        return editSummary(workspace, args);
    if (toolName == "saveEditor"_L1)
        return saveSummary(workspace, args, Kind::editor, u"editor"_s);
    if (toolName == "newExplorer"_L1)
        return args.contains("path"_L1) ? u"Open File Explorer at "_s + resolvedPath(pathFromAgent(text(args, "path"_L1))) : u"Open File Explorer"_s;
    if (toolName == "newCommand"_L1)
        return u"Open a new command tab"_s;
    if (toolName == "runCommand"_L1) {
        // The tab says in which folder the command runs, and which shell it
        // joins when several are open. It goes before the command, on its
        // line: a one-line command stays one line, allowed at once, and no
        // text of the command can pose as the tab after it.
        const std::optional<WorkspaceTab> tab = tabOf(workspace, args, Kind::command);
        const QString command = u"$ "_s + showHiddenCharacters(text(args, "command"_L1));
        return tab ? u"In "_s + tabName(*tab) + u": "_s + command : command;
    }
    if (toolName == "closeTab"_L1)
        return closeSummary(workspace, args);
    // A tool without wording of its own is shown by its bare name; a new tool that needs details
    // for the person must get a branch above.
    return toolName;
}

}  // namespace orvel::agent
