/*
 * Converts the workspace state to JSON bytes and back. Both decoders go through readHeader(), so
 * they agree on the top-level members and throw alike when one is bad. They differ only in the
 * tabs: decode() lets the first bad record end the whole read, while decodeSalvaging() counts it
 * and goes on.
 */
#include "OrvelBramil/Workspace/WorkspaceSnapshot.h"

#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"

namespace orvel {

namespace {

struct Header {
    bool isPresented = false;
    std::optional<QUuid> selection;
    QJsonArray tabs;
};

Header readHeader(const QByteArray& bytes) {
    const auto value = parseJson(bytes);
    if (!value || !value->isObject())
        throw JsonDecodeError("workspace snapshot is not a JSON object");
    const QJsonObject object = value->toObject();
    Header header;
    header.isPresented = requireBool(object, QLatin1StringView("isPresented"));
    // An absent selection is valid and stays unset, but text that is not a UUID fails the whole
    // header, for the salvaging reader too.
    if (const auto text = optionalString(object, QLatin1StringView("selection"))) {
        header.selection = parseUuid(*text);
        if (!header.selection)
            throw JsonDecodeError("snapshot \"selection\" is not a UUID");
    }
    header.tabs = requireArray(object, QLatin1StringView("tabs"));
    return header;
}

}  // namespace

QByteArray WorkspaceSnapshot::encode() const {
    QJsonArray tabArray;
    for (const WorkspaceTab& tab : tabs)
        tabArray.append(tab.toJson());
    QJsonObject object{{QStringLiteral("isPresented"), isPresented}, {QStringLiteral("tabs"), tabArray}};
    // With nothing selected the key is left out, which readHeader() accepts as no selection.
    if (selection)
        object.insert(QStringLiteral("selection"), uuidText(*selection));
    return encodeJson(object);
}

WorkspaceSnapshot WorkspaceSnapshot::decode(const QByteArray& bytes) {
    const Header header = readHeader(bytes);
    WorkspaceSnapshot snapshot{header.isPresented, header.selection, {}};
    for (const QJsonValue& element : header.tabs)
        snapshot.tabs.append(WorkspaceTab::fromJson(requireObject(element)));
    return snapshot;
}

WorkspaceSnapshot::Salvaged WorkspaceSnapshot::decodeSalvaging(const QByteArray& bytes) {
    const Header header = readHeader(bytes);
    Salvaged result{{header.isPresented, header.selection, {}}, 0};
    for (const QJsonValue& element : header.tabs) {
        // The try block surrounds a single record, so of three tabs with a bad second one, the
        // first and third are kept in order and the count is 1. Exceptions of other types still
        // pass through.
        try {
            result.snapshot.tabs.append(WorkspaceTab::fromJson(requireObject(element)));
        } catch (const JsonDecodeError&) {
            ++result.unreadableTabs;
        }
    }
    return result;
}

}  // namespace orvel
