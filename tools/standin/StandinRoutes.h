#pragma once

#include "tools/standin/StandinHttp.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace orvel::standin {

class StandinState;

// The routing table of the stand-in. Each group of routes registers itself
// through one install function in its own file; main.cpp calls them all.
class StandinRouter {
public:
    enum class Scope {
        Root,     // served at the root: the account routes ("/api/native/...")
        Gateway,  // served under the optional --prefix: "/api/gateway/..."
        Control,  // "/__test/...": never logged, never forced
    };
    using Route = std::function<void(const HttpRequest&, std::shared_ptr<HttpResponder>)>;

    explicit StandinRouter(StandinState& state) : state_(state) {}

    void add(Scope scope, const QByteArray& method, const QString& path, Route route);
    // Logs, applies forced answers and delays, then runs the matching route.
    void dispatch(const HttpRequest& request, std::shared_ptr<HttpResponder> responder);

private:
    struct Entry {
        Scope scope;
        QByteArray method;
        QString path;
        Route route;
    };
    QString fullPath(const Entry& entry) const;

    StandinState& state_;
    std::vector<Entry> routes_;
};

void installAccountRoutes(StandinRouter& router, StandinState& state);
void installModelsRoute(StandinRouter& router, StandinState& state);
void installControlRoutes(StandinRouter& router, StandinState& state);
void installGatewayRoute(StandinRouter& router, StandinState& state);

}  // namespace orvel::standin
