#include "ScrivletCodeBlocks/HighlightEngine.h"

#include "ScrivletCore/Services/ScriptCompilerLint.h"

#include <QFile>
#include <QHash>
#include <QJSEngine>

namespace scrivlet {

namespace {

// A worker's engine is stopped with QJSEngine::setInterrupted from another thread
// when its bridges go. Qt 6.4's compiled (JIT) code goes on after such a stop with
// a broken value and crashes now and then; its interpreter stops cleanly. Qt reads
// the switch once, for the whole process, when it makes its first engine: it is
// set as this library loads, unless the user set it.
[[maybe_unused]] const bool interpretedScripts = [] {
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER"))
        qputenv("QV4_FORCE_INTERPRETER", "1");
    return true;
}();

}  // namespace

QString HighlightEngine::defaultScript() {
    return QStringLiteral(SCRIVLET_BRIDGE_SCRIPTS_DIR "/scrivlet-highlight.js");
}

QString HighlightEngine::defaultThemesFolder() { return QStringLiteral(SCRIVLET_BRIDGE_SCRIPTS_DIR "/highlight-styles"); }

std::shared_ptr<HighlightEngine> HighlightEngine::shared(const QString& scriptPath) {
    thread_local QHash<QString, std::weak_ptr<HighlightEngine>> engines;
    std::weak_ptr<HighlightEngine>& slot = engines[scriptPath];
    std::shared_ptr<HighlightEngine> engine = slot.lock();
    if (!engine) {
        engine = std::make_shared<HighlightEngine>(scriptPath);
        slot = engine;
    }
    return engine;
}

HighlightEngine::HighlightEngine(const QString& scriptPath) {
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    quietScriptCompilerLint();
    auto engine = std::make_unique<QJSEngine>();
    const QJSValue result = engine->evaluate(QString::fromUtf8(file.readAll()), scriptPath);
    const QJSValue api = engine->globalObject().property(QStringLiteral("ScrivletHighlight"));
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
    const QJSValue language = answer.property(QStringLiteral("language"));
    return HighlightResult{html.toString(), language.isString() ? language.toString() : QString()};
}

}  // namespace scrivlet
