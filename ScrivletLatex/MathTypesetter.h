#pragma once

// TeX to a picture: MathJax (the bundle set-up builds, see
// docs/editor-bridge-scripts.md) run in a QJSEngine made on first use. Inline
// (text-style) math with MathJax's TeX fonts and every TeX package but those that
// draw errors as text, so that a formula that does not read gives nothing.
//
// Lives on one thread (the engine's); not copyable. Loading MathJax takes most of
// a second and tens of megabytes, so bridges share one typesetter per thread.

#include <QByteArray>
#include <QString>

#include <memory>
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

private:
    bool load();

    QString scriptPath_;
    std::unique_ptr<QJSEngine> engine_;
    bool tried_ = false;
    bool loaded_ = false;
};

}  // namespace scrivlet
