#pragma once

#include <QString>
#include <QUrl>

namespace orvel {

// How the window's file exporter finished.
struct ExportResult {
    enum class Outcome { saved, failed, cancelled };

    Outcome outcome = Outcome::cancelled;
    QUrl url;                  // saved: the chosen file, as the exporter returned it
    QString errorDescription;  // failed: what went wrong, for the person

    static ExportResult saved(const QUrl& url) { return {Outcome::saved, url, {}}; }
    static ExportResult failed(const QString& description) { return {Outcome::failed, {}, description}; }
    static ExportResult cancelled() { return {}; }
};

}  // namespace orvel
