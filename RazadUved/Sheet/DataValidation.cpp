/*
 * Builds list validations, converts between a list of items and its quoted formula, and hashes
 * whole validations. The item overload of listValidation gets its formula from listFormula and
 * hands it to the formula overload, which fills the record. listItems goes the other way, and
 * relies on listFormula having refused commas and quotes inside items.
 */
#include "RazadUved/Sheet/DataValidation.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

namespace razad {
namespace {

// Gives the raw value of an optional enumeration, keeping an absent one absent, so the hash below
// can take it.
template <typename E>
std::optional<std::string_view> rawOf(const std::optional<E>& value) {
    if (!value) return std::nullopt;
    return rawValue(*value);
}

}  // namespace

// The formula is taken as given, without a check. errorStyle stays unset when no error message is
// shown, and that makes the record unequal to one with an explicit stop.
DataValidation DataValidation::listValidation(std::string formula, MultiCellRange ranges, bool allowsBlank,
                                              bool showsErrorMessage) {
    DataValidation v;
    v.kind = Kind::list;
    v.ranges = std::move(ranges);
    v.formula1 = std::move(formula);
    if (showsErrorMessage) v.errorStyle = ErrorStyle::stop;
    v.allowsBlank = allowsBlank;
    v.showsErrorMessage = showsErrorMessage;
    return v;
}

std::optional<DataValidation> DataValidation::listValidation(const std::vector<std::string>& items,
                                                             MultiCellRange ranges, bool allowsBlank,
                                                             bool showsErrorMessage) {
    auto formula = listFormula(items);
    if (!formula) return std::nullopt;
    return listValidation(std::move(*formula), std::move(ranges), allowsBlank, showsErrorMessage);
}

std::optional<std::string> DataValidation::listFormula(const std::vector<std::string>& items) {
    if (items.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A comma would split the item in two when read back, and a quote would clash with those
        // around the list.
        if (items[i].find_first_of(",\"") != std::string::npos) return std::nullopt;
        if (i > 0) joined += ',';
        joined += items[i];
    }
    // The separating commas count but the outer quotes do not: 100 items of 2 characters make 200
    // + 99 = 299, which is refused.
    if (text::graphemeCount(joined) > maxListFormulaLength) return std::nullopt;
    return "\"" + joined + "\"";
}

std::optional<std::vector<std::string>> DataValidation::listItems() const {
    if (kind != Kind::list || !formula1) return std::nullopt;
    const std::string_view formula = *formula1;
    // The size test comes first because front and back need a non-empty string, and a lone quote
    // would otherwise pass as both the opening and the closing one.
    if (formula.size() < 2 || formula.front() != '"' || formula.back() != '"') return std::nullopt;
    std::vector<std::string> items;
    for (auto piece : text::splitKeepingEmpty(formula.substr(1, formula.size() - 2), ',')) items.emplace_back(piece);
    return items;
}

}  // namespace razad

// Takes in every field that the defaulted operator== compares. A field added to the struct joins
// the comparison by itself, but has to be added here to affect the hash.
std::size_t std::hash<razad::DataValidation>::operator()(const razad::DataValidation& v) const noexcept {
    namespace h = razad::hashing;
    std::size_t seed = h::all(razad::rawValue(v.kind), v.ranges, v.formula1, v.formula2, razad::rawOf(v.op),
                              razad::rawOf(v.errorStyle), v.allowsBlank, v.hidesDropDown);
    h::combine(seed, h::all(v.showsInputMessage, v.showsErrorMessage, v.errorTitle, v.error, v.promptTitle,
                            v.prompt, v.imeMode));
    return seed;
}
