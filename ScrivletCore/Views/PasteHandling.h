#pragma once

// The editor's Markdown-aware paste. A paste tries, in order: an image through the
// host's hook (one undo step "Paste Image", on lines of its own); HTML holding a
// table as Markdown pipe tables with the text around them, a paragraph of their
// own, unless the plain flavour holds a tab or "|"; the plain text as copied,
// its lines and their indentation kept and only bullet glyphs made list
// markers (or, without a plain flavour, the HTML's text, laid out as a browser
// shows it), continuing the caret line's list or quote prefix (list lines pasted
// onto an empty item take its place, at its indentation); the contents of
// a copied Markdown or text file, taken as plain text; and last the plain text
// as it is. Everything but
// the image goes through the view's edit choke point, so the typing rules and
// undo see an ordinary edit.
// Main thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class QMimeData;

namespace scrivlet {

class NativeTextView;

namespace PasteHandling {

// Turns an image on the payload into Markdown text, or nothing.
using PasteImageHandler = std::function<std::optional<QString>(const QMimeData&)>;

// Pastes `data` into `view` (nothing when the view is read-only).
void paste(NativeTextView& view, const QMimeData& data, const PasteImageHandler& onPasteImage);

// Whether a paste of `data` would insert something beyond plain text: an image the
// hook can take (only with a hook: without one an image pastes nothing), HTML
// holding a table, or a copied text file.
bool canPasteBeyondText(const QMimeData& data, bool hasImageHook);

// `text` with a line feed before it unless it starts a line at `range`, and one
// after it unless the range's end ends a line (or the text).
QString onOwnLines(const QString& text, TextRange range, QStringView current);

// `text` with a blank line before it unless it starts the text or follows one,
// and one after it unless the range's end ends the text or comes before one (the
// line feeds a line needs counted in).
QString onOwnParagraphs(const QString& text, TextRange range, QStringView current);

// Bullet glyphs (•, ‣, ◦, ·) at line starts become "- "; every line feed,
// blank line and indentation of the text stays as it is.
QString cleanedPastedText(const QString& text);

// One piece of pasted HTML, as Markdown.
struct HTMLPiece {
    enum class Kind { text, table };
    Kind kind = Kind::text;
    // table: a pipe table (header, alignment row, body rows filled up to the
    // widest row), each cell's words escaped so that the cell reads back as
    // those words; text: the words around tables as a browser lays them out
    // (blocks on lines of their own, paragraphs a blank line apart, preformatted
    // text as it is), bullet glyphs made list markers, runs of blank lines one
    // and the ends trimmed. Never empty.
    QString markdown;
    friend bool operator==(const HTMLPiece&, const HTMLPiece&) = default;
};

// The HTML's tables and the text before, between and after them, in document
// order; nothing for HTML over 8 MiB. The HTML is read by libxml2's HTML parser
// as a browser reads it (entities, unclosed elements); a cell's text is its
// words one space apart, a table inside a cell included; scripts and styles are
// left out. Nothing the HTML names is loaded.
QList<HTMLPiece> htmlPieces(const QString& html);

// The pieces one blank line apart, so each table stands on its own.
QString markdown(const QList<HTMLPiece>& pieces);

// The text of the first copied Markdown or text file ("md", "markdown", "mdown",
// "mkd", "txt", "text", any letter case) that reads; UTF-8, else the encoding its
// byte-order mark names, else Latin-1. Only regular files of at most 8 MiB are
// read, and none is waited on (a FIFO or a device by such a name is refused).
std::optional<QString> textFileContents(const QMimeData& data);

}  // namespace PasteHandling

}  // namespace scrivlet
