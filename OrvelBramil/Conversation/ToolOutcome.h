#pragma once

#include <QJsonObject>
#include <QString>

namespace orvel {

// Whether a tool call did its work, as its output tells: the one rule the
// agent's tool handlers follow when they answer and the chat follows when it
// shows the call (the run's summary, the call's row and its timeline line).
//
// A handler that could not do what it was asked answers an object holding the
// string "error", a sentence for the model: alone ({"error":"Unknown command
// tab."}) or beside what it can still tell ({"saved":false,"tabId":…,
// "error":…}). A call the person refused answers exactly {"status":"denied"}.
// Any other output is a call that did its work. The output reaches the model
// and the thread file unchanged, so a thread stored before reads the same way.
// Pure; any thread.
namespace ToolOutcome {

enum class Kind { Done, Failed, Denied };

struct Reading {
    Kind kind = Kind::Done;
    QString reason;  // a failure's sentence; empty otherwise
    friend bool operator==(const Reading&, const Reading&) = default;
};

// {"error": sentence}.
QJsonObject failure(const QString& sentence);
// Makes a result that still tells something ({"saved":false,…}) a failure.
void markFailed(QJsonObject& result, const QString& sentence);
// {"status":"denied"}.
QJsonObject denial();

// How a handler's answer reads.
Reading read(const QJsonObject& result);
// How an output text reads: the answer's JSON text, or one JSON string holding
// that text (the form a turn stores). A text that holds no object reads done.
Reading read(const QString& outputJSON);

}  // namespace ToolOutcome
}  // namespace orvel
