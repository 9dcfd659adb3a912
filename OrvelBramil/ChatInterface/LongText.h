#pragma once

#include <QStringView>

namespace orvel {

// How much of one message the transcript lays out at once. A message of any
// size opens at once: its start is shown, and the rest a step at a time when
// the person asks ("Show more"), so the time and memory of laying it out
// follow what is shown, never the size of the message. Pure; any thread.
namespace LongText {

// What one step adds, in UTF-16 code units: some ten pages of prose.
inline constexpr qsizetype shownStep = 16 * 1024;

// The length of the start of `text` shown when at most `limit` code units may
// be: the whole text when it is no longer; otherwise it ends after the last
// line break of the limit's second half, so Markdown blocks stay whole, or,
// without one, at the last character boundary within the limit (a character
// made of several code units is never cut). Always more than zero for a
// non-empty text and a positive limit.
qsizetype shownLength(QStringView text, qsizetype limit);

}  // namespace LongText
}  // namespace orvel
