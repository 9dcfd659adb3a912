/*
 * Filters lists of kept relationships and fragments in place, by type ending, exact type or
 * element name, and looks up whether a relationship id is still there. The lookup sees the list as
 * it stands, so its answer depends on which prunes ran before it.
 */
#include "SheetXLSX/Worksheet/KeptParts.h"

#include <algorithm>

namespace sheetxlsx::KeptParts {

namespace {

// remove_if moves the survivors forward in their order, and erase then drops the leftover tail;
// without erase the list would keep its old length.
template <typename Item, typename Match>
void prune(std::vector<Item>& items, Match&& match) {
    items.erase(std::remove_if(items.begin(), items.end(), match), items.end());
}

// Comparing the ending accepts both the transitional and the strict namespace prefix. The slash in
// the suffix makes the whole last segment count, so "/drawing" does not match "/vmlDrawing".
bool typeEndsWith(const razad::Relationship& relationship, std::string_view suffix) {
    return std::string_view(relationship.type).ends_with(suffix);
}

}  // namespace

void pruneDrawingRelationships(std::vector<razad::Relationship>& relationships) {
    prune(relationships, [](const razad::Relationship& r) { return typeEndsWith(r, "/drawing"); });
}

void pruneNoteRelationships(std::vector<razad::Relationship>& relationships) {
    prune(relationships, [](const razad::Relationship& r) {
        return typeEndsWith(r, "/comments") || typeEndsWith(r, "/vmlDrawing") ||
               r.type == threadedCommentRelationshipType;
    });
}

void pruneFragments(std::vector<razad::XMLFragment>& fragments, std::string_view element) {
    prune(fragments, [&](const razad::XMLFragment& f) { return f.element == element; });
}

std::optional<std::string> keptRelationshipID(std::string_view id,
                                              const std::vector<razad::Relationship>& relationships) {
    // Ids are compared exactly, case included. The result owns its text and may outlive the view
    // passed in.
    const bool found = std::any_of(relationships.begin(), relationships.end(),
                                   [&](const razad::Relationship& r) { return r.id == id; });
    return found ? std::optional<std::string>(id) : std::nullopt;
}

}  // namespace sheetxlsx::KeptParts
