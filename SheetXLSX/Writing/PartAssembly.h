#pragma once

#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/IO/PreservationStore.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where things go in a part and how relationships are written: the routines
// every xlsx part writer shares. Pure functions.
namespace sheetxlsx {

// A child element the writer generates: its name and its whole XML text.
using GeneratedChild = std::pair<std::string, std::string>;

// The package relationships namespace, and the office-document relationship
// type prefix ("R" below: R + "/worksheet" is a worksheet relationship).
inline constexpr std::string_view packageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view officeRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view spreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Generated children and kept fragments in the order list's order: a name not
// in the list sorts with the list's last name (extLst in every list used); at
// an equal place generated children come first, each group in its own order.
std::string mergeChildElementsInOrder(const std::vector<GeneratedChild>& generated,
                                      const std::vector<razad::XMLFragment>& kept,
                                      std::span<const std::string_view> order);

// The attribute text after a root element's name: the kept attributes plus
// each generated one they lack, in rootAttributeOrder, values escaped. Left
// out, so that the part always parses: a name that is no qualified name, a
// namespace declaration whose value is no URI (the generated one then stands)
// and a prefixed attribute whose prefix is not declared.
std::string rootAttributesXML(const std::map<std::string, std::string>& kept,
                              const std::map<std::string, std::string>& generated);

// The attribute text of an element built from a map: each attribute in
// ascending order of name, value escaped; a name that is no qualified XML
// name is left out.
std::string attributesXML(const std::map<std::string, std::string>& attributes);
// "name" or "prefix:name" with XML name characters (checked byte by byte).
bool isQualifiedName(std::string_view name);

// <Relationship Id=".." Type=".." Target=".."/>, TargetMode last when set; a
// strict file's type as its transitional twin.
std::string relationshipXML(const razad::Relationship& relationship);
// A whole relationships part body (no declaration) holding the elements.
std::string relationshipsPartXML(const std::vector<razad::Relationship>& relationships);

// The path relative to the folder when it lies inside it ("xl/styles.xml" in
// "xl" gives "styles.xml"), else "/" and the path.
std::string relationshipTarget(std::string_view path, std::string_view folder);

// The relationships whose type ends with none of the suffixes, in order.
std::vector<razad::Relationship> removingRelationshipTypes(const std::vector<razad::Relationship>& relationships,
                                                           std::span<const std::string_view> suffixes);
// The fragments other than "calcPr", in order.
std::vector<razad::XMLFragment> removingCalcPrFragments(const std::vector<razad::XMLFragment>& fragments);

}  // namespace sheetxlsx
