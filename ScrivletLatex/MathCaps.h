#pragma once

// The sizes past which a formula is not typeset at all. MathJax's time and memory
// grow with the tokens of a formula (a few milliseconds each on a loaded machine:
// a 40 × 40 matrix took 16 s and 600 MB), and nesting recurses through its parser;
// past these sizes the editor shows the formula's source with a note instead.

#include <QString>
#include <QStringView>

#include <optional>

namespace scrivlet {

struct MathCaps {
    qsizetype sourceLength = 2000;  // UTF-16 units of the trimmed source
    qsizetype matrixCells = 400;    // cells of every environment together (a 20 × 20 matrix)
    int nesting = 40;               // groups, \left … \right pairs and environments, one inside the other
};

// The note shown beside a formula over a cap, in the editor's words; nothing when
// the formula is within every cap. Costs one pass over the source.
std::optional<QString> mathCapNote(QStringView source, const MathCaps& caps = {});

// The note shown beside a formula whose typesetting ran past its deadline.
QString mathDeadlineNote();

}  // namespace scrivlet
