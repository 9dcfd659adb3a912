#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// The content types of the system's documents as MIME type names, with the
// file-dialog filters and suffixes that stand for them here.

// "text/markdown" when the MIME database knows ".md", else the identifier
// "net.daringfireball.markdown".
QString markdownContentType();
// What the database names "x.qdf.json", else "application/json".
QString deckContentType();
// xlsx, xlsm, comma-separated and tab-separated text, in that order.
QStringList sheetContentTypes();
// Plain text, Markdown, deck, JSON, then the four sheet types.
QStringList documentContentTypes();

// A dialog name filter for a content type ("Markdown (*.md)"); all files for
// a type the database does not know.
QString nameFilterForContentType(const QString& contentType);
// The suffix a saved file of that type gets ("md", "qdf.json", "xlsx", …).
QString defaultSuffixForContentType(const QString& contentType);

}  // namespace orvel
