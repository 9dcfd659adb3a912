#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// One item of a folder as the explorer and the agent's listing see it.
struct FolderItem {
    QString name;                      // last path component, bytes that are not UTF-8 held (SystemPath.h)
    QString path;                      // the folder's path and the name, in the same form
    bool isDirectory = false;          // a folder, or a link to one
    bool isHidden = false;             // the name begins with "."
    std::optional<QDateTime> modified; // content modification date, when known

    bool operator==(const FolderItem&) const = default;
};

struct FolderListing {
    QList<FolderItem> items;       // in name order
    std::optional<QString> error;  // why the folder could not be listed
};

// The immediate contents of `folder`, in the one name order of the app
// (compareFileNames). Each item is examined by its name as the file system
// gives it, and names and paths keep its bytes (SystemPath.h), so a name that
// is not UTF-8 is listed, and opened, like any other; an item
// that vanishes while the folder is read is left out. Any thread.
FolderListing listFolder(const QString& folder);

// The file manager's order of names: letter case ignored, runs of digits
// compared by value, letters by the person's language (English rules when
// the locale is C). Negative, zero or positive.
int compareFileNames(const QString& a, const QString& b);

// Sorts by compareFileNames, stably.
void sortByName(QList<FolderItem>& items);

}  // namespace orvel
