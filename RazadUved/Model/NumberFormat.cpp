#include "RazadUved/Model/NumberFormat.h"

#include "RazadUved/Model/UnicodeText.h"

namespace razad::NumberFormat {
namespace {

std::string_view firstSection(std::string_view code) { return code.substr(0, code.find(';')); }

bool isElapsedToken(std::string_view lowered) {
    return lowered == "h" || lowered == "hh" || lowered == "m" || lowered == "mm" || lowered == "s" ||
           lowered == "ss";
}

// Leaves out quoted literals and bracketed parts other than [h]-style ones;
// unterminated quotes and brackets keep the rest of the text.
std::string stripped(std::string_view code) {
    std::string out;
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos) {
                out.append(code.substr(i));
                break;
            }
            i = close + 1;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) {
                out.append(code.substr(i));
                break;
            }
            if (isElapsedToken(text::lowerCased(code.substr(i + 1, close - i - 1))))
                out.append(code.substr(i, close - i + 1));
            i = close + 1;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

const std::map<std::int64_t, std::string>& builtinCodes() {
    static const std::map<std::int64_t, std::string> table{
        {0, "General"},
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {5, "\"$\"#,##0_);(\"$\"#,##0)"},
        {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
        {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
        {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/??"},
        {14, "mm-dd-yy"},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, "h:mm AM/PM"},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, "m/d/yy h:mm"},
        {27, "[$-404]e/m/d"},
        {28, "[$-404]e\"年\"m\"月\"d\"日\""},
        {29, "[$-404]e\"年\"m\"月\"d\"日\""},
        {30, "m/d/yy"},
        {31, "yyyy\"年\"m\"月\"d\"日\""},
        {32, "h\"時\"mm\"分\""},
        {33, "h\"時\"mm\"分\"ss\"秒\""},
        {34, "yyyy\"年\"m\"月\""},
        {35, "m\"月\"d\"日\""},
        {36, "[$-404]e/m/d"},
        {37, "#,##0_);(#,##0)"},
        {38, "#,##0_);[Red](#,##0)"},
        {39, "#,##0.00_);(#,##0.00)"},
        {40, "#,##0.00_);[Red](#,##0.00)"},
        {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
        {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
        {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)"},
        {44, "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"?\?_)_(@_)"},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mmss.0"},
        {48, "##0.0E+0"},
        {49, "@"},
        {50, "[$-404]e/m/d"},
        {51, "[$-404]e\"年\"m\"月\"d\"日\""},
        {52, "yyyy\"年\"m\"月\""},
        {53, "m\"月\"d\"日\""},
        {54, "[$-404]e\"年\"m\"月\"d\"日\""},
        {55, "yyyy\"年\"m\"月\""},
        {56, "m\"月\"d\"日\""},
        {57, "[$-404]e/m/d"},
        {58, "[$-404]e\"年\"m\"月\"d\"日\""},
    };
    return table;
}

const std::unordered_map<std::string, std::int64_t>& builtinIDsByCode() {
    static const std::unordered_map<std::string, std::int64_t> table = [] {
        std::unordered_map<std::string, std::int64_t> out;
        // The map walks ids in ascending order and keeps the first: the lowest.
        for (const auto& [id, code] : builtinCodes()) out.emplace(code, id);
        return out;
    }();
    return table;
}

const std::set<std::int64_t>& builtinDateIDs() {
    static const std::set<std::int64_t> ids{27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                            50, 51, 52, 53, 54, 55, 56, 57, 58};
    return ids;
}

std::optional<std::string> builtinCode(std::int64_t id) {
    const auto& table = builtinCodes();
    auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> builtinID(std::string_view code) {
    const auto& table = builtinIDsByCode();
    auto it = table.find(std::string(code));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

bool isTemporalCode(std::string_view code) {
    const std::string s = stripped(firstSection(code));
    for (std::size_t i = 0; i < s.size(); ++i) {
        switch (s[i]) {
        case 'd': case 'm': case 'h': case 'y': case 's':
        case 'D': case 'M': case 'H': case 'Y': case 'S':
            if (i == 0 || (s[i - 1] != '_' && s[i - 1] != '\\')) return true;
            break;
        default: break;
        }
    }
    return false;
}

bool isElapsedTimeCode(std::string_view code) {
    const std::string s = text::lowerCased(firstSection(code));
    std::size_t from = 0;
    while (true) {
        const std::size_t open = s.find('[', from);
        if (open == std::string::npos) return false;
        const std::size_t close = s.find(']', open + 1);
        if (close == std::string::npos) return false;
        if (isElapsedToken(std::string_view(s).substr(open + 1, close - open - 1))) return true;
        from = close + 1;
    }
}

std::optional<Kind> temporalKind(std::string_view code) {
    if (!isTemporalCode(code)) return std::nullopt;
    const bool hasDate = code.find_first_of("dy") != std::string_view::npos;
    const bool hasTime = code.find_first_of("hs") != std::string_view::npos;
    if (hasDate && hasTime) return Kind::datetime;
    if (hasDate) return Kind::date;
    return Kind::time;
}

bool isPercentCode(std::string_view code) { return stripped(code).find('%') != std::string::npos; }

}  // namespace razad::NumberFormat
