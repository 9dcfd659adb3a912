#pragma once

#include "OrvelBramil/MemoryPressure/MemoryPressureSource.h"
#include "OrvelBramil/Workspace/FileRevealer.h"
#include "OrvelBramil/Workspace/ScopedAccessProvider.h"
#include "OrvelBramil/WorkspaceTabs/WebPage.h"

#include <memory>

namespace orvel {

// The platform seams a workspace store runs on. The store takes ownership.
struct WorkspaceEnvironment {
    std::unique_ptr<WebPageFactory> pageFactory;
    std::unique_ptr<ScopedAccessProvider> access;
    std::unique_ptr<MemoryPressureSource> memoryPressure;
    std::unique_ptr<ApplicationActivationSource> activation;
    std::unique_ptr<FileRevealer> revealer;

    // Real Qt WebEngine pages, granting file access, PSI memory pressure, Qt
    // application state and the desktop file manager.
    static WorkspaceEnvironment system();
};

}  // namespace orvel
