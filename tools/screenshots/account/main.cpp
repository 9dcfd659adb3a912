// account-screenshots OUTPUT_DIR
//
// Shows the sign-in gate at 400, 600 and 1100 wide and the settings window (signed
// in, and signed out), light and dark, and saves each as a PNG in OUTPUT_DIR.
// Nothing touches the network: the signed-in card is shown for a user set on
// the store.
#include "OrvelBramil/Account/AccountTypes.h"
#include "OrvelBramil/Account/AuthSession.h"
#include "OrvelBramil/Account/AuthSessionStore.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/Views/AuthGateView.h"
#include "OrvelBramil/Account/Views/SettingsWindow.h"
#include "OrvelBramil/Theme/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

using namespace orvel;

namespace {

bool save(QWidget& widget, const QString& path) {
    widget.show();
    widget.raise();
    // Let the window be mapped and laid out before it is drawn.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool ok = widget.grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), widget.width(), widget.height());
    widget.hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppStyle::install();
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setApplicationName(QStringLiteral("Orvel Bramil"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: account-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.absolutePath());

    AuthSession session;
    AuthSessionStore auth(session);
    GatewayStatusStore gateway(session);
    gateway.setAuth(&auth);
    auth.setUser(std::nullopt);

    bool ok = true;
    const struct {
        ColorScheme scheme;
        const char* name;
    } schemes[] = {{ColorScheme::light, "light"}, {ColorScheme::dark, "dark"}};
    for (const auto& look : schemes) {
        for (const int width : {400, 600, 1100}) {
            AuthGateView gate(gateway, auth, AccountAuthForm::Mode::SignIn, AppTheme::palette(look.scheme));
            gate.setWindowTitle(QStringLiteral("Orvel Bramil"));
            gate.resize(width, 720);
            ok = save(gate, out.filePath(QStringLiteral("gate-%1-%2.png").arg(width).arg(look.name))) && ok;
        }
        SettingsWindow signedOut(gateway, auth);
        signedOut.themeRoot().setScheme(look.scheme);
        ok = save(signedOut, out.filePath(QStringLiteral("settings-signed-out-%1.png").arg(look.name))) && ok;
    }

    // A stored session (in the script's private home) for the signed-in card:
    // the pane reloads the user from the session whenever it is shown.
    const AuthUser ann{QStringLiteral("u-1"), QStringLiteral("ann.bee@example.com"), QStringLiteral("Ann Bee Cox")};
    session.store(AuthTokenResponse{QStringLiteral("screenshot-access"), QStringLiteral("screenshot-refresh"),
                                    4102444800000.0, ann});
    auth.reloadUser();
    for (const auto& look : schemes) {
        SettingsWindow signedIn(gateway, auth);
        signedIn.themeRoot().setScheme(look.scheme);
        ok = save(signedIn, out.filePath(QStringLiteral("settings-%1.png").arg(look.name))) && ok;
    }
    return ok ? 0 : 1;
}
