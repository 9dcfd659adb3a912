#include "RazadUved/Formulas/FunctionNames.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

#include <atomic>
#include <unordered_map>
#include <vector>

namespace razad {
namespace {

using Mapping = FormulaFunctionNames::Mapping;

// Functions with a different name in each dialect.
constexpr std::pair<const char*, const char*> kExplicitPairs[] = {
    {"DBCS", "JIS"},
    {"CHIDIST", "LEGACY.CHIDIST"},
    {"CHIINV", "LEGACY.CHIINV"},
    {"CHITEST", "LEGACY.CHITEST"},
    {"FDIST", "LEGACY.FDIST"},
    {"FINV", "LEGACY.FINV"},
    {"NORMSDIST", "LEGACY.NORMSDIST"},
    {"NORMSINV", "LEGACY.NORMSINV"},
    {"TDIST", "LEGACY.TDIST"},
    {"_xlfn.FORMULATEXT", "FORMULA"},
    {"_xlfn.SKEW.P", "SKEWP"},
};

// Future functions that OpenDocument writes without the "_xlfn." prefix.
constexpr const char* kFutureFunctions[] = {
    "ACOT",      "ACOTH",       "ARABIC",  "BASE",      "BINOM.DIST.RANGE", "BITAND",      "BITLSHIFT",
    "BITOR",     "BITRSHIFT",   "BITXOR",  "COMBINA",   "COT",              "COTH",        "CSC",
    "CSCH",      "DAYS",        "DECIMAL", "GAMMA",     "GAUSS",            "IFNA",        "IMCOSH",
    "IMCOT",     "IMCSC",       "IMCSCH",  "IMSECH",    "IMSINH",           "IMTAN",       "ISFORMULA",
    "ISOWEEKNUM", "MUNIT",      "NUMBERVALUE", "PDURATION", "PERMUTATIONA", "PHI",        "RRI",
    "SEC",       "SECH",        "SHEET",   "SHEETS",    "UNICHAR",          "UNICODE",     "XOR",
};

// Dynamic-array functions: plain name and stored name, in every dialect.
constexpr std::pair<const char*, const char*> kDynamicArrayNames[] = {
    {"FILTER", "_xlfn._xlws.FILTER"}, {"SORT", "_xlfn._xlws.SORT"},     {"SORTBY", "_xlfn.SORTBY"},
    {"UNIQUE", "_xlfn.UNIQUE"},       {"SEQUENCE", "_xlfn.SEQUENCE"},   {"RANDARRAY", "_xlfn.RANDARRAY"},
    {"XLOOKUP", "_xlfn.XLOOKUP"},     {"XMATCH", "_xlfn.XMATCH"},       {"ANCHORARRAY", "_xlfn.ANCHORARRAY"},
};

std::atomic<std::int64_t> builds{0};

struct Tables {
    std::vector<Mapping> mappings;
    std::unordered_map<std::string, const Mapping*> byXlsxName;
    std::unordered_map<std::string, const Mapping*> byOdsName;
    std::unordered_map<std::string, std::string> dynamicArrayNames;       // plain -> stored
    std::unordered_map<std::string, std::string> dynamicArrayPlainNames;  // upper-cased stored -> plain

    Tables() {
        builds.fetch_add(1, std::memory_order_relaxed);
        for (const auto& [xlsx, ods] : kExplicitPairs) mappings.push_back({xlsx, ods});
        for (const char* name : kFutureFunctions) mappings.push_back({std::string("_xlfn.") + name, name});
        // mappings is complete: pointers into it stay valid from here on.
        for (const Mapping& m : mappings) {
            byXlsxName.emplace(text::upperCased(m.xlsx), &m);
            byOdsName.emplace(text::upperCased(m.ods), &m);
        }
        for (const auto& [plain, stored] : kDynamicArrayNames) {
            dynamicArrayNames.emplace(plain, stored);
            dynamicArrayPlainNames.emplace(text::upperCased(stored), plain);
        }
    }
};

// A function-local static: C++ guarantees one construction even when the
// first calls race.
const Tables& tables() {
    static const Tables t;
    return t;
}

const Mapping* find(const std::unordered_map<std::string, const Mapping*>& table, const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace

std::optional<std::string> FormulaFunctionNames::dynamicArrayStoredName(std::string_view upper) {
    const Tables& t = tables();
    const std::string key(upper);
    if (auto it = t.dynamicArrayNames.find(key); it != t.dynamicArrayNames.end()) return it->second;
    if (auto it = t.dynamicArrayPlainNames.find(key); it != t.dynamicArrayPlainNames.end())
        return t.dynamicArrayNames.at(it->second);
    return std::nullopt;
}

std::string FormulaFunctionNames::storedName(std::string_view written, SheetFormat dialect) {
    std::string upper = text::upperCased(written);
    if (auto stored = dynamicArrayStoredName(upper)) return *stored;
    const Tables& t = tables();
    if (const Mapping* m = find(dialect == SheetFormat::ods ? t.byOdsName : t.byXlsxName, upper)) return m->xlsx;
    if (upper == "JIS" || upper == "DBCS") return "DBCS";
    if (const auto dot = written.rfind('.'); dot != std::string_view::npos)
        return std::string(written.substr(0, dot + 1)) + text::upperCased(written.substr(dot + 1));
    return upper;
}

std::string FormulaFunctionNames::writtenName(std::string_view stored, SheetFormat dialect) {
    const std::string upper = text::upperCased(stored);
    if (auto name = dynamicArrayStoredName(upper)) return *name;
    const Tables& t = tables();
    const Mapping* m = find(t.byXlsxName, upper);
    if (!m) m = find(t.byOdsName, upper);
    if (m) return dialect == SheetFormat::ods ? m->ods : m->xlsx;
    return std::string(stored);
}

bool FormulaFunctionNames::isXlsxOnly(std::string_view name) {
    const std::string upper = text::upperCased(name);
    const Tables& t = tables();
    if (t.byXlsxName.count(upper)) return false;
    if (upper.starts_with("_XLFN.")) return true;
    return t.dynamicArrayNames.count(upper) != 0;
}

std::string FormulaFunctionNames::unprefixedName(std::string_view name) {
    std::string upper = text::upperCased(name);
    const Tables& t = tables();
    if (auto it = t.dynamicArrayPlainNames.find(upper); it != t.dynamicArrayPlainNames.end()) return it->second;
    return upper;
}

std::size_t FormulaFunctionNames::mappingCount() { return tables().mappings.size(); }
const FormulaFunctionNames::Mapping& FormulaFunctionNames::mapping(std::size_t index) {
    return tables().mappings.at(index);
}
std::int64_t FormulaFunctionNames::buildCount() { return builds.load(std::memory_order_relaxed); }

}  // namespace razad

std::size_t std::hash<razad::FormulaFunctionNames::Mapping>::operator()(
    const razad::FormulaFunctionNames::Mapping& m) const noexcept {
    return razad::hashing::all(m.xlsx, m.ods);
}
