#pragma once

// Runs a Node script of an npm tool folder that set-up installs (under the
// Node.js installed with it, OB_NPM_SET_NODE: a program that includes this
// links OBPeerInterpreters) on a JSON document, for tests and benchmarks that
// compare our code with the npm package it stands beside. The script gets the
// path of a file holding `input` as its first argument, then `arguments`, runs in
// the tool folder (so that its imports resolve), and must print one JSON
// document. Header-only: benchmarks use it without the test libraries.

#include <QByteArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <optional>

namespace orvel::test {

struct NodeRun {
    std::optional<QJsonDocument> output;  // nothing when the run failed
    QString error;                        // why it failed: a sentence, or the script's standard error
};

inline NodeRun runNodeScript(const QString& toolFolder, const QString& script, const QJsonDocument& input,
                             const QStringList& arguments = {}, int timeoutMs = 300000) {
    const QString node = toolFolder + QStringLiteral(OB_NPM_SET_NODE);
    if (!QFileInfo(node).isExecutable())
        return {std::nullopt, QStringLiteral("%1 is not installed: run setup/bootstrap.sh install").arg(node)};
    QTemporaryFile file;
    if (!file.open())
        return {std::nullopt, QStringLiteral("no temporary file for the input")};
    file.write(input.toJson(QJsonDocument::Compact));
    file.flush();
    QProcess process;
    process.setWorkingDirectory(toolFolder);
    process.start(node, QStringList{toolFolder + u'/' + script, file.fileName()} + arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {std::nullopt, QString::fromUtf8(process.readAllStandardError())};
    QJsonParseError parseError;
    const QJsonDocument output = QJsonDocument::fromJson(process.readAllStandardOutput(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("the script printed no JSON: ") + parseError.errorString()};
    return {output, {}};
}

}  // namespace orvel::test
