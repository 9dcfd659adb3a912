#pragma once

#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Workspace/tests/TestDoubles.h"

#include <QFile>

namespace orvel::test {

// The workspace's platform seams as fakes: no web engine, no PSI, no D-Bus.
inline WorkspaceEnvironment fakeWorkspaceEnvironment() {
    WorkspaceEnvironment environment;
    environment.pageFactory = std::make_unique<FakePageFactory>();
    environment.access = std::make_unique<RecordingAccess>();
    environment.memoryPressure = std::make_unique<FakeMemoryPressure>();
    environment.activation = std::make_unique<FakeActivation>();
    environment.revealer = std::make_unique<RecordingRevealer>();
    return environment;
}

// Writes the stored session the account stand-in reads: someone is signed in.
inline void writeSignedInSession() {
    ensureAppSupportDirectories();
    QFile file(appSupportDirectory() + QStringLiteral("/auth-session.json"));
    file.open(QIODevice::WriteOnly);
    file.write(R"({"refreshToken":"r1","user":{"email":"ada@example.com","id":"U1"}})");
}

inline AppEnvironment testAppEnvironment(ColorScheme scheme = ColorScheme::light) {
    AppEnvironment environment;
    environment.workspaceEnvironment = &fakeWorkspaceEnvironment;
    environment.appearance = std::make_unique<FixedAppearanceSource>(scheme);
    return environment;
}

}  // namespace orvel::test
