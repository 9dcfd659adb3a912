#pragma once

// One fenced code block as the editor places it on screen, as hosts that float
// a copy button over each are told of it (CodeBlockFeed.h finds them).

#include <QRectF>
#include <QString>

#include <optional>

namespace scrivlet {

// One fenced code block as placed on screen.
struct CodeBlockSelection {
    qsizetype id = 0;  // index of its token in the parsed token list
    // Relative to the scroll view's visible area (origin top left, y down); y is
    // negative for a block partly scrolled out at the top.
    QRectF rect;
    std::optional<QString> language;  // the fence's info text, trimmed; none when empty
    QString code;                     // the text between the fences, as it is
    friend bool operator==(const CodeBlockSelection&, const CodeBlockSelection&) = default;
};

}  // namespace scrivlet
