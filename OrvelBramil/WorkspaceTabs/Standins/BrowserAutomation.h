#pragma once

// Stand-in for the agent's page scripter of one browser tab, until the agent
// subsystem provides it: only the two fields the browser tab view resets.

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>

#include <optional>

namespace orvel {

struct BrowserAutomation {
    QPointer<QWebEnginePage> page;
    // Element references of the agent's last snapshot ("e12") to CSS selectors.
    QMap<QString, QString> refs;
    // The page address recorded by the last snapshot.
    std::optional<QString> snapshotURL;

    // What the element tools answer for a reference not in `refs`.
    static QString staleRefMessage(const QString& ref) {
        return QStringLiteral("Unknown or stale ref '%1'. Take a fresh browserSnapshot.").arg(ref);
    }
};

}  // namespace orvel
