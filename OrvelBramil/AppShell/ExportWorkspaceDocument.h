#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvel {

// The file the window's exporter writes: `data` byte for byte when
// `usesBinary`, else `text` as UTF-8 without a byte-order mark.
struct ExportWorkspaceDocument {
    QString text;
    QByteArray data;
    bool usesBinary = false;

    QByteArray contents() const;
    // Replaces `path` (the file a link there names) atomically, keeping its
    // permissions; a read-only file is never replaced. Nullopt on success,
    // else the sentence for the person.
    std::optional<QString> write(const QString& path) const;
    // From one regular file: the bytes as `data`, their UTF-8 reading (invalid
    // sequences become U+FFFD) as `text`. Fails with the corrupt-file message
    // when `path` is not a readable regular file.
    static ExportWorkspaceDocument read(const QString& path, QString* error);
    static QString corruptFileMessage();
};

}  // namespace orvel
