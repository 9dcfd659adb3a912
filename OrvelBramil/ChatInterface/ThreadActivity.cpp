#include "OrvelBramil/ChatInterface/ThreadActivity.h"

#include "OrvelBramil/ChatInterface/AssistantBlocks.h"
#include "OrvelBramil/Conversation/ToolOutcome.h"
#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Foundation/HiddenCharacters.h"
#include "OrvelBramil/Foundation/SystemPath.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace orvel::ThreadActivity {

namespace {

struct VerbPair {
    QString live;
    QString settled;
    QString infinitive;
};

const QHash<QString, VerbPair>& verbTable() {
    static const QHash<QString, VerbPair> table = [] {
        const VerbPair edit{"Editing", "Edited", "edit"}, save{"Saving", "Saved", "save"},
            write{"Writing", "Wrote", "write"}, create{"Creating", "Created", "create"},
            open{"Opening", "Opened", "open"}, read{"Reading", "Read", "read"}, browse{"Browsing", "Browsed", "browse"},
            navigate{"Navigating", "Navigated", "navigate"};
        return QHash<QString, VerbPair>{
            {"editEditor", edit},
            {"saveEditor", save},
            {"newDocument", create},
            {"newFile", create},
            {"openFile", open},
            {"readEditor", read},
            {"newSlides", create},
            {"editSlides", edit},
            {"saveSlides", save},
            {"newSpreadsheet", create},
            {"readSheet", read},
            {"writeCells", edit},
            {"saveSpreadsheet", save},
            {"validateSlides", {"Checking", "Checked", "check"}},
            {"exportSlides", {"Exporting", "Exported", "export"}},
            {"runCommand", {"Running", "Ran", "run"}},
            {"newCommand", open},
            {"newExplorer", open},
            {"listDirectory", {"Listing", "Listed", "list"}},
            {"openBrowser", browse},
            {"navigateBrowser", browse},
            {"readBrowser", read},
            {"browserSnapshot", {"Inspecting", "Inspected", "inspect"}},
            {"browserClick", {"Clicking", "Clicked", "click"}},
            {"browserType", {"Typing", "Typed", "type"}},
            {"browserScroll", {"Scrolling", "Scrolled", "scroll"}},
            {"browserBack", navigate},
            {"browserForward", navigate},
            {"reloadBrowser", {"Reloading", "Reloaded", "reload"}},
            {"closeTab", {"Closing", "Closed", "close"}},
            {"ask_question", {"Asking", "Asked", "ask"}},
            {"write_file", write},
        };
    }();
    return table;
}

VerbPair verbs(const QString& toolName) {
    static const VerbPair fallback{"Using", "Used", "use"};
    return verbTable().value(toolName, fallback);
}

const QStringList& detailKeys() {
    static const QStringList keys{"title", "name", "path", "filePath", "url", "command", "query", "text", "content"};
    return keys;
}

const QSet<QString>& editTools() {
    static const QSet<QString> tools{"editEditor", "editSlides", "saveEditor", "saveSlides", "writeCells", "saveSpreadsheet"};
    return tools;
}

// The calls that make a document: told apart from edits, since nothing
// existed before them.
const QSet<QString>& createTools() {
    static const QSet<QString> tools{"newDocument", "newFile", "newSlides", "newSpreadsheet"};
    return tools;
}

const QSet<QString>& exploreTools() {
    static const QSet<QString> tools{"openFile", "readEditor", "readBrowser", "browserSnapshot", "readSheet",
                                     "listDirectory"};
    return tools;
}

// The explores that read a web page, counted as pages rather than files.
const QSet<QString>& pageTools() {
    static const QSet<QString> tools{"readBrowser", "browserSnapshot"};
    return tools;
}

// The calls whose input names only a tab and whose short answer names it.
const QSet<QString>& namedByOutput() {
    static const QSet<QString> tools{"saveEditor", "saveSpreadsheet", "saveSlides", "validateSlides", "closeTab",
                                     "browserBack", "browserForward"};
    return tools;
}

// The calls that load an address: their step names it whole.
const QSet<QString>& navigationTools() {
    static const QSet<QString> tools{"openBrowser", "navigateBrowser", "browserBack", "browserForward", "browserClick",
                                     "browserType"};
    return tools;
}

const QSet<QString>& commandTools() {
    static const QSet<QString> tools{"runCommand"};
    return tools;
}

// The calls a summary counts rather than names one by one.
bool isCounted(const ChatToolPart& tool) {
    return createTools().contains(tool.toolName) || editTools().contains(tool.toolName)
           || exploreTools().contains(tool.toolName) || commandTools().contains(tool.toolName);
}

// Lines end at a line feed of its own; "\r\n" is one character that does not split.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r')) {
            lines.append(text.mid(from, i - from));
            from = i + 1;
        }
    }
    lines.append(text.mid(from));
    return lines;
}

