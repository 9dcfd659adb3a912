#include "OrvelBramil/Agent/Browser/PageScript.h"

#include "OrvelBramil/Foundation/Json.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace orvel {

namespace {

QString fileOf(const QString& name) {
    QFile file(QStringLiteral(":/browser-scripts/%1.js").arg(name));
    if (file.open(QIODevice::ReadOnly))
        return QString::fromUtf8(file.readAll());
    return QStringLiteral("throw new Error('Missing page script %1');").arg(name);
}

// A script's body, with the helpers it names in its opening "//@include
// <name>" lines put in their place, so that the scripts that must agree on a
// rule (where a click leads) share one text of it.
QString bodyOf(const QString& name) {
    static QHash<QString, QString> cache;
    auto found = cache.find(name);
    if (found != cache.end())
        return *found;
    QStringList lines = fileOf(name).split(QLatin1Char('\n'));
    const QLatin1StringView include("//@include ");
    for (QString& line : lines) {
        if (!line.startsWith(include))
            break;
        line = fileOf(line.mid(include.size()).trimmed());
    }
    const QString body = lines.join(QLatin1Char('\n'));
    cache.insert(name, body);
    return body;
}

// Marks the two answers of the wrapper apart from anything a page could return.
constexpr auto valueKey = "orvelValue";
constexpr auto thrownKey = "orvelThrown";

}  // namespace

QString PageScript::source(const QString& name, const QJsonObject& arguments) {
    QStringList parameters;
    QStringList values;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        parameters.append(it.key());
        values.append(QStringLiteral("orvelArguments[%1]")
                          .arg(QString::fromUtf8(encodeJson(QJsonValue(it.key())))));
    }
    return QStringLiteral(
               "(function () {\n"
               "  try {\n"
               "    const orvelArguments = %1;\n"
               "    const orvelResult = (function (%2) {\n%3\n    })(%4);\n"
               "    return JSON.stringify({ %5: orvelResult === undefined ? null : orvelResult });\n"
               "  } catch (e) {\n"
               "    let message = 'Script failed';\n"
               "    try { message = String((e && e.message) || e); } catch (ignored) {}\n"
               "    return JSON.stringify({ %6: message });\n"
               "  }\n"
               "})()")
        .arg(QString::fromUtf8(encodeJson(arguments)), parameters.join(QStringLiteral(", ")), bodyOf(name),
             values.join(QStringLiteral(", ")), QLatin1String(valueKey), QLatin1String(thrownKey));
}

void PageScript::run(QWebEnginePage* page, const QString& name, const QJsonObject& arguments,
                     std::function<void(PageScriptOutcome)> done, int timeoutMs) {
    struct Pending {
        std::function<void(PageScriptOutcome)> done;
        QMetaObject::Connection pageGone;
        void finish(PageScriptOutcome outcome) {
            if (!done)
                return;
            QObject::disconnect(pageGone);
            auto callback = std::move(done);
            done = nullptr;
            callback(std::move(outcome));
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);

    if (!page) {
        QTimer::singleShot(0, [pending] { pending->finish({{}, QStringLiteral("The page is not available.")}); });
        return;
    }
    QTimer::singleShot(timeoutMs, [pending] {
        pending->finish({{}, QStringLiteral("The page did not answer the script.")});
    });
    pending->pageGone = QObject::connect(page, &QObject::destroyed, [pending] {
        QTimer::singleShot(0, [pending] { pending->finish({{}, QStringLiteral("The page closed.")}); });
    });
    // A world of its own: the page's scripts cannot replace the built-ins and
    // DOM methods the script uses (JSON.stringify, Array.from,
    // document.querySelector, …), nor see what it keeps between calls.
    page->runJavaScript(source(name, arguments), QWebEngineScript::ApplicationWorld, [pending](const QVariant& answer) {
        // Resumed from the event loop even when the page answers synchronously.
        QTimer::singleShot(0, [pending, answer] {
            const QJsonDocument document = QJsonDocument::fromJson(answer.toString().toUtf8());
            const QJsonObject wrapper = document.object();
            if (!document.isObject()) {
                pending->finish({{}, QStringLiteral("The page could not run the script.")});
            } else if (wrapper.contains(QLatin1String(thrownKey))) {
                pending->finish({{}, wrapper.value(QLatin1String(thrownKey)).toString()});
            } else {
                pending->finish({wrapper.value(QLatin1String(valueKey)), {}});
            }
        });
    });
}

}  // namespace orvel
