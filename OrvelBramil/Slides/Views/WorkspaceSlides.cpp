/*
 * Passes the slides panel's requests on to the workspace store, looking the tab up by its ID in
 * each buffer request.
 */
#include "OrvelBramil/Slides/Views/WorkspaceSlides.h"

#include "OrvelBramil/Workspace/WorkspaceStore.h"

namespace orvel {

SlidesBuffer* WorkspaceSlides::slidesBuffer(const QUuid& tabID) {
    const std::optional<WorkspaceTab> tab = store_.tab(tabID);
    // Null for an unknown tab or one of another kind, so callers must check the result.
    if (!tab || tab->kind != WorkspaceTab::Kind::slides)
        return nullptr;
    return &store_.runtimes().slidesBuffer(*tab);
}

void WorkspaceSlides::updateUntitledSlidesTitle(const QUuid& tabID, const QString& title) {
    store_.updateUntitledSlidesTitle(tabID, title);
}

void WorkspaceSlides::saveDeck(const QUuid& tabID) {
    store_.setCloseAfterExport(false);
    store_.saveTab(tabID);
}

}  // namespace orvel
