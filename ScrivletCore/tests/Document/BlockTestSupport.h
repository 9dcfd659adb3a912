#pragma once

// The tiling check of block lists, with a failure message that says where.

#include "ScrivletCore/Document/MarkdownBlockScanner.h"

#include <QList>

#include <gtest/gtest.h>

namespace scrivlet::mdtest {

// Success when the blocks follow each other from 0 without gaps or empty blocks
// and end at `length`.
inline ::testing::AssertionResult tilesText(const QList<Block>& blocks, qsizetype length) {
    qsizetype at = 0;
    for (const Block& b : blocks) {
        if (b.range.location != at || b.range.length <= 0)
            return ::testing::AssertionFailure() << "block (" << b.range.location << ", " << b.range.length
                                                 << ") does not start at " << at;
        at = b.range.end();
    }
    if (at != length)
        return ::testing::AssertionFailure() << "blocks end at " << at << ", text length " << length;
    return ::testing::AssertionSuccess();
}

}  // namespace scrivlet::mdtest
