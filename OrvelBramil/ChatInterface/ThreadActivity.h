#pragma once

#include "OrvelBramil/Conversation/ChatParts.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace orvel {

// The chat's wording of what the agent does: a verb per tool call (live, settled,
// infinitive), a chip naming what the call works on, step records, run summaries
// and elapsed times. Pure functions over constant tables; any thread.
namespace ThreadActivity {

struct Step {
    QString verb;
    QString chip;  // empty when there is nothing to name
    std::optional<QString> detail;
    bool failed = false;
    friend bool operator==(const Step&, const Step&) = default;
};

struct Bit {
    QString verb;
    QString detail;
    friend bool operator==(const Bit&, const Bit&) = default;
};

struct Summary {
    std::vector<Bit> bits;
    QString text;  // never empty
};

Step step(const ChatPart& part, bool live);

// A call that never finished although its turn is over: its input was still
// arriving, it was about to run or it waited for approval when the turn was
// stopped (or the app ended). A question still waiting is not one: it can
// be answered from the thread.
bool endedUnfinished(const ChatToolPart& part);
// Its step: "Stopped" and what it was doing ("Stopped running npm test"),
// never the settled verb, which would claim the work happened.
Step stoppedStep(const ChatToolPart& part);

// The state a person is shown. A handler's failure and a refused approval
// reach the model as the tool's output (ToolOutcome), so the stored part says
// output-available; shown as done it would claim the work happened. Such a
// call shows as output-error or output-denied, and its step's detail is the
// failure's sentence when the part has no error text of its own.
ChatToolState shownState(const ChatToolPart& part);

// The step's verb and chip ("Running npm test"), or the verb alone.
QString label(const ChatToolPart& part, bool live);

// What the call works on, taken from its input (also while the input JSON still
// streams); the readable tool name when the input names nothing.
// Only the first kChipInputLength code units of the input are read: the
// chip shows a line of at most 80 characters, and reading all of a tool input
// of megabytes again for each redraw of a streaming call held the window for
// seconds. A detail key that first appears further on is not looked for.
QString chip(const ChatToolPart& part);
inline constexpr qsizetype kChipInputLength = 16 * 1024;

// Whether the tool's input holds a shell command ("command").
bool runsCommand(const QString& toolName);

// "runCommand" -> "Run Command", "a__listTabs" -> "List Tabs".
QString displayName(const QString& toolName);

// Settled (live false), a call that ended unfinished is told as stopped, not
// counted among the creations, edits, explores and commands; a call that
// failed or was refused is never counted either, but named with its failure
// ("couldn't save notes.md"). Live, what goes on now leads in its live verb
// (the thinking the run ends in, else the first call that has not run), and
// every call that ran reads as in the settled summary.
Summary summary(const ChatParts& parts, bool live);

// "3s", "1m", "2m 5s"; nothing under three seconds or without a start.
std::optional<QString> duration(const std::optional<QDateTime>& start, const QDateTime& now);
// The duration of a reply's run from `start` to `end` (now while it runs),
// counted between the whole seconds of each, as a stored reply keeps them: a
// run shows the same duration while it streams and once it is stored.
std::optional<QString> runDuration(const std::optional<QDateTime>& start, const QDateTime& end);

// The summary followed by " · " and the duration when there is one.
QString headline(const QString& text, const std::optional<QString>& duration);

// Lower-level pieces, public for the rows that show them.
std::optional<QString> inputString(const std::optional<QString>& inputJSON, const QString& key);
QString clip(const QString& text, int maximum);
QString shortURL(const QString& text);

}  // namespace ThreadActivity
}  // namespace orvel
