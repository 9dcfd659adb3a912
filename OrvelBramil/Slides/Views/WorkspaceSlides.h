#pragma once

#include "OrvelBramil/Slides/SlidesWorkspace.h"

namespace orvel {

class WorkspaceStore;

// The workspace store and its runtime registry as the slides panel sees them.
// Keeps no state; the store must outlive it. Main thread only.
class WorkspaceSlides final : public SlidesWorkspace {
public:
    explicit WorkspaceSlides(WorkspaceStore& store) : store_(store) {}
    SlidesBuffer* slidesBuffer(const QUuid& tabID) override;
    void updateUntitledSlidesTitle(const QUuid& tabID, const QString& title) override;
    void saveDeck(const QUuid& tabID) override;

private:
    WorkspaceStore& store_;
};

}  // namespace orvel
