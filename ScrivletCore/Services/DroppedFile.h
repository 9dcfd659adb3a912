#pragma once

// A file dropped onto the Markdown editor, and the Markdown that links to it once
// the host has stored it. A plain value; any thread.

#include <QString>
#include <QUrl>

#include <optional>

namespace scrivlet {

class DroppedFile {
public:
    // An absent content type (a MIME type name) is derived from the URL's file-name
    // extension, and stays absent when the extension names no known type; an
    // absent name is the URL's last path component.
    explicit DroppedFile(const QUrl& url, const std::optional<QString>& contentType = std::nullopt,
                         const std::optional<QString>& name = std::nullopt);

    const QUrl& url() const { return url_; }
    const std::optional<QString>& contentType() const { return contentType_; }
    const QString& name() const { return name_; }

    // The content type is an image type or inherits from one.
    bool isImage() const;

    // "![](path)" for an image, else "[name](path)". The path is percent-encoded
    // except for the URL path characters, of which "(", ")", "<", ">" and the space
    // are encoded too. In the name, "\", "[" and "]" get a backslash and control
    // characters become spaces, so any file name gives one well-formed link.
    QString markdownLink(const QString& path) const;

    // The type derived from a file name's extension; nothing without an extension
    // or when it names no known type.
    static std::optional<QString> contentTypeForFileName(const QString& fileName);

    friend bool operator==(const DroppedFile&, const DroppedFile&) = default;

private:
    QUrl url_;
    std::optional<QString> contentType_;
    QString name_;
};

}  // namespace scrivlet
