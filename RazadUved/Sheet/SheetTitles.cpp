// Checking sheet titles and making them unique in a workbook.
#include "RazadUved/Sheet/Sheets.h"

#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Sheet.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace razad {
namespace {

// Every refused character is ASCII, and UTF-8 never uses an ASCII byte inside
// a longer sequence, so a byte scan finds them. Scanning scalars rather than
// user-perceived characters also refuses a "/" that a combining mark follows.
constexpr std::string_view refusedTitleCharacters = "\\*?:/[]";

// The decimal number written in the digits 0-9 alone; none for other text,
// the empty text, or a number whose successor does not fit 64 bits.
std::optional<std::int64_t> countedNumber(std::string_view digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value == INT64_MAX) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> Sheet::validateTitle(std::string_view title) {
    if (title.empty()) return "Title must have at least one character";
    const std::size_t refused = title.find_first_of(refusedTitleCharacters);
    if (refused == std::string_view::npos) return std::nullopt;
    return "Invalid character " + std::string(1, title[refused]) + " found in sheet title";
}

std::string Sheets::uniqueName(std::string_view wanted, const std::vector<std::string>& titlesInUse) {
    const std::string lowerWanted = text::lowerCased(wanted);
    std::vector<std::string> lowerTitles;
    lowerTitles.reserve(titlesInUse.size());
    for (const std::string& title : titlesInUse) lowerTitles.push_back(text::lowerCased(title));
    if (std::find(lowerTitles.begin(), lowerTitles.end(), lowerWanted) == lowerTitles.end()) return std::string(wanted);

    const std::size_t length = static_cast<std::size_t>(text::graphemeCount(wanted));
    std::int64_t largest = 0;
    for (std::size_t i = 0; i < titlesInUse.size(); ++i) {
        if (!lowerTitles[i].starts_with(lowerWanted)) continue;
        const std::string& title = titlesInUse[i];
        const std::vector<std::string_view> characters = text::graphemeClusters(title);
        if (characters.size() <= length) continue;
        const std::size_t start = static_cast<std::size_t>(characters[length].data() - title.data());
        if (const auto number = countedNumber(std::string_view(title).substr(start)))
            largest = std::max(largest, *number);
    }
    return std::string(wanted) + std::to_string(largest + 1);
}

}  // namespace razad
