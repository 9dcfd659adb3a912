#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace orvel {

// The tab's clipboard text: cells joined by tabs, rows by line feeds, with
// no line feed after the last row.
QString joinClipboardRows(const std::vector<QStringList>& rows);

// Clipboard text into rows of fields. LF, CR LF and a lone CR each end a
// line, and one final line end is dropped, so text copied from another
// program (which ends its last row) lands in the rows it shows and nothing
// below; empty lines and empty fields are kept (they clear cells). Always
// at least one row of one field: an empty text is one empty field.
std::vector<QStringList> splitClipboardText(const QString& text);

}  // namespace orvel