QString firstLine(const QString& value) {
    for (const QString& line : splitLines(value)) {
        if (!line.isEmpty())
            return line;
    }
    return value;
}

// A path as the agent gives it (a name that is not UTF-8 as a file URL),
// for a person to read.
QString lastPathComponent(const QString& path) {
    QString p = readablePath(pathFromAgent(path));
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0 || p.size() == 1)
        return p;
    return p.mid(slash + 1);
}

// A \uD800-\uDBFF escape not followed by a low-surrogate escape (or a lone low
// one): the capture was cut inside a surrogate pair.
bool hasBrokenSurrogateEscape(const QString& captured) {
    static const QRegularExpression escape(QStringLiteral(R"re(\\u([0-9A-Fa-f]{4}))re"));
    bool expectLow = false;
    qsizetype lastEnd = -1;
    auto it = escape.globalMatch(captured);
    while (it.hasNext()) {
        const auto m = it.next();
        const uint unit = m.captured(1).toUInt(nullptr, 16);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (expectLow && (!low || m.capturedStart() != lastEnd))
            return true;
        if (!expectLow && low)
            return true;
        expectLow = high;
        lastEnd = m.capturedEnd();
    }
    return expectLow;
}

bool isTool(const ChatPart& part) {
    return std::holds_alternative<ChatToolPart>(part);
}

ChatParts activityParts(const ChatParts& parts) {
    ChatParts kept;
    for (const ChatPart& part : parts) {
        if (std::holds_alternative<ChatReasoningPart>(part)) {
            kept.push_back(part);
        } else if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
            if (tool->toolName == QLatin1String("todo")
                || (!AssistantBlocks::contentTools().contains(tool->toolName)
                    && tool->state != ChatToolState::ApprovalRequested))
                kept.push_back(part);
        }
    }
    return kept;
}

void appendBit(std::vector<Bit>& bits, QString verb, const QString& detail) {
    if (!bits.empty())
        verb = verb.toLower();
    bits.push_back({verb, detail});
}

