/*
 * Builds the warnings a read gives about number and date cells it could not take as they stood,
 * and turns a warning into one line of text. The four public builders differ only in kind and
 * wording: each passes a singular and a plural sentence to one helper, which picks between them
 * and appends the cell names. The hashes at the end let warnings and their contexts serve as keys
 * in unordered containers.
 */
#include "RazadUved/IO/ConversionWarning.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

namespace {

// The message, then the first cells named and "…" when there are more.
std::string namingFirstCells(std::string message, std::int64_t count, const std::vector<std::string>& firstCells) {
    for (std::size_t i = 0; i < firstCells.size(); ++i) message += (i == 0 ? ": " : ", ") + firstCells[i];
    // The count is the total and the list may hold fewer: 5 with A1 and B2 ends in ": A1, B2, …",
    // while 2 with the same cells gets no ellipsis. An empty list leaves the message bare,
    // whatever the count.
    if (!firstCells.empty() && count > std::int64_t(firstCells.size())) message += ", \u2026";
    return message;
}

// A warning about some cells of a sheet: `one` when there is one, else the
// count followed by `many`, then the first cells.
ConversionWarning cellsWarning(ConversionWarning::Kind kind, const std::string& sheet, std::int64_t count,
                               const std::vector<std::string>& firstCells, const std::string& one,
                               const std::string& many) {
    // Zero takes the plural branch too ("0 date cells ..."), so a caller with nothing to report
    // must not call.
    std::string message = count == 1 ? one : std::to_string(count) + " " + many;
    // The location stays empty because the cells are named in the message; description() then
    // prefixes the sheet alone.
    return ConversionWarning{kind, ConversionWarning::Subject::other, sheet, std::nullopt,
                             namingFirstCells(std::move(message), count, firstCells), std::nullopt};
}

}  // namespace

ConversionWarning numbersPastLargestWarning(const std::string& sheet, std::int64_t count,
                                            const std::vector<std::string>& firstCells) {
    // Substituted, as another value replaces the one in the input; the kept-as-text warnings are
    // degraded, since the text itself survives.
    return cellsWarning(ConversionWarning::Kind::substituted, sheet, count, firstCells,
                        "a number past the largest a cell holds, 1.7976931348623157E+308, was read as that largest "
                        "with its own sign",
                        "numbers past the largest a cell holds, 1.7976931348623157E+308, were read as that largest "
                        "with their own sign");
}

ConversionWarning numbersKeptAsTextWarning(const std::string& sheet, std::int64_t count,
                                           const std::vector<std::string>& firstCells) {
    return cellsWarning(ConversionWarning::Kind::degraded, sheet, count, firstCells,
                        "a number cell whose text is no number was kept as that text",
                        "number cells whose texts are no numbers were kept as those texts");
}

ConversionWarning numbersNotFiniteWarning(const std::string& sheet, std::int64_t count,
                                          const std::vector<std::string>& firstCells) {
    return cellsWarning(ConversionWarning::Kind::substituted, sheet, count, firstCells,
                        "a number cell that holds no finite number (nan or an infinity) was read as the error #NUM!",
                        "number cells that hold no finite number (nan or an infinity) were read as the error #NUM!");
}

ConversionWarning datesKeptAsTextWarning(const std::string& sheet, std::int64_t count,
                                         const std::vector<std::string>& firstCells) {
    return cellsWarning(ConversionWarning::Kind::degraded, sheet, count, firstCells,
                        "a date cell whose text is no date was kept as that text",
                        "date cells whose texts are no dates were kept as those texts");
}

std::string ConversionWarning::description() const {
    std::string where = sheet.value_or("");
    // The "!" only joins a sheet to a cell, so without a sheet the prefix is plain "B7".
    if (location) where += (sheet ? "!" : "") + location->a1Text();
    return where.empty() ? message : where + ": " + message;
}

}  // namespace razad

std::size_t std::hash<razad::ConversionWarning::Context>::operator()(
    const razad::ConversionWarning::Context& c) const noexcept {
    return razad::hashing::all(c.code, c.part, c.object, c.preservation);
}

std::size_t std::hash<razad::ConversionWarning>::operator()(const razad::ConversionWarning& w) const noexcept {
    // These are the six fields the defaulted == compares; a field taken out of that comparison
    // must leave here too, or equal warnings could hash differently.
    return razad::hashing::all(w.kind, w.subject, w.sheet, w.location, w.message, w.context);
}
