#pragma once

// Stand-in for the dropped-file value of the editor framework's services,
// until that subsystem provides its own; keep the names so the swap is an
// include change.

#include <QString>
#include <QUrl>

#include <optional>

namespace orvel {

// A file dropped onto the Markdown editor.
struct DroppedFile {
    QUrl url;             // file URL
    QString contentType;  // MIME type name
    QString name;         // shown name; the URL's last component by default

    // A missing type is taken from the file's name and content, a missing name
    // from the URL.
    DroppedFile(const QUrl& url, const std::optional<QString>& contentType = std::nullopt,
                const std::optional<QString>& name = std::nullopt);

    bool isImage() const;

    // "![](path)" for an image, "[name](path)" otherwise, with "[" and "]" of
    // the name escaped. The path is percent-encoded, keeping the URL path
    // characters except "(", ")", "<", ">" and the space.
    QString markdownLink(const QString& path) const;
};

}  // namespace orvel
