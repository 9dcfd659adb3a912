// Redirects from the account service: sign-in, refresh and the model list
// against a stand-in that answers them with a redirect.
#include "AccountTestSupport.h"

#include "OrvelBramil/Account/GatewayStatusStore.h"

namespace orvel::test {
namespace {

using ServiceRedirects = AccountStoresTest;

// A redirected request fails with its status and is never sent on: not to a
// host the account client refuses (http to an address that is not loopback;
// 0.0.0.0 still reaches the stand-in here, so a request sent on would be
// seen), and not to the service itself either, so no password or token
// travels twice.
TEST_F(ServiceRedirects, NoAccountRequestFollowsARedirect) {
    enum class Request { SignIn, Refresh, ModelList };
    struct Case {
        const char* label;
        Request request;
        QString path;
    };
    const Case cases[] = {
        {"sign-in", Request::SignIn, signInPath()},
        {"refresh", Request::Refresh, refreshPath()},
        {"model list", Request::ModelList, modelsPath()},
    };
    const QString caught = QStringLiteral("/caught");
    const QString targets[] = {
        QStringLiteral("http://0.0.0.0:%1%2").arg(service().port()).arg(caught),
        service().baseURL() + caught,
    };
    for (const Case& c : cases) {
        for (const QString& target : targets) {
            for (const int status : {307, 308, 302}) {
                SCOPED_TRACE(std::string(c.label) + " " + std::to_string(status) + " to " + target.toStdString());
                service().reset();
                ASSERT_TRUE(signUp(QStringLiteral("a@b.c")).ok());
                auth_->reloadUser();
                service().redirect(c.path, status, target);
                const QString failure = QStringLiteral("Request failed (HTTP %1).").arg(status);
                switch (c.request) {
                case Request::SignIn: {
                    const AuthStatus result = signIn(QStringLiteral("a@b.c"), QStringLiteral("password1"));
                    ASSERT_FALSE(result.ok());
                    EXPECT_EQ(describe(result.error()), describe(AuthError::server(failure)));
                    break;
                }
                case Request::Refresh: {
                    makeStale(*session_);
                    const AuthResult<QString> token = validToken();
                    ASSERT_FALSE(token.ok());
                    EXPECT_EQ(describe(token.error()), describe(AuthError::server(failure)));
                    break;
                }
                case Request::ModelList: {
                    bool done = false;
                    gateway_->refresh([&] { done = true; });
                    ASSERT_TRUE(standin::spinUntil([&] { return done; }));
                    EXPECT_EQ(gateway_->state(),
                              GatewayAuthState::rejected(QStringLiteral("Gateway proxy returned HTTP %1.").arg(status)));
                    break;
                }
                }
                EXPECT_EQ(service().count(c.path), 1);
                EXPECT_EQ(service().count(caught), 0) << "the request was sent on";
            }
        }
    }
}

}  // namespace
}  // namespace orvel::test
