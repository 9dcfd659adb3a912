#pragma once

// The desktop's "whitespace" set without line breaks: every space separator (the
// space, the no-break space, …) and the tab. Line terminators are not in it.

#include <QChar>
#include <QStringView>

namespace scrivlet::spaces {

inline bool isSpace(QChar c) noexcept { return c == u'\t' || c.category() == QChar::Separator_Space; }

// `text` without spaces and tabs at either end.
inline QStringView trimmed(QStringView text) noexcept {
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

}  // namespace scrivlet::spaces
