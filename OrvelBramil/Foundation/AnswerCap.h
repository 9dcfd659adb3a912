#pragma once

#include <QString>
#include <QStringView>

namespace orvel {

// How much text one answer to the agent carries. A cap is counted in
// characters (grapheme clusters), the unit the agent is told, and in UTF-16
// code units as well, at twice the characters: one character can be any
// length (a letter under a million combining marks), and the answer must stay
// bounded. Ordinary text of any script, emoji included, meets the character
// count first. Cuts fall between characters; only a character longer than the
// whole unit cap, which no answer could ever carry, is cut inside (never
// within a surrogate pair), and the answer says it was cut.
//
// One cap can be shared by several texts of one answer (the cells of a read):
// each take counts against what is left.
class AnswerCap {
public:
    explicit AnswerCap(qsizetype characters)
        : characters_(characters), charactersLeft_(characters), unitsLeft_(2 * characters) {}

    // The cap in characters, as answers name it ("cap").
    qsizetype characters() const { return characters_; }

    struct Taken {
        QString text;
        bool cut = false;  // some of the text was left out
    };
    // The start of `text` that fits in what is left of the cap.
    Taken takeStart(QStringView text);
    // The end of `text` that fits in what is left of the cap.
    Taken takeEnd(QStringView text);

private:
    qsizetype unitCap() const { return 2 * characters_; }

    qsizetype characters_;
    qsizetype charactersLeft_;
    qsizetype unitsLeft_;
};

}  // namespace orvel
