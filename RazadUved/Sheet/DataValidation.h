#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/RawEnum.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// What may be entered in a set of cells, and how to prompt and complain: one
// xlsx dataValidation element. Plain value; the enumerations keep the file's
// attribute words. Cell values are not checked against it here.
struct DataValidation {
    enum class Kind { none, whole, decimal, list, date, time, textLength, custom };
    enum class ErrorStyle { stop, warning, information };
    enum class Operator {
        between, notBetween, equal, notEqual, lessThan, lessThanOrEqual, greaterThan, greaterThanOrEqual
    };

    // The most user-perceived characters the joined items of a literal list may have.
    static constexpr std::int64_t maxListFormulaLength = 255;

    Kind kind = Kind::none;
    MultiCellRange ranges;             // sqref
    std::optional<std::string> formula1;  // the bound, the list or the custom formula
    std::optional<std::string> formula2;  // the upper bound of between and notBetween
    std::optional<Operator> op;           // the operator attribute
    std::optional<ErrorStyle> errorStyle;
    bool allowsBlank = false;
    bool hidesDropDown = false;  // the file's showDropDown, which hides the arrow
    bool showsInputMessage = false;
    bool showsErrorMessage = false;
    std::optional<std::string> errorTitle;
    std::optional<std::string> error;
    std::optional<std::string> promptTitle;
    std::optional<std::string> prompt;
    std::optional<std::string> imeMode;

    // A list validation over formula (a quoted literal list or any formula
    // such as a range), stopping on errors when showsErrorMessage is set.
    static DataValidation listValidation(std::string formula, MultiCellRange ranges, bool allowsBlank,
                                         bool showsErrorMessage);
    // The same with the literal list of the items; nullopt when listFormula gives none.
    static std::optional<DataValidation> listValidation(const std::vector<std::string>& items, MultiCellRange ranges,
                                                        bool allowsBlank, bool showsErrorMessage);

    // "\"Yes,No\"" for Yes and No; nullopt for no items, an item holding a
    // comma or a double quote, or more than 255 joined characters.
    static std::optional<std::string> listFormula(const std::vector<std::string>& items);

    // The literal items of a list validation whose formula1 is a quoted list,
    // split at every comma, nothing trimmed; nullopt otherwise.
    std::optional<std::vector<std::string>> listItems() const;

    bool operator==(const DataValidation&) const = default;
};

template <>
struct EnumNames<DataValidation::Kind> {
    static constexpr std::array<std::string_view, 8> values{"none", "whole", "decimal", "list",
                                                            "date", "time",  "textLength", "custom"};
};
template <>
struct EnumNames<DataValidation::ErrorStyle> {
    static constexpr std::array<std::string_view, 3> values{"stop", "warning", "information"};
};
template <>
struct EnumNames<DataValidation::Operator> {
    static constexpr std::array<std::string_view, 8> values{"between",  "notBetween",      "equal",
                                                            "notEqual", "lessThan",        "lessThanOrEqual",
                                                            "greaterThan", "greaterThanOrEqual"};
};

}  // namespace razad

RAZAD_DECLARE_HASH(DataValidation)
