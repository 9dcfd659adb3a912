#pragma once

#include "RazadUved/IO/PreservationStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Part paths of an xlsx package and how relationships lead to them. A part
// path is a ZIP entry name: folders separated by "/", no leading "/", case
// kept. Readers, the inspector and the streaming reader share these rules so
// that names written and names read agree. Pure functions.
namespace sheetxlsx {

// The part a relationship target names, seen from the folder `base`: a
// target starting with "/" loses that character and nothing else; otherwise
// ".." pops a folder (never above the root), "." and empty components are
// dropped. Empty when nothing is left.
std::string resolvePartPath(std::string_view target, std::string_view base);

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; "a.xml" gives "_rels/a.xml.rels".
std::string relationshipsPartPath(std::string_view partPath);

// The part path without its last component ("" for a part at the root).
std::string_view folderOf(std::string_view partPath) noexcept;

// Lookups return the first match in list order, or none.
std::optional<razad::Relationship> relationshipWithTypeSuffix(const std::vector<razad::Relationship>& relationships,
                                                              std::string_view suffix);
std::optional<razad::Relationship> relationshipWithID(const std::vector<razad::Relationship>& relationships,
                                                      std::string_view id);
// Every relationship whose type ends with the suffix, in list order.
std::vector<razad::Relationship> relationshipsWithTypeSuffix(const std::vector<razad::Relationship>& relationships,
                                                             std::string_view suffix);
// The persons and threaded-comment types are compared whole.
std::optional<razad::Relationship> personsRelationship(const std::vector<razad::Relationship>& relationships);
std::optional<razad::Relationship> threadedCommentsRelationship(const std::vector<razad::Relationship>& relationships);
// The first "/sheetMetadata" relationship that is not marked "External".
std::optional<razad::Relationship> cellMetadataRelationship(const std::vector<razad::Relationship>& relationships);

// The relationships whose type ends with none of the suffixes, in order.
std::vector<razad::Relationship> withoutRelationshipTypes(const std::vector<razad::Relationship>& relationships,
                                                          const std::vector<std::string_view>& suffixes);

inline constexpr std::string_view personRelationshipType =
    "http://schemas.microsoft.com/office/2017/10/relationships/person";
inline constexpr std::string_view threadedCommentRelationshipType =
    "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";
inline constexpr std::string_view worksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

}  // namespace sheetxlsx
