#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/XMLFragment.h"

#include <optional>
#include <string>
#include <string>
#include <string_view>
#include <vector>

// A worksheet's extLst travels as a kept fragment; these text operations let a
// reader parse it alone and a writer cut out and add the extensions it
// regenerates, every other byte kept. Pure functions; none fails.
namespace sheetxlsx {

inline constexpr std::string_view sparklineExtensionURI = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";
inline constexpr std::string_view conditionalFormattingExtensionURI = "{78C0D931-6437-407d-A8EE-F0AAD7539E65}";
inline constexpr std::string_view ruleReferenceExtensionURI = "{B025F937-C7B1-47D3-B67F-A62EFF666E3E}";
inline constexpr std::string_view x14Namespace = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
inline constexpr std::string_view xmNamespace = "http://schemas.microsoft.com/office/excel/2006/main";

// `<ext xmlns:x14="..." uri="...">`, the start of an x14 extension.
std::string x14ExtensionStartTag(std::string_view uri);

// The fragment inside a <root> that declares x14, xm, x (SpreadsheetML main),
// r, mc and xr2, so that an extension parser reads it with its prefixes bound.
razad::Bytes wrapExtensionFragment(std::string_view xml);

// The fragment less every ext element whose text holds `text`; none when no
// ext element is left (the caller then drops the extLst). An occurrence with
// no ext start tag before it or no end tag after it stops the cutting.
std::optional<razad::XMLFragment> removeExtElements(std::string_view text, const razad::XMLFragment& fragment);

// The new ext elements put, in order, before the fragment's last extLst end
// tag; without a fragment or such a tag, a new "<extLst>...</extLst>".
razad::XMLFragment spliceExtLst(const std::vector<std::string>& elements,
                                const std::optional<razad::XMLFragment>& fragment);

}  // namespace sheetxlsx
