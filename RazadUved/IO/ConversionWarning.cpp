#include "RazadUved/IO/ConversionWarning.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

namespace {

// The message, then the first cells named and "…" when there are more.
std::string namingFirstCells(std::string message, std::int64_t count, const std::vector<std::string>& firstCells) {
    for (std::size_t i = 0; i < firstCells.size(); ++i) message += (i == 0 ? ": " : ", ") + firstCells[i];
    if (!firstCells.empty() && count > std::int64_t(firstCells.size())) message += ", \u2026";
    return message;
}

}  // namespace

ConversionWarning numbersPastLargestWarning(const std::string& sheet, std::int64_t count,
                                            const std::vector<std::string>& firstCells) {
    std::string message = count == 1 ? "a number past the largest a cell holds, 1.7976931348623157E+308, was read as "
                                       "that largest with its own sign"
                                     : std::to_string(count) + " numbers past the largest a cell holds, "
                                       "1.7976931348623157E+308, were read as that largest with their own sign";
    return ConversionWarning{ConversionWarning::Kind::substituted, ConversionWarning::Subject::other, sheet,
                             std::nullopt, namingFirstCells(std::move(message), count, firstCells), std::nullopt};
}

ConversionWarning numbersKeptAsTextWarning(const std::string& sheet, std::int64_t count,
                                           const std::vector<std::string>& firstCells) {
    std::string message = count == 1 ? "a number cell whose text is no number was kept as that text"
                                     : std::to_string(count) +
                                           " number cells whose texts are no numbers were kept as those texts";
    return ConversionWarning{ConversionWarning::Kind::degraded, ConversionWarning::Subject::other, sheet,
                             std::nullopt, namingFirstCells(std::move(message), count, firstCells), std::nullopt};
}

ConversionWarning numbersNotFiniteWarning(const std::string& sheet, std::int64_t count,
                                          const std::vector<std::string>& firstCells) {
    std::string message = count == 1 ? "a number cell that holds no finite number (nan or an infinity) was read as "
                                       "the error #NUM!"
                                     : std::to_string(count) + " number cells that hold no finite number (nan or an "
                                                               "infinity) were read as the error #NUM!";
    return ConversionWarning{ConversionWarning::Kind::substituted, ConversionWarning::Subject::other, sheet,
                             std::nullopt, namingFirstCells(std::move(message), count, firstCells), std::nullopt};
}

ConversionWarning datesKeptAsTextWarning(const std::string& sheet, std::int64_t count,
                                         const std::vector<std::string>& firstCells) {
    std::string message = count == 1 ? "a date cell whose text is no date was kept as that text"
                                     : std::to_string(count) + " date cells whose texts are no dates were kept as "
                                                               "those texts";
    return ConversionWarning{ConversionWarning::Kind::degraded, ConversionWarning::Subject::other, sheet,
                             std::nullopt, namingFirstCells(std::move(message), count, firstCells), std::nullopt};
}

std::string ConversionWarning::description() const {
    std::string where = sheet.value_or("");
    if (location) where += (sheet ? "!" : "") + location->a1Text();
    return where.empty() ? message : where + ": " + message;
}

}  // namespace razad

std::size_t std::hash<razad::ConversionWarning::Context>::operator()(
    const razad::ConversionWarning::Context& c) const noexcept {
    return razad::hashing::all(c.code, c.part, c.object, c.preservation);
}

std::size_t std::hash<razad::ConversionWarning>::operator()(const razad::ConversionWarning& w) const noexcept {
    return razad::hashing::all(w.kind, w.subject, w.sheet, w.location, w.message, w.context);
}
