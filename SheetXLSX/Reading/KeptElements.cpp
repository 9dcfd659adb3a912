#include "SheetXLSX/Reading/KeptElements.h"

#include <algorithm>
#include <string>

namespace sheetxlsx {

namespace {

// As the writer places a kept element: by its name without its prefix.
bool isKnown(std::string_view name, std::span<const std::string_view> childOrder) {
    if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return std::find(childOrder.begin(), childOrder.end(), name) != childOrder.end();
}

}  // namespace

void keepElement(std::vector<razad::XMLFragment>& kept, std::string_view name, std::string_view xml,
                 std::span<const std::string_view> childOrder) {
    if (!kept.empty() && !isKnown(name, childOrder) && !isKnown(kept.back().element, childOrder)) {
        kept.back().xml += xml;
        return;
    }
    kept.push_back(razad::XMLFragment{std::string(name), std::string(xml)});
}

}  // namespace sheetxlsx
