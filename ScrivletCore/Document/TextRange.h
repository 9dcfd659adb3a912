#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <limits>

namespace scrivlet {

// A span of UTF-16 code units in a QString: every position in the Markdown model
// is an offset of this kind, never a byte or a character count.
struct TextRange {
    static constexpr qsizetype notFound = std::numeric_limits<qsizetype>::max();

    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const noexcept { return location + length; }
    constexpr bool contains(qsizetype position) const noexcept {
        return position >= location && position < end();
    }
    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace scrivlet

namespace scrivlet {

// One replacement in a text: the `oldLength` units at `location` became
// `newLength` units (what an editor's text storage reports after each change).
struct TextEdit {
    qsizetype location = 0;
    qsizetype oldLength = 0;
    qsizetype newLength = 0;
};

}  // namespace scrivlet

// Declared with the type, so that every file that puts a range in a QVariant
// sees the same declaration.
Q_DECLARE_METATYPE(scrivlet::TextRange)
