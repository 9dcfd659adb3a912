#pragma once

// highlight.js (the bundle set-up builds, see docs/editor-bridge-scripts.md) run
// in a QJSEngine: code in, highlight.js's HTML out, by a named language or with
// automatic detection over every language it ships.
//
// Lives on one thread (the engine's); not copyable. Loading takes most of a
// second, so bridges share one engine per thread.
//
// Loading this library makes every script engine of the process interpret its
// scripts rather than compile them (QV4_FORCE_INTERPRETER, unless set already):
// Qt 6.4's compiled code does not survive interrupt().

#include <QJSValue>
#include <QString>

#include <memory>
#include <optional>

class QJSEngine;

namespace scrivlet {

struct HighlightResult {
    QString html;      // <span class="hljs-…"> elements around escaped text
    QString language;  // the language used; empty when none was
};

class HighlightEngine {
public:
    // Where set-up writes the bundle and highlight.js's named themes ("<name>.css").
    static QString defaultScript();
    static QString defaultThemesFolder();

    // The calling thread's engine for `scriptPath`, made (and loaded) if no one
    // holds one.
    static std::shared_ptr<HighlightEngine> shared(const QString& scriptPath = defaultScript());

    // Loads the script now.
    explicit HighlightEngine(const QString& scriptPath);
    ~HighlightEngine();
    HighlightEngine(const HighlightEngine&) = delete;
    HighlightEngine& operator=(const HighlightEngine&) = delete;

    // False when the script could not be read or run; then nothing highlights.
    bool isLoaded() const { return engine_ != nullptr; }

    // `code` as `language` (a name or alias highlight.js knows, lower case);
    // nothing when it does not know the language.
    std::optional<HighlightResult> highlight(const QString& code, const QString& language);
    // `code` in the language highlight.js finds likeliest.
    std::optional<HighlightResult> highlightAuto(const QString& code);

    // From any thread while the engine lives: stops the script running on the
    // engine's thread, and every later call, which then give nothing. For an
    // engine about to be dropped: a stopped script may leave it broken.
    void interrupt();
    // Whether interrupt() was called.
    bool isInterrupted() const;

private:
    std::optional<HighlightResult> call(const QString& function, const QJSValueList& arguments);

    std::unique_ptr<QJSEngine> engine_;
};

}  // namespace scrivlet
