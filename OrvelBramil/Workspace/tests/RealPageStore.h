#pragma once

// A workspace store whose browser tabs get real Qt WebEngine pages, the other
// platform seams being the workspace tests' fakes. Needs a QApplication.

#include "OrvelBramil/Workspace/WorkspaceStore.h"
#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"
#include "TestDoubles.h"

#include <memory>

namespace orvel::test {

inline std::unique_ptr<WorkspaceStore> storeWithRealPages() {
    WorkspaceEnvironment environment;
    environment.pageFactory = std::make_unique<WebEnginePageFactory>();
    environment.access = std::make_unique<RecordingAccess>();
    environment.memoryPressure = std::make_unique<FakeMemoryPressure>();
    environment.activation = std::make_unique<FakeActivation>();
    environment.revealer = std::make_unique<RecordingRevealer>();
    return std::make_unique<WorkspaceStore>(std::move(environment));
}

}  // namespace orvel::test
