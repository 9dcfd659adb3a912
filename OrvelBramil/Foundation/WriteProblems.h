#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>

namespace orvel {

// The writes of the application's own files (a thread, the list of threads,
// a tab's draft) that failed and have not been made good since: each under a
// key its writer chooses, with the sentence that tells the person what was
// not saved and why, until the writer's next attempt succeeds. What could not
// be written stays with its writer, in memory; the chat shows the sentences.
// Main thread only.
class WriteProblems : public QObject {
    Q_OBJECT

public:
    // The application's one list.
    static WriteProblems& shared();

    // The sentences, oldest problem first.
    QStringList sentences() const;
    std::optional<QString> sentence(const QString& key) const;
    // A write under `key` failed: its sentence replaces any earlier one.
    void report(const QString& key, const QString& sentence);
    // A write under `key` succeeded: its problem, if any, is over.
    void clear(const QString& key);

signals:
    void changed();

private:
    QList<std::pair<QString, QString>> problems_;
};

// The key and the sentence of a tab's draft that could not be written with
// the errno `error`: the document's file name (none: an untitled document).
QString draftWriteProblemKey(const QUuid& tabID);
QString draftWriteProblemSentence(const QUrl& file, int error);

}  // namespace orvel
