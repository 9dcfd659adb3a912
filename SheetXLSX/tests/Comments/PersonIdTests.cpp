/*
 * Checks that a derived id is the 64-bit FNV-1a hash of its text, with digits repeated to fill a
 * braced GUID.
 */
#include "SheetXLSX/Comments/ThreadedComments.h"

#include <gtest/gtest.h>

namespace sheetxlsx {
namespace {

TEST(XlsxPersonId, DerivedIdsAreFnvHashesLaidOutAsGuids) {
    // The hash is E71FA2190541574B: its digits run through the first three groups after a fixed 4,
    // and its last twelve form the final group.
    EXPECT_EQ(threadedCommentID("abc"), "{E71FA219-0541-4574-8000-A2190541574B}");
    EXPECT_EQ(threadedCommentID("").size(), 38u);
    EXPECT_EQ(threadedCommentID("").substr(0, 9), "{CBF29CE4");  // the offset basis
}

}  // namespace
}  // namespace sheetxlsx
