// The control routes through which tests drive the stand-in: the request log,
// per-path counts, configuration (token lifetimes, models, forced answers,
// delays) and a reset. Served at the root, never logged.
#include "OrvelBramil/Foundation/Json.h"
#include "tools/standin/StandinRoutes.h"
#include "tools/standin/StandinState.h"

#include <QJsonArray>
#include <QJsonObject>

namespace orvel::standin {

namespace {

using Scope = StandinRouter::Scope;

// Applies one configuration object; returns an error text or an empty string.
QString configure(StandinState& state, const QJsonObject& object) {
    StandinState::Config& config = state.config;
    // QJsonObject hands out its keys in sorted order, not in the order they were sent. Each
    // setting takes effect as it is met, and settings not named keep their value.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        // Key and type are tested together in each branch, so a known key with the wrong type
        // falls through to the error at the end.
        if (key == QLatin1String("accessTokenLifetimeMs") && value.isDouble()) {
            config.accessTokenLifetimeMs = qint64(value.toDouble());
        } else if (key == QLatin1String("refreshTokenLifetimeMs") && value.isDouble()) {
            config.refreshTokenLifetimeMs = qint64(value.toDouble());
        } else if (key == QLatin1String("fractionalExpiry") && value.isBool()) {
            config.fractionalExpiry = value.toBool();
        } else if (key == QLatin1String("models") && value.isArray()) {
            // The list is replaced, not extended: an empty array leaves no models.
            config.models.clear();
            for (const QJsonValue& id : value.toArray())
                config.models.append(id.toString());
        } else if (key == QLatin1String("forced") && value.isObject()) {
            // Forced answers are merged by key: those not named here stay in force.
            const QJsonObject forced = value.toObject();
            for (auto f = forced.begin(); f != forced.end(); ++f) {
                // null takes a forced answer back, so a test can return one path to normal without
                // a reset.
                if (f.value().isNull()) {
                    config.forced.remove(f.key());
                    continue;
                }
                const QJsonObject answer = f.value().toObject();
                StandinState::ForcedAnswer forcedAnswer;
                // Every field may be left out: {} forces a 500 with an empty JSON-typed body and
                // no location.
                forcedAnswer.status = answer.value(QLatin1String("status")).toInt(500);
                forcedAnswer.body = answer.value(QLatin1String("body")).toString().toUtf8();
                forcedAnswer.contentType =
                    answer.value(QLatin1String("contentType")).toString(QStringLiteral("application/json")).toUtf8();
                forcedAnswer.location = answer.value(QLatin1String("location")).toString().toUtf8();
                config.forced.insert(f.key(), forcedAnswer);
            }
        } else if (key == QLatin1String("delayMs") && value.isObject()) {
            // Merged like the forced answers, but null is no removal here: it is not a number, so
            // it becomes a delay of 0.
            const QJsonObject delays = value.toObject();
            for (auto d = delays.begin(); d != delays.end(); ++d)
                config.delayMs.insert(d.key(), d.value().toInt());
        } else {
            // Settings that sort before the refused key have been applied by now. With
            // {"delayMs":{},"other":1} the delays are taken and "other" is reported.
            return QStringLiteral("unknown or mistyped setting: ") + key;
        }
    }
    // The empty text means success; the config route tells the two cases apart by it.
    return {};
}

}  // namespace

// All four handlers work on the one state passed in, by reference, so it must live as long as the
// router.
void installControlRoutes(StandinRouter& router, StandinState& state) {
    router.add(Scope::Control, "GET", QStringLiteral("/__test/log"), [&state](const HttpRequest&, auto responder) {
        responder->sendJson(200, encodeJson(QJsonObject{{QStringLiteral("requests"), state.log}}));
    });
    router.add(Scope::Control, "GET", QStringLiteral("/__test/stats"), [&state](const HttpRequest&, auto responder) {
        // Two tables are copied into JSON objects key by key and sent side by side, so a test can
        // compare them for the same key.
        QJsonObject counts;
        for (auto it = state.counts.begin(); it != state.counts.end(); ++it)
            counts.insert(it.key(), it.value());
        QJsonObject answered;
        for (auto it = state.answered.begin(); it != state.answered.end(); ++it)
            answered.insert(it.key(), it.value());
        responder->sendJson(200, encodeJson(QJsonObject{{QStringLiteral("counts"), counts},
                                                        {QStringLiteral("answered"), answered}}));
    });
    router.add(Scope::Control, "POST", QStringLiteral("/__test/reset"), [&state](const HttpRequest&, auto responder) {
        // Reset before the answer goes out, so a test that has the answer can rely on a fresh
        // state.
        state.reset();
        responder->sendJson(200, R"({"ok":true})");
    });
    router.add(Scope::Control, "POST", QStringLiteral("/__test/config"), [&state](const HttpRequest& request, auto responder) {
        const std::optional<QJsonValue> parsed = parseJson(request.body);
        // Parsing and shape are checked before configure() runs, so a body that is not an object
        // changes nothing.
        if (!parsed || !parsed->isObject()) {
            responder->sendJson(400, StandinState::errorBody(QStringLiteral("config must be a JSON object")));
            return;
        }
        const QString error = configure(state, parsed->toObject());
        if (!error.isEmpty()) {
            responder->sendJson(400, StandinState::errorBody(error));
            return;
        }
        responder->sendJson(200, R"({"ok":true})");
    });
}

}  // namespace orvel::standin
