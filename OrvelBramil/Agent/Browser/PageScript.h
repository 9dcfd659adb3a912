#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

class QWebEnginePage;

namespace orvel {

// One fixed page script (a JavaScript function body from the ":/browser-scripts"
// resources) run in a page's main frame, in the application's isolated script
// world: it sees the page's document, but none of the page's own scripts,
// which can neither replace what it calls nor read what it keeps in that
// world between calls (the snapshot's elements).
//
// The arguments are JSON-encoded into the script text and bound to parameters
// named after their keys, so no argument text can change what the script does.
// The body runs inside try/catch: a thrown exception comes back as a failure,
// like a page that is gone or a script that never answers within `timeoutMs`.
// `done` is called exactly once, always later from the event loop, with either
// the body's return value (null for undefined) or a failure text. Main thread.
struct PageScriptOutcome {
    QJsonValue value;  // the body's return value, when `failure` is empty
    QString failure;   // why the script gave no value
};

class PageScript {
public:
    static constexpr int defaultTimeoutMs = 20'000;

    // `name` is the script's resource file name without ".js"; the keys of
    // `arguments` must be plain identifiers (they are fixed by the callers).
    static void run(QWebEnginePage* page, const QString& name, const QJsonObject& arguments,
                    std::function<void(PageScriptOutcome)> done, int timeoutMs = defaultTimeoutMs);

    // The complete source handed to the page (for tests of the encoding).
    static QString source(const QString& name, const QJsonObject& arguments);
};

}  // namespace orvel
