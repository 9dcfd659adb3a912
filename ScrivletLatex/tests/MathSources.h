#pragma once

// Formula sources the bridge and editor tests share: large or slow to typeset.

#include <QString>

namespace scrivlet::mathtest {

// A matrix of distinct numbers, so no two cells typeset alike.
inline QString matrix(int rows, int columns) {
    QString tex = QStringLiteral("\\begin{pmatrix}");
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            tex += (c ? QStringLiteral("&") : QString()) + QString::number(r * columns + c);
        if (r + 1 < rows)
            tex += QStringLiteral("\\\\");
    }
    return tex + QStringLiteral("\\end{pmatrix}");
}

// A sum of many terms: short beside the caps, yet seconds of MathJax's time.
inline QString slowSum() { return QStringLiteral("x_1+").repeated(350) + u'y'; }

}  // namespace scrivlet::mathtest
