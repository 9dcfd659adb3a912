#pragma once

#include <QString>

namespace orvel::documentnames {

// The file-name rules that route a document to its kind of tab.

// Text after the last dot of the last path component, lower-cased; empty when none.
QString lowerExtension(const QString& path);
// Last path component ("" for "/").
QString lastPathComponent(const QString& path);
// The whole path ends with ".qdf.json", ".qdf.json.txt" or ".qdf.md" (any case).
bool isDeckPath(const QString& path);
// The extension is "xlsx", "xlsm", "csv" or "tsv" (any case).
bool isWorkbookPath(const QString& path);
// The extension is "xls" (any case): refused.
bool isLegacyWorkbookPath(const QString& path);
// The extension is "md", "markdown" or "mdown" (any case).
bool isMarkdownPath(const QString& path);

// Resolves symbolic links and standardises; a path that does not exist is only
// made absolute and cleaned.
QString resolvedPath(const QString& path);

}  // namespace orvel::documentnames
