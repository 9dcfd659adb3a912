#pragma once

#include <QString>
#include <QUuid>

namespace orvel {

class SlidesBuffer;

// The workspace as the slides panel sees it: the deck buffer of a tab (owned
// by the workspace's runtime registry), the renaming of an untitled deck's
// tab and its saving. The workspace store implements it; main thread only.
class SlidesWorkspace {
public:
    virtual ~SlidesWorkspace() = default;
    // The buffer of the slides tab `tabID`, made and started on first use;
    // null when no tab has that id. Owned by the workspace until the tab closes.
    virtual SlidesBuffer* slidesBuffer(const QUuid& tabID) = 0;
    // Renames the tab only while it is an untitled slides tab with another title.
    virtual void updateUntitledSlidesTitle(const QUuid& tabID, const QString& title) = 0;
    // Saves the tab as Save does: in place, or through the exporter for a
    // deck without a file; a failure reaches the person there.
    virtual void saveDeck(const QUuid& tabID) = 0;
};

}  // namespace orvel
