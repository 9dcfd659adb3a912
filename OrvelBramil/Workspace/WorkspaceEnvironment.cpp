/*
 * Builds the environment for a running desktop app by filling every seam with its real
 * implementation. No start() is called here; the store that takes the environment over does its
 * wiring first.
 */
#include "OrvelBramil/Workspace/WorkspaceEnvironment.h"

#include "OrvelBramil/MemoryPressure/LinuxMemoryPressureSource.h"
#include "OrvelBramil/WorkspaceTabs/WebEnginePageFactory.h"

namespace orvel {

WorkspaceEnvironment WorkspaceEnvironment::system() {
    WorkspaceEnvironment environment;
    environment.pageFactory = std::make_unique<WebEnginePageFactory>();
    environment.access = std::make_unique<GrantingScopedAccessProvider>();
    environment.memoryPressure = std::make_unique<LinuxMemoryPressureSource>();
    environment.activation = std::make_unique<QtApplicationActivationSource>();
    environment.revealer = std::make_unique<DesktopFileRevealer>();
    return environment;
}

}  // namespace orvel
