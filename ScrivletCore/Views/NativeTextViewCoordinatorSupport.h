#pragma once

// What more than one of the coordinator's files needs: the caret's move and the
// edit loop both restyle blocks by their ranges and follow the formulas, whose
// pictures change with the caret. Private to the coordinator's files.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"

#include <QList>

#include <initializer_list>

namespace scrivlet::CoordinatorSupport {

inline QList<TextRange> rangesOf(const QList<Block>& blocks) {
    QList<TextRange> ranges;
    for (const Block& block : blocks)
        ranges.append(block.range);
    return ranges;
}

inline constexpr std::initializer_list<MarkdownTokenKind> latexKinds = {MarkdownTokenKind::inlineLatex,
                                                                        MarkdownTokenKind::blockLatex};

}  // namespace scrivlet::CoordinatorSupport
