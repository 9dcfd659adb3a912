#pragma once

// The real Markdown the benchmarks read: the .md files under $OB_MARKDOWN_CORPUS,
// by default /usr/share/doc/nodejs (the Node.js API documentation and changelogs
// that the machine image carries). Header-only, shared by the tokenizer and the
// editor benchmarks so that both read the same files in the same order.

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

namespace mdbench {

// The folder searched for .md files.
inline QString markdownCorpusFolder() {
    const QByteArray folder = qgetenv("OB_MARKDOWN_CORPUS");
    return folder.isEmpty() ? QStringLiteral("/usr/share/doc/nodejs") : QString::fromLocal8Bit(folder);
}

// The paths of the corpus's .md files, subfolders included, sorted so that every
// run reads them in the same order; [] when the folder is missing or holds none.
inline QStringList markdownCorpusFiles() {
    QDirIterator it(markdownCorpusFolder(), {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    return paths;
}

}  // namespace mdbench
