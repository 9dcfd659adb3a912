/*
 * Tests the helpers that decide which relationships and raw XML fragments of a sheet are carried
 * over. The prune functions edit a vector in place and leave the survivors in order;
 * keptRelationshipID then tells whether an id still resolves, so it has to be asked after pruning.
 */
#include "SheetXLSX/Worksheet/KeptParts.h"

#include <gtest/gtest.h>

namespace {

namespace kept = sheetxlsx::KeptParts;
constexpr std::string_view R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds a relationship whose type is the common prefix plus the suffix, the part the prunes look
// at. The target is the same throughout, as no test depends on it.
razad::Relationship rel(std::string id, std::string_view suffix) {
    return {std::move(id), std::string(R) + std::string(suffix), "target.xml", std::nullopt};
}

std::vector<std::string> ids(const std::vector<razad::Relationship>& relationships) {
    std::vector<std::string> out;
    for (const auto& r : relationships) out.push_back(r.id);
    return out;
}

TEST(XlsxKeptParts, PrunesMatchTheEndOfTheTypeAndKeepTheRestInOrder) {
    std::vector<razad::Relationship> relationships{rel("rId1", "/drawing"), rel("rId2", "/hyperlink"),
                                                   rel("rId3", "/drawing"), rel("rId4", "/drawingHF")};
    // Both drawings go, though they aren't adjacent. The drawingHF type stays because the match is
    // on the end of the type, not on a substring.
    kept::pruneDrawingRelationships(relationships);
    EXPECT_EQ(ids(relationships), (std::vector<std::string>{"rId2", "rId4"}));

    // The capitalised Comments must survive, which shows that the match is case-sensitive.
    std::vector<razad::Relationship> notes{rel("rId1", "/comments"), rel("rId2", "/vmlDrawing"), rel("rId3", "/table"),
                                           rel("rId4", "/Comments")};
    // The threaded comment type is given in full instead of being built from the common prefix by
    // rel().
    notes.push_back({"rId5", std::string(kept::threadedCommentRelationshipType), "t.xml", std::nullopt});
    kept::pruneNoteRelationships(notes);
    EXPECT_EQ(ids(notes), (std::vector<std::string>{"rId3", "rId4"}));
}

TEST(XlsxKeptParts, FragmentsArePrunedByTheirWholeElementName) {
    std::vector<razad::XMLFragment> fragments{
        {"extLst", "<extLst/>"}, {"drawing", "<drawing/>"}, {"extLstX", "<extLstX/>"}, {"extLst", "<extLst/>"}};
    // Removes each fragment with that name, first and last alike, while extLstX stays because a
    // shared beginning is not enough.
    kept::pruneFragments(fragments, "extLst");
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[0].element, "drawing");
    EXPECT_EQ(fragments[1].element, "extLstX");
}

TEST(XlsxKeptParts, AKeptIdIsUsableOnlyWhileItsRelationshipSurvives) {
    std::vector<razad::Relationship> relationships{rel("rId1", "/printerSettings"), rel("rId2", "/drawing")};
    EXPECT_EQ(kept::keptRelationshipID("rId1", relationships), "rId1");
    kept::pruneDrawingRelationships(relationships);
    // The drawing was pruned just above, so its id must no longer be written: it would point to a
    // relationship that isn't there.
    EXPECT_EQ(kept::keptRelationshipID("rId2", relationships), std::nullopt);
}

}  // namespace
