// GET [prefix]/api/gateway/v1/models: the models the gateway offers to the
// bearer's account, as {"data":[{"id":…},…]}.
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/StandinRoutes.h"
#include "tools/standin/StandinState.h"

#include <QJsonArray>
#include <QJsonObject>

namespace orvel::standin {

// The handler holds state by reference, so state must outlive the router.
void installModelsRoute(StandinRouter& router, StandinState& state) {
    router.add(StandinRouter::Scope::Gateway, "GET", QStringLiteral("/api/gateway/v1/models"),
               [&state](const HttpRequest& request, auto responder) {
                   // Checked first, so a caller without an account is told no model names.
                   if (!state.bearerAccount(request)) {
                       responder->sendJson(401, StandinState::errorBody(QStringLiteral("Invalid or expired token.")));
                       return;
                   }
                   // Built anew for each request and the same for every account; with no models
                   // configured the answer is {"data":[]}, still with status 200.
                   QJsonArray data;
                   for (const QString& id : state.config.models)
                       data.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("object"), QStringLiteral("model")}});
                   responder->sendJson(200, encodeJson(QJsonObject{{QStringLiteral("data"), data}}));
               });
}

}  // namespace orvel::standin
