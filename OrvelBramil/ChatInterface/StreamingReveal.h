#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// Paces the words of a streaming reply. One process-wide table, guarded by one
// lock, remembers per reveal key how many words are shown; it never holds text.
// Every function may be called from any thread; the views call them on the main thread.
namespace StreamingReveal {

struct Token {
    QString text;     // the word with the white space that follows it
    qsizetype start;  // UTF-16 offset of the word in the whole text
    qsizetype end;    // UTF-16 offset just past the token
    friend bool operator==(const Token&, const Token&) = default;
};

struct Snapshot {
    QString visibleText;        // the text up to `revealed`
    qsizetype revealed = 0;     // end of the last visible token, trailing space included
    qsizetype clip = 0;         // end of the last visible word, trailing space excluded
    bool writing = true;        // the reveal is still running
    qsizetype fadeFrom = 0;     // UTF-16 offset where the fading group starts
    qsizetype fadeFromWord = 0; // index of the first word of the fading group
    QList<Token> tokens;        // every word of the text
    qsizetype visibleCount = 0; // number of visible words
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The words per second the chat reveals at.
inline constexpr double chatPace = 20.0;

// The key an absent or empty reveal key stands for.
inline constexpr char16_t defaultKey[] = u"__default__";

// Each match of "\S+\s*" (Unicode white space) is one token.
QList<Token> tokenize(const QString& text);

// The tokens of a text that grows at its end, kept between calls: only the
// text from the start of the last token on is read again, so a frame of a
// long reply costs what arrived since the last one. Any other change of the
// text tokenizes it afresh. Not shared: one per view.
class Tokenizer {
public:
    const QList<Token>& update(const QString& text);

private:
    QString text_;
    QList<Token> tokens_;
};

// Advances the key's progress to `now` (seconds of system uptime, never 0 after
// boot) and reports what to show. `pace` is in words per second, at least 1.
Snapshot snapshot(const QString& text, bool streaming, const std::optional<QString>& revealKey, double pace,
                  double now);
// The same, with the text's tokens already made (tokenize() or a Tokenizer).
Snapshot snapshot(const QString& text, const QList<Token>& tokens, bool streaming,
                  const std::optional<QString>& revealKey, double pace, double now);

// The next text under the key is paced from its first word.
void reset(const std::optional<QString>& revealKey, double now);

// Resets every key that starts with `prefix`; the chat calls it when a new turn
// starts so that a reply view keyed like the last turn's never inherits its count.
void resetKeysWithPrefix(const QString& prefix, double now);

// Closes an unterminated code fence, code span and strong span so that a cut
// Markdown text renders as it will once complete.
QString closeOpenMarkup(const QString& text);

// What closeOpenMarkup appends, counted for a text that grows at its end:
// the counts of the text up to its last line break are kept, so each call
// reads only what arrived since. One per view.
class MarkupCloser {
public:
    QString closing(const QString& text);

private:
    QString text_;
    qsizetype counted_ = 0;  // just after a line break of text_
    qsizetype fences_ = 0;
    qsizetype backticks_ = 0;
    qsizetype strongPairs_ = 0;
};

// Seconds since the machine started (CLOCK_MONOTONIC).
double uptimeNow();

}  // namespace StreamingReveal
}  // namespace orvel
