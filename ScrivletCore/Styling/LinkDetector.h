#pragma once

// Finds addresses written as plain text, as the desktop's link detector would:
// "http://", "https://", "ftp://" and "mailto:" addresses, addresses that start
// with "www." (linked with "http://" in front) and e-mail addresses (linked with
// "mailto:"). Trailing punctuation and an unbalanced closing parenthesis are left
// out of a match. The pattern is compiled once per process and only read after;
// called on the main thread, as the styling is.

#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace scrivlet {

struct DetectedLink {
    TextRange range;
    QUrl url;
    friend bool operator==(const DetectedLink&, const DetectedLink&) = default;
};

// The addresses that lie wholly inside `range` of `text`, in order.
QList<DetectedLink> detectLinks(const QString& text, TextRange range);

}  // namespace scrivlet
