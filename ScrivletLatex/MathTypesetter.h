#pragma once

// TeX to a picture: MathJax (the bundle set-up builds, see
// docs/editor-bridge-scripts.md) run in a QJSEngine made on first use. Inline
// (text-style) math with MathJax's TeX fonts and every TeX package but those that
// draw errors as text, so that a formula that does not read gives nothing.
//
// Lives on one thread (the engine's); not copyable. Loading MathJax takes most of
// a second and tens of megabytes, so bridges share one typesetter per thread
// (MathWorker's, which runs it under a deadline).
//
// Loading this library makes every script engine of the process interpret its
// scripts rather than compile them (QV4_FORCE_INTERPRETER, unless set already):
// Qt 6.4's compiled code does not survive the deadline's interrupt.

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class QJSEngine;

namespace scrivlet {

struct TypesetMath {
    QByteArray svg;   // an <svg> whose viewBox is in thousandths of an em, colours "currentColor"
    double width;     // em, as MathJax's own box
    double ascent;    // em above the baseline
    double descent;   // em below the baseline
};

class MathTypesetter {
public:
    // Where set-up writes the bundle.
    static QString defaultScript();

    // The calling thread's typesetter for `scriptPath`, made if no one holds one.
    static std::shared_ptr<MathTypesetter> shared(const QString& scriptPath = defaultScript());

    explicit MathTypesetter(QString scriptPath = defaultScript());
    ~MathTypesetter();
    MathTypesetter(const MathTypesetter&) = delete;
    MathTypesetter& operator=(const MathTypesetter&) = delete;

    // The formula typeset; nothing when it does not read or cannot be typeset, or
    // when the script could not be loaded (tried once, on the first call).
    std::optional<TypesetMath> typeset(const QString& tex);

    // Whether the script is loaded; loads it if this is the first use.
    bool isLoaded();

    // From any thread: stops the script running on the engine's thread, or the
    // next one if none runs yet (until clearInterrupt()). That call gives nothing,
    // and the engine, with all the memory it took, is dropped and made anew on the
    // next call.
    void interrupt();
    // From any thread: a stop interrupt() left for a call that had already ended
    // does not stop the next one.
    void clearInterrupt();
    // Whether interrupt() stopped the last typeset().
    bool lastCallInterrupted() const { return lastCallInterrupted_; }
    // Gives back what earlier formulas left in the engine's heap.
    void collectGarbage();

private:
    bool load();
    std::optional<TypesetMath> call(const QString& tex);
    // Drops the engine if interrupt() stopped it; says whether it did.
    bool dropIfInterrupted();

    QString scriptPath_;
    std::mutex engineLock_;  // guards engine_ against interrupt() from other threads
    std::unique_ptr<QJSEngine> engine_;
    bool lastCallInterrupted_ = false;
    bool tried_ = false;
    bool loaded_ = false;
};

}  // namespace scrivlet