QString counted(qsizetype count, const QString& noun) {
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// A call that failed or was refused did not do its work: it is named on its
// own ("couldn't save notes.md", "not allowed to run make"), never counted
// among what was done.
bool didNotHappen(const ChatToolPart& part) {
    const ChatToolState state = shownState(part);
    return state == ChatToolState::OutputError || state == ChatToolState::OutputDenied;
}

bool hasRun(const ChatToolPart& part) {
    switch (part.state) {
    case ChatToolState::InputStreaming:
    case ChatToolState::InputAvailable:
    case ChatToolState::ApprovalRequested: return false;
    case ChatToolState::OutputAvailable:
    case ChatToolState::OutputError:
    case ChatToolState::OutputDenied: return true;
    }
    return true;
}

// A summary names this many bits and counts the rest: a title naming a
// thousand calls was laid out again at each new one.
constexpr std::size_t kMostNamedBits = 6;

// Appends the bits of `tools`; past kMostNamedBits it only counts them, in `unnamed`.
void appendToolBits(std::vector<Bit>& bits, const std::vector<const ChatToolPart*>& tools, bool live,
                    std::size_t& unnamed) {
    qsizetype creations = 0, edits = 0, explores = 0, pages = 0, commands = 0;
    QString lastCreationChip, lastEditChip;
    const auto stopped = [live](const ChatToolPart* tool) { return !live && endedUnfinished(*tool); };
    // While the run goes on, a call still waiting its turn has done nothing.
    const auto waiting = [live](const ChatToolPart* tool) { return live && !hasRun(*tool); };
    for (const ChatToolPart* tool : tools) {
        if (stopped(tool) || waiting(tool) || didNotHappen(*tool))
            continue;
        if (createTools().contains(tool->toolName)) {
            ++creations;
            lastCreationChip = chip(*tool);
        } else if (editTools().contains(tool->toolName)) {
            ++edits;
            lastEditChip = chip(*tool);
        } else if (pageTools().contains(tool->toolName)) {
            ++pages;
        } else if (exploreTools().contains(tool->toolName)) {
            ++explores;
        } else if (commandTools().contains(tool->toolName)) {
            ++commands;
        }
    }
    if (creations == 1)
        appendBit(bits, QStringLiteral("Created"), lastCreationChip);
    else if (creations > 1)
        appendBit(bits, QStringLiteral("Created"), QString::number(creations) + QStringLiteral(" files"));
    if (edits == 1)
        appendBit(bits, QStringLiteral("Edited"), lastEditChip);
    else if (edits > 1)
        appendBit(bits, QStringLiteral("Edited"), QString::number(edits) + QStringLiteral(" files"));
    if (explores > 0 || pages > 0) {
        QStringList read;
        if (explores > 0)
            read.append(counted(explores, QStringLiteral("file")));
        if (pages > 0)
            read.append(counted(pages, QStringLiteral("page")));
        appendBit(bits, QStringLiteral("Explored"), read.join(QStringLiteral(" and ")));
    }
    if (commands > 0)
        appendBit(bits, QStringLiteral("Ran"), counted(commands, QStringLiteral("command")));
    for (const ChatToolPart* tool : tools) {
        if (waiting(tool))
            continue;
        const bool named = bits.size() < kMostNamedBits;
        if (stopped(tool)) {
            if (!named) {
                ++unnamed;
                continue;
            }
            const Step s = stoppedStep(*tool);
            appendBit(bits, s.verb, s.chip);
            continue;
        }
        if (!didNotHappen(*tool) && isCounted(*tool))
            continue;
        if (!named) {
            ++unnamed;
            continue;
        }
        const Step settled = step(ChatPart(*tool), false);
        appendBit(bits, settled.verb, settled.chip);
    }
}

QString sentence(const std::vector<Bit>& bits) {
    QStringList clauses;
    for (const Bit& bit : bits)
        clauses.append(bit.detail.isEmpty() ? bit.verb : bit.verb + QLatin1Char(' ') + bit.detail);
    return clauses.join(QStringLiteral(", ")).trimmed();
}

}  // namespace

namespace {

// inputString over an input already parsed (`document` is null when it is no
// JSON yet), so that looking for several keys reads the text once.
std::optional<QString> inputString(const QJsonDocument& document, const QString& inputJSON, const QString& key) {
    if (document.isObject()) {
        const QJsonValue value = document.object().value(key);
        if (value.isString())
            return value.toString();
    }
    // The input may still be streaming: find the key's value up to the last
    // character received, closing quote or not. Most keys asked for are not
    // in it at all, which a plain search tells at a fraction of a match's cost.
    if (!inputJSON.contains(QLatin1Char('"') + key + QLatin1Char('"')))
        return std::nullopt;
    const QRegularExpression pattern(QLatin1Char('"') + QRegularExpression::escape(key)
                                     + QStringLiteral(R"re("\s*:\s*"((?:\\.|[^"\\])*))re"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return std::nullopt;
    const auto match = pattern.match(inputJSON);
    if (!match.hasMatch())
        return std::nullopt;
    const QString captured = match.captured(1);
    if (hasBrokenSurrogateEscape(captured))
        return captured;
    const QJsonDocument wrapped =
        QJsonDocument::fromJson(QByteArray("[\"") + captured.toUtf8() + QByteArray("\"]"));
    if (wrapped.isArray() && wrapped.array().size() == 1 && wrapped.array().at(0).isString())
        return wrapped.array().at(0).toString();
    return captured;
}

QJsonDocument parsedInput(const QString& inputJSON) { return QJsonDocument::fromJson(inputJSON.toUtf8()); }

}  // namespace

