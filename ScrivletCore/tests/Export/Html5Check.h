#pragma once

// Runs check_html5.py (html5lib, strict) over fragments and reads back which
// elements and attributes they hold. The Debian Python is used: it is the one
// that carries html5lib (setup/apt/test/export.txt).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace scrivlet::test {

struct Html5Report {
    bool ran = false;       // the checker started and finished
    bool clean = false;     // every fragment parsed without an error
    QString output;         // what the checker printed
    QSet<QString> elements;
    QSet<QString> attributes;
};

inline Html5Report checkHtml5(const QList<QPair<QString, QString>>& namedFragments) {
    Html5Report report;
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral(OB_HTML5_CHECKER)};
    for (const auto& [name, html] : namedFragments) {
        QFile file(dir.filePath(name + QStringLiteral(".html")));
        if (!file.open(QIODevice::WriteOnly))
            return report;
        file.write(html.toUtf8());
        arguments.append(file.fileName());
    }
    QProcess python;
    python.start(QStringLiteral(OB_PYTHON), arguments);
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit)
        return report;
    report.ran = true;
    report.clean = python.exitCode() == 0;
    report.output = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    for (const QString& line : report.output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype elements = line.indexOf(QStringLiteral(": elements: "));
        const qsizetype attributes = line.indexOf(QStringLiteral(": attributes: "));
        if (elements >= 0)
            for (const QString& e : line.mid(elements + 12).split(u' ', Qt::SkipEmptyParts))
                report.elements.insert(e);
        if (attributes >= 0)
            for (const QString& a : line.mid(attributes + 14).split(u' ', Qt::SkipEmptyParts))
                report.attributes.insert(a);
    }
    return report;
}

}  // namespace scrivlet::test
