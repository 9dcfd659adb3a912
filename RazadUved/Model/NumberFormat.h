#pragma once

#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// What the library knows about number-format codes without formatting with
// them: the built-in table and four tests on the text. Pure; the tables are
// built once and may be read from any thread. Rendering values through a code
// is NumberFormatter.h.
namespace razad::NumberFormat {

enum class Kind { date, time, datetime };

// id -> code for the 55 built-in ids (0-22, 27-58).
const std::map<std::int64_t, std::string>& builtinCodes();
// code -> id, 44 distinct codes; a shared code maps to its lowest id so that
// written files are reproducible.
const std::unordered_map<std::string, std::int64_t>& builtinIDsByCode();
// 27-36 and 50-58: locale-dependent dates and times.
const std::set<std::int64_t>& builtinDateIDs();
inline constexpr std::int64_t firstCustomID = 164;

std::optional<std::string> builtinCode(std::int64_t id);
std::optional<std::int64_t> builtinID(std::string_view code);
inline bool isBuiltinCode(std::string_view code) { return builtinID(code).has_value(); }

// Shows a date or time (first section, literals and brackets stripped).
bool isTemporalCode(std::string_view code);
// Holds [h], [mm], [ss]… in its first section.
bool isElapsedTimeCode(std::string_view code);
// Which temporal kind the code shows; nullopt when not temporal.
std::optional<Kind> temporalKind(std::string_view code);
// Shows "%" outside literals and brackets (all sections).
bool isPercentCode(std::string_view code);

inline constexpr std::string_view general = "General";
inline constexpr std::string_view text = "@";
inline constexpr std::string_view integer = "0";
inline constexpr std::string_view decimal = "0.00";
inline constexpr std::string_view thousands = "#,##0";
inline constexpr std::string_view thousandsDecimal = "#,##0.00";
inline constexpr std::string_view percent = "0%";
inline constexpr std::string_view percentDecimal = "0.00%";
inline constexpr std::string_view scientific = "0.00E+00";
inline constexpr std::string_view date = "yyyy-mm-dd";
inline constexpr std::string_view dateTime = "yyyy-mm-dd h:mm:ss";
inline constexpr std::string_view shortTime = "h:mm";
inline constexpr std::string_view time = "h:mm:ss";
inline constexpr std::string_view shortTime12Hour = "h:mm AM/PM";
inline constexpr std::string_view time12Hour = "h:mm:ss AM/PM";
inline constexpr std::string_view minutesSeconds = "mm:ss";
inline constexpr std::string_view elapsedTime = "[hh]:mm:ss";

}  // namespace razad::NumberFormat

namespace razad {
template <>
struct EnumNames<NumberFormat::Kind> {
    static constexpr std::array<std::string_view, 3> values{"date", "time", "datetime"};
};
}  // namespace razad
