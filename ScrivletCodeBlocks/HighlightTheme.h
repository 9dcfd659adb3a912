#pragma once

// A highlight.js theme (one of its CSS files) read into text formats: which
// colour, weight, slant, decoration and background the text inside a chain of
// highlight.js's <span class="hljs-…"> elements gets.
//
// The CSS is read as far as the themes use it: rules whose selectors are
// element names and classes joined by descendant (" ") or child (">")
// combinators, with the properties color, background(-color), font-weight,
// font-style and text-decoration(-line); cascaded by specificity and order, with
// color, weight and slant inherited and decorations carried down. The spans sit
// in <pre><code class="hljs">; the code element's own background is the block's
// and is offered apart (background()). Selectors with anything else (pseudo
// classes, attributes, ids) and at-rules are skipped.
//
// A plain value; format() caches what it computed, so one theme serves one
// thread.

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <optional>

namespace scrivlet {

class HighlightTheme {
public:
    static HighlightTheme fromCSS(const QString& css);
    // The theme "<folder>/<name>.css"; nothing when the name is not a theme name
    // (letters, digits, ".", "_", "-", one "/" between two such parts) or the file
    // does not read.
    static std::optional<HighlightTheme> load(const QString& folder, const QString& name);

    // The format of text whose enclosing spans have `classes`, outermost first.
    QTextCharFormat format(const QList<QStringList>& classes) const;
    // The code element's text and background colours; invalid when the theme has none.
    QColor foreground() const;
    QColor background() const;

private:
    struct Compound {
        QString element;  // empty: any
        QStringList classes;
    };
    struct Selector {
        QList<Compound> compounds;  // outermost first
        QList<bool> childOf;        // childOf[i]: compound i + 1 is a child, not a descendant, of compound i
        int specificity = 0;
    };
    enum class Decoration { none, underline, lineThrough };
    struct Declarations {
        std::optional<QColor> color;
        std::optional<QColor> background;
        std::optional<bool> bold;
        std::optional<bool> italic;
        std::optional<QList<Decoration>> decorations;
    };
    struct Rule {
        Selector selector;
        Declarations declarations;
    };
    struct Element {
        QString name;
        QStringList classes;
    };
    struct Computed {
        QColor color;
        QColor background;      // the last element's own
        QColor spanBackground;  // the innermost span's that has one: shows behind the text
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool lineThrough = false;
    };

    static std::optional<Selector> parseSelector(const QString& text);
    static Declarations parseDeclarations(const QString& text);
    static bool matches(const Selector& selector, const QList<Element>& chain, qsizetype selectorIndex,
                        qsizetype elementIndex);
    Computed computed(const QList<Element>& chain) const;

    QList<Rule> rules_;  // in source order
    mutable QHash<QString, QTextCharFormat> formats_;
};

}  // namespace scrivlet
