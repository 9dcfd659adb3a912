#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvel {

// One tab of the workspace: a plain value. The store replaces a whole record to
// change it; two records are equal when all eight fields are.
struct WorkspaceTab {
    enum class Kind { browser, editor, command, slides, spreadsheet, explorer };

    QUuid id;
    Kind kind = Kind::browser;
    QString title;
    std::optional<QString> urlString;  // browser tabs: last address shown
    std::optional<QString> filePath;   // document tabs: absolute path, none while untitled
    bool isUntitled = false;
    std::optional<QString> cwd;        // command and explorer tabs: the folder
    bool prefersMarkdown = false;      // editor tabs: edited and exported as Markdown

    bool operator==(const WorkspaceTab&) const = default;

    bool isDocument() const { return kind == Kind::editor || kind == Kind::slides || kind == Kind::spreadsheet; }
    bool isFolder() const { return kind == Kind::command || kind == Kind::explorer; }

    // Whether a document at `path` opens as Markdown when nothing says otherwise:
    // decks and workbooks never do, ".md", ".markdown" and ".mdown" (any case) do.
    static bool defaultPrefersMarkdown(const std::optional<QString>& path);

    // The JSON object of "workspace.json": optional members left out when absent.
    QJsonObject toJson() const;
    // Strict reading; throws JsonDecodeError at the first missing or mistyped
    // member and for a "kind" that names none of the six kinds.
    static WorkspaceTab fromJson(const QJsonObject& object);
};

// "browser", "editor", "command", "slides", "spreadsheet", "explorer".
QString kindText(WorkspaceTab::Kind kind);
// Exact, case-sensitive; nullopt for any other text.
std::optional<WorkspaceTab::Kind> kindFromText(QStringView text);

}  // namespace orvel
