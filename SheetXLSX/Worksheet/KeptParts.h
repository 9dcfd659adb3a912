#pragma once

#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/XMLFragment.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a worksheet read from a file kept and a new write replaces: the kept
// elements and relationships a regenerated part makes obsolete are pruned
// before the writer adds its own, so that nothing is written twice. Each
// prune removes every match and keeps the rest in order; it works on the
// writer's copies, never on the workbook's preservation record.
namespace sheetxlsx::KeptParts {

// The threaded-comment relationship type (Microsoft's, 2017).
inline constexpr std::string_view threadedCommentRelationshipType =
    "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";

// Types ending in "/drawing".
void pruneDrawingRelationships(std::vector<razad::Relationship>& relationships);
// Types ending in "/comments" or "/vmlDrawing", and the threaded-comment type.
void pruneNoteRelationships(std::vector<razad::Relationship>& relationships);
// Fragments of the element (exact name): "extLst", "drawing",
// "legacyDrawing", "autoFilter".
void pruneFragments(std::vector<razad::XMLFragment>& fragments, std::string_view element);

// The id when a kept relationship carries exactly it, else none.
std::optional<std::string> keptRelationshipID(std::string_view id,
                                              const std::vector<razad::Relationship>& relationships);

}  // namespace sheetxlsx::KeptParts
