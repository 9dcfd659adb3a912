#pragma once

#include "OrvelBramil/Workspace/WorkspaceTab.h"

#include <QByteArray>
#include <QList>

namespace orvel {

// The content of "workspace.json" (format: docs/workspace.md).
struct WorkspaceSnapshot {
    bool isPresented = false;
    std::optional<QUuid> selection;
    QList<WorkspaceTab> tabs;

    bool operator==(const WorkspaceSnapshot&) const = default;

    // One line of compact JSON, keys sorted, "/" written as "\/". Never fails.
    QByteArray encode() const;

    // Strict: any unreadable tab fails the whole snapshot (throws JsonDecodeError).
    static WorkspaceSnapshot decode(const QByteArray& bytes);

    // What a reader that must not lose the workspace over one bad record gets:
    // every tab that reads, and how many did not. Throws JsonDecodeError only
    // when the file itself is unreadable (not JSON, or a top-level member
    // missing or mistyped).
    struct Salvaged;
    static Salvaged decodeSalvaging(const QByteArray& bytes);
};

struct WorkspaceSnapshot::Salvaged {
    WorkspaceSnapshot snapshot;
    int unreadableTabs = 0;
};

}  // namespace orvel
