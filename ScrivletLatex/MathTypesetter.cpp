/*
 * Runs a script bundle in a QJSEngine and turns the object it answers into SVG bytes and em
 * metrics. typeset() goes through isLoaded(), which builds the engine when needed, then call(),
 * then dropIfInterrupted(), which resets the state so that the next use loads again. engineLock_
 * covers replacing, dropping and flagging engine_, while scripts run outside it.
 */
#include "ScrivletLatex/MathTypesetter.h"

#include "ScrivletCore/Services/ScriptCompilerLint.h"
#include "ScrivletCore/Services/ScriptEngines.h"

#include <QFile>
#include <QJSEngine>

#include <QHash>

#include <cmath>

namespace scrivlet {

namespace {

// The deadline stops MathJax from the watchdog's thread.
[[maybe_unused]] const bool interpretedScripts = (interpretScriptsInThisProcess(), true);

}  // namespace

QString MathTypesetter::defaultScript() { return QStringLiteral(SCRIVLET_BRIDGE_SCRIPTS_DIR "/scrivlet-math.js"); }

std::shared_ptr<MathTypesetter> MathTypesetter::shared(const QString& scriptPath) {
    // Weak entries leave ownership with the callers; a map per thread keeps an engine from being
    // handed to another thread.
    thread_local QHash<QString, std::weak_ptr<MathTypesetter>> typesetters;
    return sharedPerScript(typesetters, scriptPath);
}

MathTypesetter::MathTypesetter(QString scriptPath) : scriptPath_(std::move(scriptPath)) {}

// Defined here because the header only forward-declares QJSEngine, which unique_ptr needs complete
// to delete.
MathTypesetter::~MathTypesetter() = default;

bool MathTypesetter::isLoaded() {
    if (!tried_) {
        tried_ = true;
        loaded_ = load();
        // A load cut short is tried again; a script that does not load is not.
        if (dropIfInterrupted())
            return false;
        if (!loaded_) {
            std::lock_guard lock(engineLock_);
            engine_.reset();
        }
    }
    // True only while engine_ exists, which call() relies on when it dereferences it unchecked.
    return loaded_;
}

void MathTypesetter::interrupt() {
    std::lock_guard lock(engineLock_);
    if (engine_)
        engine_->setInterrupted(true);
}

void MathTypesetter::clearInterrupt() {
    std::lock_guard lock(engineLock_);
    if (engine_)
        engine_->setInterrupted(false);
}

// Takes no lock: engine_ is replaced only on the engine's own thread, where this must run too.
void MathTypesetter::collectGarbage() {
    if (engine_)
        engine_->collectGarbage();
}

bool MathTypesetter::dropIfInterrupted() {
    std::lock_guard lock(engineLock_);
    if (!engine_ || !engine_->isInterrupted())
        return false;
    // What the stopped script built stays in the engine's heap: only a new engine
    // gives that memory back for certain.
    engine_.reset();
    tried_ = false;
    loaded_ = false;
    lastCallInterrupted_ = true;
    return true;
}

bool MathTypesetter::load() {
    QFile file(scriptPath_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    quietScriptCompilerLint();
    {
        // Held for the assignment alone: keeping it through evaluate() would block interrupt()
        // until the script had ended.
        std::lock_guard lock(engineLock_);
        engine_ = std::make_unique<QJSEngine>();
    }
    const QJSValue result = engine_->evaluate(QString::fromUtf8(file.readAll()), scriptPath_);
    if (result.isError())
        return false;
    // A bundle that runs without error but defines no callable ScrivletMath.typeset counts as not
    // loaded.
    return engine_->globalObject().property(QStringLiteral("ScrivletMath")).property(QStringLiteral("typeset")).isCallable();
}

std::optional<TypesetMath> MathTypesetter::typeset(const QString& tex) {
    // Cleared before isLoaded(), so that a stop during loading is still reported for this call.
    lastCallInterrupted_ = false;
    if (!isLoaded())
        return std::nullopt;
    const std::optional<TypesetMath> math = call(tex);
    // The call's values are gone before an interrupted engine is dropped.
    if (dropIfInterrupted())
        return std::nullopt;
    return math;
}

std::optional<TypesetMath> MathTypesetter::call(const QString& tex) {
    QJSValue typesetFunction =
        engine_->globalObject().property(QStringLiteral("ScrivletMath")).property(QStringLiteral("typeset"));
    const QJSValue answer = typesetFunction.call({QJSValue(tex)});
    if (answer.isError() || !answer.isObject() || !answer.property(QStringLiteral("error")).isUndefined())
        return std::nullopt;
    const QJSValue svg = answer.property(QStringLiteral("svg"));
    TypesetMath math{svg.toString().toUtf8(), answer.property(QStringLiteral("width")).toNumber(),
                     answer.property(QStringLiteral("ascent")).toNumber(),
                     answer.property(QStringLiteral("descent")).toNumber()};
    // A missing width converts to NaN and fails here; a missing svg would become the text
    // "undefined", so the value's type is checked, not its bytes.
    if (!svg.isString() || !std::isfinite(math.width) || !std::isfinite(math.ascent) || !std::isfinite(math.descent))
        return std::nullopt;
    return math;
}

}  // namespace scrivlet
