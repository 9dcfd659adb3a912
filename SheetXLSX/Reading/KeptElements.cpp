#include "SheetXLSX/Reading/KeptElements.h"

#include <algorithm>
#include <string>

namespace sheetxlsx {

namespace {

bool isKnown(std::string_view name, std::span<const std::string_view> childOrder) {
    return std::find(childOrder.begin(), childOrder.end(), placedName(name)) != childOrder.end();
}

// Whether the writer puts `next` right after `last` whatever it generates:
// both of names it does not know, or both of one name.
bool standTogether(std::string_view last, std::string_view next, std::span<const std::string_view> childOrder,
                   std::span<const std::string_view> keptApart) {
    if (std::find(keptApart.begin(), keptApart.end(), next) != keptApart.end()) return false;
    return last == next || (!isKnown(last, childOrder) && !isKnown(next, childOrder));
}

}  // namespace

std::string_view placedName(std::string_view name) {
    if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name;
}

void keepElement(std::vector<razad::XMLFragment>& kept, std::string_view name, std::string_view xml,
                 std::span<const std::string_view> childOrder, std::span<const std::string_view> keptApart) {
    if (!kept.empty() && standTogether(kept.back().element, name, childOrder, keptApart)) {
        kept.back().xml += xml;
        return;
    }
    kept.push_back(razad::XMLFragment{std::string(name), std::string(xml)});
}

}  // namespace sheetxlsx
