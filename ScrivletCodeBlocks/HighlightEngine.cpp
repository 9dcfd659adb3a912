/*
 * Runs the highlighting script inside a QJSEngine and reads its answers into HighlightResult. The
 * constructor moves the engine into engine_ only once the script has run and offers both
 * functions, so a null engine_ stands for any failure to load. highlight() and highlightAuto()
 * both go through call(), which finds the function by name and gives nothing when the script fails
 * or answers in another shape.
 */
#include "ScrivletCodeBlocks/HighlightEngine.h"

#include "ScrivletCore/Services/ScriptCompilerLint.h"
#include "ScrivletCore/Services/ScriptEngines.h"

#include <QFile>
#include <QHash>
#include <QJSEngine>

namespace scrivlet {

namespace {

// A worker's engine is stopped from another thread past its deadline and when
// its bridges go.
[[maybe_unused]] const bool interpretedScripts = (interpretScriptsInThisProcess(), true);

}  // namespace

QString HighlightEngine::defaultScript() {
    return QStringLiteral(SCRIVLET_BRIDGE_SCRIPTS_DIR "/scrivlet-highlight.js");
}

QString HighlightEngine::defaultThemesFolder() { return QStringLiteral(SCRIVLET_BRIDGE_SCRIPTS_DIR "/highlight-styles"); }

std::shared_ptr<HighlightEngine> HighlightEngine::shared(const QString& scriptPath) {
    // Weak pointers, so the table alone keeps no engine alive; one table per thread, because a
    // QJSEngine must be used on the thread it lives on.
    thread_local QHash<QString, std::weak_ptr<HighlightEngine>> engines;
    return sharedPerScript(engines, scriptPath);
}

HighlightEngine::HighlightEngine(const QString& scriptPath) {
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    quietScriptCompilerLint();
    auto engine = std::make_unique<QJSEngine>();
    const QJSValue result = engine->evaluate(QString::fromUtf8(file.readAll()), scriptPath);
    const QJSValue api = engine->globalObject().property(QStringLiteral("ScrivletHighlight"));
    // A script can run without error and still not define the two functions, so both are checked.
    // Returning here destroys the local engine and leaves engine_ null.
    if (result.isError() || !api.property(QStringLiteral("highlight")).isCallable() ||
        !api.property(QStringLiteral("highlightAuto")).isCallable())
        return;
    engine_ = std::move(engine);
}

HighlightEngine::~HighlightEngine() = default;

void HighlightEngine::interrupt() {
    if (engine_)
        engine_->setInterrupted(true);
}

bool HighlightEngine::isInterrupted() const { return engine_ && engine_->isInterrupted(); }

std::optional<HighlightResult> HighlightEngine::highlight(const QString& code, const QString& language) {
    return call(QStringLiteral("highlight"), {QJSValue(code), QJSValue(language)});
}

std::optional<HighlightResult> HighlightEngine::highlightAuto(const QString& code) {
    return call(QStringLiteral("highlightAuto"), {QJSValue(code)});
}

std::optional<HighlightResult> HighlightEngine::call(const QString& function, const QJSValueList& arguments) {
    if (!engine_)
        return std::nullopt;
    QJSValue callable = engine_->globalObject().property(QStringLiteral("ScrivletHighlight")).property(function);
    const QJSValue answer = callable.call(arguments);
    if (answer.isError() || !answer.isObject())
        return std::nullopt;
    const QJSValue html = answer.property(QStringLiteral("html"));
    if (!html.isString())
        return std::nullopt;
    // A language that is missing or not a string becomes an empty one, and the HTML is still
    // given.
    const QJSValue language = answer.property(QStringLiteral("language"));
    return HighlightResult{html.toString(), language.isString() ? language.toString() : QString()};
}

}  // namespace scrivlet
