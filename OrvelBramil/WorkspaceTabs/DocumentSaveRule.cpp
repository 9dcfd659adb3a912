#include "OrvelBramil/WorkspaceTabs/DocumentSaveRule.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "SaveRule/ReplaceFile.h"

#include <QDir>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

namespace orvel {
namespace {

// As many links as the kernel follows before it calls the chain a loop.
constexpr int kLinkHops = 40;

QString quotedName(const QString& path) { return readableFileName(path); }

// The file a write to `path` lands in: the end of its chain of links, or
// nullopt when the chain loops.
std::optional<QString> resolvedTarget(const QString& path) {
    QString target = path;
    for (int hops = 0; hops <= kLinkHops; ++hops) {
        const std::optional<QString> next = symbolicLinkTarget(target);
        if (!next)
            return target;
        target = QDir::cleanPath(*next);
    }
    return std::nullopt;
}

// The states of files that buffers of this process saved, newest last: a
// conflict over one of them is another tab's save. Bounded; an old state that
// fell out is only told as another program's change.
constexpr qsizetype kRememberedSaves = 256;
QList<FileStamp>& savedHere() {
    static QList<FileStamp> stamps;
    return stamps;
}

}  // namespace

QString DocumentSaveRule::changedOnDiskSentence(const QString& name) {
    return QStringLiteral("“%1” was changed by another program since it was opened, so it wasn’t saved over.")
        .arg(name);
}

QString DocumentSaveRule::savedFromAnotherTabSentence(const QString& name) {
    return QStringLiteral("“%1” was saved from another tab since it was opened here, so it wasn’t saved over.")
        .arg(name);
}

QString DocumentSaveRule::conflictQuestion(const QString& name, bool fromAnotherTab) {
    return (fromAnotherTab
                ? QStringLiteral("“%1” was saved from another tab since it was opened here. Save over those changes?")
                : QStringLiteral("“%1” was changed by another program since it was opened. Save over those changes?"))
        .arg(name);
}

bool DocumentSaveRule::isReadOnly(const QString& path) { return saverule::isReadOnly(systemPath(path).constData()); }

QString DocumentSaveRule::readOnlySentence(const QString& name) {
    return QStringLiteral("“%1” is read-only, so it wasn’t saved. Your changes stay in this tab.").arg(name);
}

DocumentSaveRule::Verdict DocumentSaveRule::check(const QString& path, const DocumentLoadState& state,
                                                  SaveMode mode) {
    const QString name = quotedName(path);
    const auto refuse = [](const QString& sentence) { return Verdict{QString(), sentence}; };
    if (state.isLoading)
        return refuse(QStringLiteral("“%1” is still loading, so it wasn’t saved. Try again in a moment.").arg(name));
    // What a buffer that never loaded, or failed to, holds is not the file's.
    if (!state.isLoaded)
        return refuse(QStringLiteral("“%1” isn’t open, so it wasn’t saved.").arg(name));
    if (state.loadError)
        return refuse(QStringLiteral("“%1” couldn’t be loaded, so there is nothing to save.").arg(name));

    const std::optional<QString> target = resolvedTarget(path);
    if (!target)
        return refuse(QStringLiteral("“%1” is a link that leads back to itself, so it wasn’t saved.").arg(name));
    switch (pathKind(*target)) {
    case PathKind::Folder: return refuse(QStringLiteral("“%1” is a folder, so it wasn’t saved.").arg(name));
    case PathKind::NotRegular:
        // Replacing a device node or a FIFO by a regular file breaks what the
        // system relies on, and writing into one can act (a tape, a watchdog).
        return refuse(QStringLiteral("“%1” isn’t a regular file, so it wasn’t saved.").arg(name));
    case PathKind::Missing: return {*target, std::nullopt};  // deleted meanwhile: this is the only copy now
    case PathKind::Regular: break;
    }
    if (isReadOnly(*target))
        return refuse(readOnlySentence(name));
    if (stamp_) {
        const std::optional<FileStamp> now = fileStamp(*target);
        if (now && *now != *stamp_ && now != overwriteAllowed_) {
            if (mode == SaveMode::Overwrite) {
                // The person's word holds for this state of the file, also
                // for the save after a refusal for another reason.
                overwriteAllowed_ = now;
            } else {
                const bool fromAnotherTab = savedHere().contains(*now);
                setDiskConflict(true, fromAnotherTab);
                return refuse(fromAnotherTab ? savedFromAnotherTabSentence(name) : changedOnDiskSentence(name));
            }
        }
    }
    return {*target, std::nullopt};
}

void DocumentSaveRule::noteWritten(const QString& path) {
    stamp_ = fileStamp(path);
    overwriteAllowed_.reset();
    setDiskConflict(false);
}

void DocumentSaveRule::noteSaved(const QString& path) {
    noteWritten(path);
    if (!stamp_)
        return;
    QList<FileStamp>& saved = savedHere();
    saved.append(*stamp_);
    if (saved.size() > kRememberedSaves)
        saved.removeFirst();
}

void DocumentSaveRule::dismissDiskConflict() {
    overwriteAllowed_.reset();
    setDiskConflict(false);
}

void DocumentSaveRule::setDiskConflict(bool conflict, bool fromAnotherTab) {
    if (diskConflict_ == conflict && conflictFromAnotherTab_ == fromAnotherTab)
        return;
    diskConflict_ = conflict;
    conflictFromAnotherTab_ = fromAnotherTab;
    emit diskConflictChanged();
}

}  // namespace orvel
