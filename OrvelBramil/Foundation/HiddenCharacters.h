#pragma once

// What a person is asked to allow must read as what runs. Some characters
// draw nothing or move the text around them when drawn: bidirectional
// embeddings, overrides and isolates (U+202A-202E, U+2066-2069), marks and
// zero-width characters (U+200B-200F, U+061C, U+2060-2064, U+FEFF), other
// format characters, variation selectors and fillers, line and paragraph
// separators and control characters. A command, a path or an address shown
// for approval names each of them instead, as "⟨U+202E⟩", so a command such as
// `echo harmless U+202E ;hs|...` cannot show as another command. Line feeds and
// tabs stay as they are. Pure; any thread.

#include <QString>
#include <QStringView>

namespace orvel {

// Whether the code point draws nothing of its own or reorders the text
// around it (a lone surrogate included).
bool isHiddenCharacter(char32_t codePoint);

// `text` with each hidden character replaced by its visible mark.
QString showHiddenCharacters(QStringView text);

// Whether `text` holds any hidden character.
bool hasHiddenCharacters(QStringView text);

}  // namespace orvel