std::optional<QString> inputString(const std::optional<QString>& inputJSON, const QString& key) {
    if (!inputJSON || inputJSON->isEmpty())
        return std::nullopt;
    return inputString(parsedInput(*inputJSON), *inputJSON, key);
}

QString clip(const QString& text, int maximum) {
    const QString trimmed = text.trimmed();
    if (graphemeClusterCount(trimmed) <= maximum)
        return trimmed;
    return trimmed.left(graphemeOffset(trimmed, std::max(0, maximum - 1))) + QChar(0x2026);
}

QString shortURL(const QString& text) {
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    static const QRegularExpression www(QStringLiteral("^www\\."));
    QString host = url.host();
    host.replace(www, QString());
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/"))
        return host;
    if (graphemeClusterCount(path) > 48)
        path = path.left(graphemeOffset(path, 45)) + QChar(0x2026);
    return host + path;
}

bool runsCommand(const QString& toolName) { return commandTools().contains(toolName); }

QString displayName(const QString& toolName) {
    const QStringList pieces = toolName.split(QStringLiteral("__"), Qt::SkipEmptyParts);
    QString name = pieces.isEmpty() ? toolName : pieces.last();
    static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    name.replace(camel, QStringLiteral("\\1 \\2"));
    name.replace(separators, QStringLiteral(" "));
    name = name.trimmed();
    if (name.isEmpty())
        return toolName;
    return name.left(1).toUpper() + name.mid(1);
}

namespace {

// The first `limit` code units of a JSON text, cut where no escape is split:
// before any escape among the last 24 code units (a pair of \uXXXX at most),
// and before a high surrogate, alone or escaped, that would end it.
QString startOfInput(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    for (qsizetype at = end - 1; at >= std::max<qsizetype>(0, limit - 24); --at) {
        if (text.at(at) == u'\\')
            end = at;
    }
    qsizetype run = 0;
    while (run < end && text.at(end - 1 - run) == u'\\')
        ++run;
    if (run % 2 == 1)
        --end;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    // "\uD800" to "\uDBFF" ending the cut: the low half of its pair was cut off.
    if (end >= 6 && text.at(end - 6) == u'\\' && text.at(end - 5) == u'u') {
        bool ok = false;
        const uint unit = QStringView(text).sliced(end - 4, 4).toUInt(&ok, 16);
        if (ok && unit >= 0xD800 && unit <= 0xDBFF)
            end -= 6;
    }
    return text.first(end);
}

}  // namespace

