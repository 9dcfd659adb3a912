#pragma once

#include "OrvelBramil/Account/AccountEndpoint.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/PersistedSession.h"
#include "OrvelBramil/AppShell/OrvelBramilApp.h"
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/Workspace/tests/TestDoubles.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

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

// Points the account client at a loopback port nobody listens on, so that a
// gateway refresh fails at once without leaving the machine.
inline void useUnreachableAccountService() {
    QSettings().setValue(QLatin1String(kAccountAPIBaseURLKey), QStringLiteral("http://127.0.0.1:9/"));
}

// Stores a session with an access token valid for a day: someone is signed in.
inline void writeSignedInSession() {
    ensureAppSupportDirectories();
    PersistedSession session;
    session.refreshToken = QStringLiteral("r1");
    session.accessToken = QStringLiteral("a1");
    session.expiresAt = double(QDateTime::currentMSecsSinceEpoch() + 86'400'000);
    session.user = AuthUser{QStringLiteral("U1"), QStringLiteral("ada@example.com"), QString()};
    QFile file(appSupportDirectory() + QStringLiteral("/auth-session.json"));
    file.open(QIODevice::WriteOnly);
    file.write(encodePersistedSession(session));
}

inline AppEnvironment testAppEnvironment(AuthSession& session, ColorScheme scheme = ColorScheme::light) {
    AppEnvironment environment;
    environment.session = &session;
    environment.workspaceEnvironment = &fakeWorkspaceEnvironment;
    environment.appearance = std::make_unique<FixedAppearanceSource>(scheme);
    return environment;
}

}  // namespace orvel::test
