/*
 * Sorts child elements by schema position and joins their XML into one string; insertion order
 * breaks ties, which puts generated children ahead of kept ones.
 */
#include "SheetXLSX/Pivots/ChildElementOrder.h"

#include "RazadUved/XML/SAXHandler.h"

#include <algorithm>
#include <cstddef>
#include <tuple>

namespace sheetxlsx {

std::string mergeChildElementsInOrder(const std::vector<std::pair<std::string, std::string>>& generated,
                                      const std::vector<razad::XMLFragment>& kept,
                                      const std::vector<std::string_view>& order) {
    auto place = [&](std::string_view name) {
        name = razad::localName(name);
        // size() - 1 would wrap round on an empty order, so every name then gets 0 and insertion
        // order alone decides.
        std::size_t found = order.empty() ? 0 : order.size() - 1;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] == name) found = i;  // a name listed twice takes its later position
        }
        return found;
    };
    // Schema position, insertion number, XML owned by the caller. No two insertion numbers are
    // equal, so the pointers have no say in the order.
    std::vector<std::tuple<std::size_t, std::size_t, const std::string*>> entries;
    entries.reserve(generated.size() + kept.size());
    for (const auto& [name, xml] : generated) entries.emplace_back(place(name), entries.size(), &xml);
    for (const auto& fragment : kept) entries.emplace_back(place(fragment.element), entries.size(), &fragment.xml);
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& entry : entries) out += *std::get<2>(entry);
    return out;
}

}  // namespace sheetxlsx