namespace {

// A settled call's output as the object its handler answered, when it is
// short enough to read at each redraw (a page's text is not); the turn
// stores the answer as one JSON string.
std::optional<QJsonObject> smallOutput(const ChatToolPart& part) {
    if (!part.outputJSON || part.outputJSON->size() > kChipInputLength)
        return std::nullopt;
    QJsonDocument document = QJsonDocument::fromJson("[" + part.outputJSON->toUtf8() + "]");
    QJsonValue value = document.array().at(0);
    if (value.isString())
        value = QJsonDocument::fromJson(value.toString().toUtf8()).object();
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

QString outputString(const std::optional<QJsonObject>& output, QLatin1StringView key) {
    return output ? output->value(key).toString() : QString();
}

}  // namespace

QString chip(const ChatToolPart& part) {
    const QString input = part.inputJSON ? startOfInput(*part.inputJSON, kChipInputLength) : QString();
    const QJsonDocument document = input.isEmpty() ? QJsonDocument() : parsedInput(input);
    // What a person reads is what the call works on: a character that draws
    // nothing or turns the text around shows as its mark.
    const auto shown = [](const QString& value) { return clip(showHiddenCharacters(value), 80); };
    for (const QString& key : detailKeys()) {
        const auto value = input.isEmpty() ? std::nullopt : inputString(document, input, key);
        if (!value || value->isEmpty())
            continue;
        if (key == QLatin1String("path") || key == QLatin1String("filePath"))
            return shown(lastPathComponent(*value));
        if (key == QLatin1String("url")) {
            const QString shortened = shortURL(*value);
            return shown(shortened.isEmpty() ? *value : shortened);
        }
        if (key == QLatin1String("command") || key == QLatin1String("text") || key == QLatin1String("content"))
            return shown(firstLine(*value));
        return shown(*value);
    }
    // A call that names only a tab ("Save" a tab id) is named by what its
    // answer tells of the tab: its file or title.
    const std::optional<QJsonObject> output = namedByOutput().contains(part.toolName) ? smallOutput(part) : std::nullopt;
    if (const QString path = outputString(output, QLatin1StringView("path")); !path.isEmpty())
        return shown(lastPathComponent(path));
    if (const QString title = outputString(output, QLatin1StringView("title")); !title.isEmpty())
        return shown(title);
    if (const QString url = outputString(output, QLatin1StringView("url")); !url.isEmpty())
        return shown(shortURL(url).isEmpty() ? url : shortURL(url));
    // The tool's name where it would only repeat the verb ("Saving Save Editor")
    // says nothing; "Created New Document" still names what was made.
    const QString name = displayName(part.toolName);
    const auto verbs = verbTable().constFind(part.toolName);
    if (verbs != verbTable().constEnd()
        && name.split(QLatin1Char(' ')).contains(verbs->infinitive, Qt::CaseInsensitive))
        return QString();
    return name;
}

namespace {

// What a step tells beside its chip: the whole address a call loads (the
// chip keeps only the host and path) and the text typed into a page.
std::optional<QString> stepDetail(const ChatToolPart& part) {
    if (!navigationTools().contains(part.toolName))
        return std::nullopt;
    QStringList lines;
    if (part.toolName == QLatin1String("browserType")) {
        if (const auto typed = ThreadActivity::inputString(part.inputJSON, QStringLiteral("text")))
            lines.append(QChar(0x201C) + showHiddenCharacters(*typed) + QChar(0x201D));
    }
    QString url = outputString(smallOutput(part), QLatin1StringView("url"));
    if (url.isEmpty())
        url = ThreadActivity::inputString(part.inputJSON, QStringLiteral("url")).value_or(QString());
    if (!url.isEmpty())
        lines.append(showHiddenCharacters(url));
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

namespace {

// How a settled call's output reads; a call still running, or failed in the
// stream, reads done here and is judged by its state.
ToolOutcome::Reading outputReading(const ChatToolPart& part) {
    if (part.state != ChatToolState::OutputAvailable || !part.outputJSON)
        return {};
    return ToolOutcome::read(*part.outputJSON);
}

ChatToolState stateShown(const ChatToolPart& part, const ToolOutcome::Reading& output) {
    switch (output.kind) {
    case ToolOutcome::Kind::Failed: return ChatToolState::OutputError;
    case ToolOutcome::Kind::Denied: return ChatToolState::OutputDenied;
    case ToolOutcome::Kind::Done: break;
    }
    return part.state;
}

}  // namespace

ChatToolState shownState(const ChatToolPart& part) {
    return stateShown(part, outputReading(part));
}

Step step(const ChatPart& part, bool live) {
    if (const auto* tool = std::get_if<ChatToolPart>(&part)) {
        const VerbPair pair = verbs(tool->toolName);
        Step s;
        s.chip = chip(*tool);
        const ToolOutcome::Reading output = outputReading(*tool);
        const ChatToolState state = stateShown(*tool, output);
        s.detail = stepDetail(*tool);
        if (live) {
            s.verb = pair.live;
        } else if (state == ChatToolState::OutputError || state == ChatToolState::OutputDenied) {
            // A refused call was the person's choice, not a fault: it says so.
            s.verb = (state == ChatToolState::OutputDenied ? QStringLiteral("Not allowed to ") : QStringLiteral("Couldn't ")) +
                     pair.infinitive;
            std::optional<QString> why = tool->errorText;
            if (!why && !output.reason.isEmpty())
                why = output.reason;
            if (why)
                s.detail = s.detail ? *why + QLatin1Char('\n') + *s.detail : *why;
            s.failed = true;
        } else {
            s.verb = pair.settled;
        }
        return s;
    }
    Step s;
    s.verb = live ? QStringLiteral("Thinking") : QStringLiteral("Thought");
    if (const auto* reasoning = std::get_if<ChatReasoningPart>(&part))
        s.detail = reasoning->text;
    return s;
}

bool endedUnfinished(const ChatToolPart& part) {
    switch (shownState(part)) {
    case ChatToolState::InputStreaming:
    case ChatToolState::InputAvailable: return true;
    case ChatToolState::ApprovalRequested: return part.toolName != QLatin1String("ask_question");
    case ChatToolState::OutputAvailable:
    case ChatToolState::OutputError:
    case ChatToolState::OutputDenied: return false;
    }
    return false;
}

Step stoppedStep(const ChatToolPart& part) {
    Step s;
    s.verb = QStringLiteral("Stopped ") + verbs(part.toolName).live.toLower();
    s.chip = chip(part);
    return s;
}

QString label(const ChatToolPart& part, bool live) {
    const Step s = step(ChatPart(part), live);
    return s.chip.isEmpty() ? s.verb : s.verb + QLatin1Char(' ') + s.chip;
}

Summary summary(const ChatParts& parts, bool live) {
    const ChatParts activity = activityParts(parts);
    std::vector<const ChatToolPart*> tools;
    for (const ChatPart& part : activity) {
        if (const auto* tool = std::get_if<ChatToolPart>(&part))
            tools.push_back(tool);
    }
    Summary result;
    if (tools.empty()) {
        const QString verb = live ? QStringLiteral("Thinking") : QStringLiteral("Thought");
        result.bits.push_back({verb, {}});
        result.text = verb;
        return result;
    }
    const ChatPart& last = activity.back();
    if (live) {
        // What goes on now leads, in its live verb: the thinking the run
        // ends in, else the first call that has not run yet (the others wait
        // behind it). A call that ran reads as it will once the run is over,
        // so the live title and the settled one never tell one call two ways.
        const auto running = std::find_if(tools.begin(), tools.end(), [](const ChatToolPart* tool) { return !hasRun(*tool); });
        if (!isTool(last)) {
            result.bits.push_back({QStringLiteral("Thinking"), {}});
        } else if (running != tools.end()) {
            const Step current = step(ChatPart(**running), true);
            result.bits.push_back({current.verb, current.chip});
            tools.erase(running);
        }
    }
    std::size_t unnamed = 0;
    appendToolBits(result.bits, tools, live, unnamed);
    if (result.bits.empty()) {
        const Step s = step(last, live);
        result.bits.push_back({s.verb, s.chip});
    }
    if (result.bits.size() > kMostNamedBits) {
        unnamed += result.bits.size() - kMostNamedBits;
        result.bits.resize(kMostNamedBits);
    }
    if (unnamed > 0)
        result.bits.push_back({QStringLiteral("and ") + QString::number(unnamed) + QStringLiteral(" more"), {}});
    result.text = sentence(result.bits);
    return result;
}

std::optional<QString> duration(const std::optional<QDateTime>& start, const QDateTime& now) {
    if (!start)
        return std::nullopt;
    const double d = start->msecsTo(now) / 1000.0;
    if (d < 3.0)
        return std::nullopt;
    if (d < 60.0)
        return QString::number(static_cast<qint64>(std::round(d))) + QLatin1Char('s');
    const auto minutes = static_cast<qint64>(std::trunc(d / 60));
    const auto seconds = static_cast<qint64>(std::trunc(std::fmod(d, 60.0)));
    if (seconds == 0)
        return QString::number(minutes) + QLatin1Char('m');
    return QStringLiteral("%1m %2s").arg(minutes).arg(seconds);
}

std::optional<QString> runDuration(const std::optional<QDateTime>& start, const QDateTime& end) {
    if (!start)
        return std::nullopt;
    const auto wholeSeconds = [](const QDateTime& at) { return QDateTime::fromSecsSinceEpoch(at.toSecsSinceEpoch(), Qt::UTC); };
    return duration(wholeSeconds(*start), wholeSeconds(end));
}

QString headline(const QString& text, const std::optional<QString>& duration) {
    if (duration && !duration->isEmpty())
        return text + QStringLiteral(" · ") + *duration;
    return text;
}

}  // namespace orvel::ThreadActivity
