// The format a write suggests from its warnings, as one table.
#include "RazadUved/IO/ReadWriteOptions.h"

#include <gtest/gtest.h>

namespace razad {
namespace {

using Kind = ConversionWarning::Kind;
using Subject = ConversionWarning::Subject;

// Sheet, message and position are fixed fillers; kind, subject and whether there is a location are
// what the cases vary. CellRef takes the row first, so the position is row 2, column 3.
ConversionWarning warning(Kind kind, Subject subject, bool located = true) {
    return ConversionWarning{kind, subject, "Sheet1", located ? std::optional(CellRef{2, 3}) : std::nullopt, "m",
                             std::nullopt};
}

// The count must not be negative, since the cast would turn it into a huge size.
std::vector<ConversionWarning> times(int count, const ConversionWarning& w) {
    return std::vector<ConversionWarning>(static_cast<std::size_t>(count), w);
}

// The left list is taken by value and extended, so the operands in the table stay as they are.
std::vector<ConversionWarning> operator+(std::vector<ConversionWarning> a, const std::vector<ConversionWarning>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(WriteSuggestion, WarningsChooseTheFormatThatKeepsWhatWasLost) {
    const auto formatting = warning(Kind::degraded, Subject::formatting);
    const auto droppedFormatting = warning(Kind::dropped, Subject::formatting);
    // Leaving out the location matters: one dropped item without a position brings a suggestion
    // below the threshold, whereas a dropped cell format with a position merely counts towards it.
    const auto otherSheets = warning(Kind::dropped, Subject::sheets, false);
    const auto macros = warning(Kind::dropped, Subject::macros, false);
    const auto tables = warning(Kind::dropped, Subject::tables, false);
    const auto keptTables = warning(Kind::degraded, Subject::tables);
    // The threshold is inclusive: nine warnings of ten give nothing, ten do. The number in the
    // message is not simply the number of warnings, as three with lost macros give 2 and four with
    // lost tables give 3. Tables kept in part do not lead to XLSX even at ten, and no case
    // suggests the format already being written.
    const struct {
        const char* what;
        std::vector<ConversionWarning> warnings;
        SheetFormat target;
        std::int64_t threshold;
        const char* suggestion;  // "" for none
    } cases[] = {
        {"no warnings", {}, SheetFormat::csv, 10, ""},
        {"nine located, one dropped", times(8, formatting) + times(1, droppedFormatting), SheetFormat::csv, 10, ""},
        {"ten located, one dropped", times(9, formatting) + times(1, droppedFormatting), SheetFormat::csv, 10,
         "xlsx: 10 element(s) cannot be represented in CSV; writing XLSX would keep them."},
        {"two, one dropped without location", {otherSheets, formatting}, SheetFormat::csv, 10,
         "xlsx: 2 element(s) cannot be represented in CSV; writing XLSX would keep them."},
        {"a lower threshold", times(3, formatting), SheetFormat::csv, 3,
         "xlsx: 3 element(s) cannot be represented in CSV; writing XLSX would keep them."},
        {"dropped macros in an xlsx write", {macros, formatting, keptTables}, SheetFormat::xlsx, 10,
         "xlsm: 2 element(s) cannot be represented in XLSX; writing XLSM would keep them."},
        {"dropped macros in an xlsm write", {macros, formatting}, SheetFormat::xlsm, 10, ""},
        {"dropped tables only", {tables, tables, keptTables, formatting}, SheetFormat::xlsx, 10,
         "numbers: 3 element(s) cannot be represented in XLSX; writing NUMBERS would keep them."},
        {"tables kept in part, none dropped", times(10, keptTables), SheetFormat::csv, 10, ""},
        {"dropped tables in a numbers write", {tables}, SheetFormat::numbers, 10, ""},
        {"only formatting in an xlsx write", times(12, formatting), SheetFormat::xlsx, 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteOptions options;
        options.suggestionThreshold = c.threshold;
        const auto suggestion = WriteResult::makeSuggestion(c.warnings, c.target, options);
        // Format and message are joined into one string, so a row checks both at once and an empty
        // string stands for no suggestion.
        EXPECT_EQ(suggestion ? std::string(rawValue(suggestion->format)) + ": " + suggestion->message : "",
                  c.suggestion);
    }
}

}  // namespace
}  // namespace razad
