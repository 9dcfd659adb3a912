/*
 * Turns function names from one spreadsheet dialect's spelling into the other's through a single
 * hash table keyed by upper-cased name. The constant lists below feed that table the first time a
 * lookup asks for it, and afterwards it is only read. Each lookup brings the name to upper case,
 * finds its entry and picks the spelling that the entry's pointers lead to. Dynamic-array names
 * are tested before the dialect mappings when names are stored or written, so they come out the
 * same in both dialects.
 */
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

// Kept outside the tables so that reading the count does not itself trigger a build.
std::atomic<std::int64_t> builds{0};

// Everything known about one upper-cased name, so that each question costs
// one lookup.
struct Entry {
    const Mapping* byXlsx = nullptr;         // the mapping whose xlsx name this is
    const Mapping* byOds = nullptr;          // the mapping whose ods name this is
    const std::string* dynamicStored = nullptr;  // a dynamic-array function's stored name
    // Tells FILTER from _XLFN._XLWS.FILTER, since both entries carry the same dynamicStored.
    bool plainDynamic = false;               // the plain name of a dynamic-array function
};

// Entries hold raw pointers into the two vectors, so neither vector may grow once the entries are
// filled, and a copied Tables would still point into the original.
struct Tables {
    std::vector<Mapping> mappings;
    std::vector<std::string> dynamicStoredNames;
    // Together with std::equal_to<>, is_transparent lets find() take a string_view without
    // building a std::string for each lookup.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries;

    Tables() {
        builds.fetch_add(1, std::memory_order_relaxed);
        for (const auto& [xlsx, ods] : kExplicitPairs) mappings.push_back({xlsx, ods});
        for (const char* name : kFutureFunctions) mappings.push_back({std::string("_xlfn.") + name, name});
        for (const auto& [plain, stored] : kDynamicArrayNames) dynamicStoredNames.emplace_back(stored);
        // Both vectors are complete: pointers into them stay valid from here on.
        for (const Mapping& m : mappings) {
            // operator[] creates the entry or extends an existing one, so a key can gather several
            // roles. The pair _xlfn.ACOT and ACOT sets byXlsx under "_XLFN.ACOT" and byOds under
            // "ACOT".
            entries[text::upperCased(m.xlsx)].byXlsx = &m;
            entries[text::upperCased(m.ods)].byOds = &m;
        }
        for (std::size_t i = 0; i < std::size(kDynamicArrayNames); ++i) {
            Entry& plain = entries[kDynamicArrayNames[i].first];
            plain.dynamicStored = &dynamicStoredNames[i];
            plain.plainDynamic = true;
            entries[text::upperCased(dynamicStoredNames[i])].dynamicStored = &dynamicStoredNames[i];
        }
    }

    // The argument must already be upper-cased, as the keys are; a name in lower case would simply
    // not be found.
    const Entry* find(std::string_view upper) const {
        auto it = entries.find(upper);
        return it == entries.end() ? nullptr : &it->second;
    }
};

// The upper-cased name, copied only when it has letters to change.
class UpperName {
public:
    explicit UpperName(std::string_view name) : view_(name) {
        for (unsigned char c : name) {
            // A byte from 0x80 up belongs to a non-ASCII character that may have an upper case, so
            // the whole name goes through the Unicode conversion.
            if (c >= 0x80 || (c >= 'a' && c <= 'z')) {
                copy_ = text::upperCased(name);
                // From here the view points into this object's own copy_; otherwise it still
                // points at the caller's text, which must outlive it.
                view_ = copy_;
                break;
            }
        }
    }
    std::string_view view() const { return view_; }
    std::string str() const { return std::string(view_); }

private:
    std::string copy_;
    std::string_view view_;
};

// A function-local static: C++ guarantees one construction even when the
// first calls race.
const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

std::optional<std::string> FormulaFunctionNames::dynamicArrayStoredName(std::string_view upper) {
    const Entry* e = tables().find(upper);
    if (e && e->dynamicStored) return *e->dynamicStored;
    return std::nullopt;
}

std::string FormulaFunctionNames::storedName(std::string_view written, SheetFormat dialect) {
    const UpperName name(written);
    const std::string_view upper = name.view();
    if (const Entry* e = tables().find(upper)) {
        if (e->dynamicStored) return *e->dynamicStored;
        // The dialect decides which spelling counts as known: ACOT becomes _xlfn.ACOT when read
        // from ods, but falls through to the rules below for xlsx.
        if (const Mapping* m = dialect == SheetFormat::ods ? e->byOds : e->byXlsx) return m->xlsx;
    }
    // Catches what the lookup leaves over: JIS read from xlsx and DBCS read from ods.
    if (upper == "JIS" || upper == "DBCS") return "DBCS";
    // Only the part after the last dot is upper-cased, so a prefix keeps its case: _xlfn.concat
    // gives _xlfn.CONCAT.
    if (const auto dot = written.rfind('.'); dot != std::string_view::npos)
        return std::string(written.substr(0, dot + 1)) + text::upperCased(written.substr(dot + 1));
    return name.str();
}

std::string FormulaFunctionNames::writtenName(std::string_view stored, SheetFormat dialect) {
    // The temporary UpperName may go after the lookup, because the entry found belongs to the
    // tables.
    if (const Entry* e = tables().find(UpperName(stored).view())) {
        if (e->dynamicStored) return *e->dynamicStored;
        // Either spelling is accepted, with the xlsx role tried first: LEGACY.CHIDIST gives
        // CHIDIST for xlsx and stays as it is for ods.
        if (const Mapping* m = e->byXlsx ? e->byXlsx : e->byOds) return dialect == SheetFormat::ods ? m->ods : m->xlsx;
    }
    // An unknown name goes out exactly as stored, letter case included.
    return std::string(stored);
}

bool FormulaFunctionNames::isXlsxOnly(std::string_view name) {
    const UpperName upperName(name);
    const std::string_view upper = upperName.view();
    const Entry* e = tables().find(upper);
    // Must come before the prefix test: _xlfn.ACOT has the prefix and yet has an OpenDocument
    // name.
    if (e && e->byXlsx) return false;
    if (upper.starts_with("_XLFN.")) return true;
    return e && e->plainDynamic;
}

std::string FormulaFunctionNames::unprefixedName(std::string_view name) {
    std::string upper = text::upperCased(name);
    const Entry* e = tables().find(upper);
    // Other prefixed names keep their prefix, so _xlfn.acot gives _XLFN.ACOT.
    if (e && e->dynamicStored && !e->plainDynamic) {
        for (const auto& [plain, stored] : kDynamicArrayNames)
            if (*e->dynamicStored == stored) return plain;
    }
    return upper;
}

std::size_t FormulaFunctionNames::mappingCount() { return tables().mappings.size(); }
const FormulaFunctionNames::Mapping& FormulaFunctionNames::mapping(std::size_t index) {
    // at() throws std::out_of_range for an index not below mappingCount().
    return tables().mappings.at(index);
}
std::int64_t FormulaFunctionNames::buildCount() { return builds.load(std::memory_order_relaxed); }

}  // namespace razad

std::size_t std::hash<razad::FormulaFunctionNames::Mapping>::operator()(
    const razad::FormulaFunctionNames::Mapping& m) const noexcept {
    return razad::hashing::all(m.xlsx, m.ods);
}
