// Number formats against a desktop spreadsheet's own rendering: every case of
// data/number-format-oracle.tsv (made by oracles/make_number_format_oracle.py)
// is shown through NumberFormatter and compared with the text it showed.
#include "RazadUved/Model/NumberFormatter.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace razad;

namespace {

// The line number is kept so that a difference can be traced back to its row in the table.
struct OracleCase {
    std::string code;
    double value = 0;
    std::string shown;
    int line = 0;
};

std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has nothing to escape and is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        // Besides t and n, an escaped character stands for itself, so two backslashes give one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

// Rows that cannot be read are recorded as failures and skipped, so the remaining rows are still
// compared. A file that does not open gives an empty list, which the caller has to catch.
std::vector<OracleCase> oracleCases() {
    const std::filesystem::path path = std::filesystem::path(OB_TEST_DATA_DIR) / "number-format-oracle.tsv";
    std::ifstream in(path);
    std::vector<OracleCase> cases;
    std::string line;
    int number = 0;
    bool header = false;  // lines up to the column names say where the table came from
    while (std::getline(in, line)) {
        ++number;
        if (!header) {
            header = line == "code\tvalue\tshown";
            continue;
        }
        const std::size_t first = line.find('\t');
        // If there is no first tab, first + 1 wraps round to 0 and this search finds nothing
        // either, so the check below covers both cases.
        const std::size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            ADD_FAILURE() << path << ":" << number << " has fewer than three fields";
            continue;
        }
        OracleCase c;
        c.code = unescaped(std::string_view(line).substr(0, first));
        const std::string_view value = std::string_view(line).substr(first + 1, second - first - 1);
        // from_chars takes a decimal point whatever the process locale is.
        if (std::from_chars(value.data(), value.data() + value.size(), c.value).ec != std::errc()) {
            ADD_FAILURE() << path << ":" << number << " has no number in its value field";
            continue;
        }
        // The third field runs to the end of the line, so it may be empty.
        c.shown = unescaped(std::string_view(line).substr(second + 1));
        c.line = number;
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace

TEST(NumberFormatOracle, EveryCaseShowsWhatTheDesktopSpreadsheetShowed) {
    const auto cases = oracleCases();
    // Without this floor an empty table would pass, having no case that differs.
    ASSERT_GT(cases.size(), 2000u) << "the oracle table is missing or cut short";
    // One line per differing case, so that a change shows all it moved at once.
    std::string differences;
    int count = 0;
    for (const OracleCase& c : cases) {
        // tryMake returns nothing for a bad code where the constructor would throw, so such a code
        // is counted as one more difference and the loop goes on.
        const auto formatter = NumberFormatter::tryMake(c.code);
        const std::string shown = formatter ? formatter->format(c.value).text : "(does not parse)";
        if (shown == c.shown) continue;
        ++count;
        differences += "line " + std::to_string(c.line) + ": [" + c.code + "] of " + shortestNumberText(c.value) +
                       " shows [" + shown + "], expected [" + c.shown + "]\n";
    }
    EXPECT_EQ(0, count) << differences;
}
