#pragma once

#include "RazadUved/IO/SheetFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

// Function names as the two formula dialects write them. xlsx files store
// functions newer than the 2007 format with the prefix "_xlfn." (FILTER and
// SORT with "_xlfn._xlws."); OpenDocument writes several legacy statistics
// functions with "LEGACY." and names a few differently. A call in a formula
// tree stores the xlsx form wherever these tables know one, so trees read
// from either dialect print alike.
//
// The names are those of the Office Open XML formula reference (the future
// functions and dynamic-array functions, ECMA-376 / MS-XLSX "_xlfn." list)
// and of OpenDocument 1.2 part 2 (OpenFormula) for their counterparts.
//
// Matching ignores letter case (full Unicode upper-casing). The tables are
// built once per process, on first use, whatever thread comes first; every
// function is safe from any thread.
struct FormulaFunctionNames {
    struct Mapping {
        std::string xlsx;  // as an xlsx file stores it
        std::string ods;   // as an OpenDocument formula writes it
        bool operator==(const Mapping&) const = default;
    };

    // The name a parsed call stores in the tree, from the name as written.
    static std::string storedName(std::string_view written, SheetFormat dialect);
    // The name the printer writes for a stored name in the dialect.
    static std::string writtenName(std::string_view stored, SheetFormat dialect);
    // True for a function OpenDocument has no name for (_xlfn.CONCAT, FILTER).
    static bool isXlsxOnly(std::string_view name);
    // Upper-cased, without a dynamic-array prefix (_xlfn._xlws.filter gives FILTER).
    static std::string unprefixedName(std::string_view name);
    // The stored dynamic-array name for an upper-cased name (FILTER or
    // _XLFN._XLWS.FILTER give "_xlfn._xlws.FILTER"); nullopt for others.
    static std::optional<std::string> dynamicArrayStoredName(std::string_view upperCasedName);

    // The 53 mappings: eleven explicit pairs, then the 42 future functions.
    static std::size_t mappingCount();
    static const Mapping& mapping(std::size_t index);
    // How many times the tables have been built in this process (1 once used).
    static std::int64_t buildCount();
};

}  // namespace razad

template <>
struct std::hash<razad::FormulaFunctionNames::Mapping> {
    std::size_t operator()(const razad::FormulaFunctionNames::Mapping& m) const noexcept;
};
