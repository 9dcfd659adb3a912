/*
 * Turns workspace tabs into JSON objects and back, and decides whether a path opens as Markdown by
 * default. Kinds travel as text through one table that both lookups scan. Reading goes through a
 * blank tab that is filled member by member, so a throw on the way leaves the caller with no
 * half-read tab.
 */
#include "OrvelBramil/Workspace/WorkspaceTab.h"

#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"
#include "OrvelBramil/Workspace/DocumentNames.h"

#include <array>

namespace orvel {

namespace {

// The only list of kind names: a new kind needs a row here and the array size raised, or it can be
// neither written nor read back.
constexpr std::array<std::pair<WorkspaceTab::Kind, const char*>, 6> kKindTexts{{
    {WorkspaceTab::Kind::browser, "browser"},
    {WorkspaceTab::Kind::editor, "editor"},
    {WorkspaceTab::Kind::command, "command"},
    {WorkspaceTab::Kind::slides, "slides"},
    {WorkspaceTab::Kind::spreadsheet, "spreadsheet"},
    {WorkspaceTab::Kind::explorer, "explorer"},
}};

// An empty string that is present is still written; only nullopt leaves the key out, so the two
// stay distinct in the object.
void putOptional(QJsonObject& object, const char* key, const std::optional<QString>& value) {
    if (value)
        object.insert(QLatin1String(key), *value);
}

}  // namespace

QString kindText(WorkspaceTab::Kind kind) {
    for (const auto& [k, text] : kKindTexts) {
        if (k == kind)
            return QString::fromLatin1(text);
    }
    // Reached only by a kind without a row; the null string matches no row in kindFromText either.
    return QString();
}

std::optional<WorkspaceTab::Kind> kindFromText(QStringView text) {
    for (const auto& [k, name] : kKindTexts) {
        if (text == QLatin1String(name))
            return k;
    }
    return std::nullopt;
}

bool WorkspaceTab::defaultPrefersMarkdown(const std::optional<QString>& path) {
    if (!path)
        return false;
    // Tested first, so a deck or workbook path gives false whatever isMarkdownPath would answer.
    if (documentnames::isDeckPath(*path) || documentnames::isWorkbookPath(*path))
        return false;
    return documentnames::isMarkdownPath(*path);
}

QJsonObject WorkspaceTab::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("kind"), kindText(kind)},
        {QStringLiteral("title"), title},
        {QStringLiteral("isUntitled"), isUntitled},
        {QStringLiteral("prefersMarkdown"), prefersMarkdown},
    };
    putOptional(object, "urlString", urlString);
    putOptional(object, "filePath", filePath);
    putOptional(object, "cwd", cwd);
    return object;
}

WorkspaceTab WorkspaceTab::fromJson(const QJsonObject& object) {
    WorkspaceTab tab;
    const auto id = parseUuid(requireString(object, QLatin1StringView("id")));
    if (!id)
        throw JsonDecodeError("tab \"id\" is not a UUID");
    tab.id = *id;
    const auto kind = kindFromText(requireString(object, QLatin1StringView("kind")));
    if (!kind)
        throw JsonDecodeError("tab \"kind\" names no kind of tab");
    tab.kind = *kind;
    tab.title = requireString(object, QLatin1StringView("title"));
    tab.urlString = optionalString(object, QLatin1StringView("urlString"));
    tab.filePath = optionalString(object, QLatin1StringView("filePath"));
    tab.isUntitled = requireBool(object, QLatin1StringView("isUntitled"));
    tab.cwd = optionalString(object, QLatin1StringView("cwd"));
    // Needs filePath read above. Without the key, "/a/notes.md" gives true; a stored false for
    // that same path stays false.
    tab.prefersMarkdown = optionalBool(object, QLatin1StringView("prefersMarkdown"))
                              .value_or(defaultPrefersMarkdown(tab.filePath));
    return tab;
}

}  // namespace orvel
