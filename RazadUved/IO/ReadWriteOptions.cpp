/*
 * Answers the questions a read or write puts to its options: which sheets to take, how many
 * workers to use, and which format to suggest after a lossy write. The suggestion is worked out
 * from the warnings alone, without looking at the workbook. The hashes at the end feed on the
 * option values, so options that compare equal hash alike.
 */
#include "RazadUved/IO/ReadWriteOptions.h"

#include "RazadUved/Model/Hashing.h"

#include <algorithm>

namespace razad {

// A selection by name ignores the index, and one by index ignores the name. An empty list takes no
// sheet, unlike an absent selection.
bool SheetSelection::includes(const std::string& name, std::int64_t index) const {
    if (const auto* list = names()) return std::find(list->begin(), list->end(), name) != list->end();
    const auto& list = std::get<std::vector<std::int64_t>>(by_);
    return std::find(list.begin(), list.end(), index) != list.end();
}

std::int64_t ReadOptions::workerCount(std::int64_t worksheets, std::int64_t worksheetBytes,
                                      std::int64_t activeProcessors) const noexcept {
    // Besides saving threads, this keeps the upper bound of the clamps below at 2 or more; clamp
    // needs its bounds in order.
    if (worksheets < 2) return 1;
    // A given concurrency overrides the size test: 0 becomes 1, and 9 for 4 worksheets becomes 4.
    if (concurrency) return std::clamp<std::int64_t>(*concurrency, 1, worksheets);
    // Exactly 4,194,303 bytes still means one worker; a byte more, with 5 worksheets and 8
    // processors, means 5.
    if (worksheetBytes <= singleWorkerBytes) return 1;
    return std::clamp<std::int64_t>(activeProcessors, 1, worksheets);
}

std::optional<WriteResult::Suggestion> WriteResult::makeSuggestion(const std::vector<ConversionWarning>& warnings,
                                                                   SheetFormat target, const WriteOptions& options) {
    using Kind = ConversionWarning::Kind;
    using Subject = ConversionWarning::Subject;
    // Points into the caller's warnings, so it is valid only during this call.
    std::vector<const ConversionWarning*> dropped;
    for (const ConversionWarning& w : warnings)
        if (w.kind == Kind::dropped) dropped.push_back(&w);

    // Few warnings suggest nothing unless something whole went missing.
    if (static_cast<std::int64_t>(warnings.size()) < options.suggestionThreshold &&
        std::none_of(dropped.begin(), dropped.end(), [](const auto* w) { return !w->location; }))
        return std::nullopt;

    SheetFormat suggested = SheetFormat::xlsx;
    // Macros are tested first, so a dropped macro leads to xlsm even when tables were dropped as
    // well.
    if (std::any_of(dropped.begin(), dropped.end(), [](const auto* w) { return w->subject == Subject::macros; })) {
        suggested = SheetFormat::xlsm;
    } else if (!dropped.empty() &&
               std::all_of(dropped.begin(), dropped.end(), [](const auto* w) { return w->subject == Subject::tables; })) {
        suggested = SheetFormat::numbers;
    }
    if (suggested == target) return std::nullopt;

    // A sheet's further tables are kept only by numbers; everything else by xlsx and xlsm.
    const bool countsTables = suggested == SheetFormat::numbers;
    // Counts warnings of any kind, not just dropped ones. With one macro and three tables dropped,
    // xlsm is suggested and only the macro counts as resolved.
    const auto resolved = std::count_if(warnings.begin(), warnings.end(), [&](const ConversionWarning& w) {
        return (w.subject == Subject::tables) == countsTables;
    });
    if (resolved == 0) return std::nullopt;

    // Shifts each character without testing it, so the format texts must consist of lower-case
    // letters only.
    const auto upper = [](SheetFormat format) {
        std::string text(rawValue(format));
        for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    return Suggestion{suggested, std::to_string(resolved) + " element(s) cannot be represented in " + upper(target) +
                                     "; writing " + upper(suggested) + " would keep them."};
}

}  // namespace razad

std::size_t std::hash<razad::SheetSelection>::operator()(const razad::SheetSelection& s) const noexcept {
    // The leading 0 or 1 mixes in which list is held, as an empty name list and an empty index
    // list are not equal.
    if (const auto* names = s.names()) return razad::hashing::all(0, *names);
    return razad::hashing::all(1, *s.indexList());
}

std::size_t std::hash<razad::ReadOptions>::operator()(const razad::ReadOptions& o) const noexcept {
    return razad::hashing::all(o.formulaCells, o.preservesUnknownParts, o.csv, o.filename, o.cellLimit,
                               o.limits.maxEntries, o.limits.maxExpandedBytes, o.limits.maxCompressionRatio,
                               o.limits.ratioFloor, o.sheets, o.concurrency);
}

std::size_t std::hash<razad::SourceInfo>::operator()(const razad::SourceInfo& s) const noexcept {
    return razad::hashing::all(s.format, s.application, s.version, s.isVerifiedVersion);
}

std::size_t std::hash<razad::WriteOptions>::operator()(const razad::WriteOptions& o) const noexcept {
    return razad::hashing::all(o.csv, o.suggestionThreshold, o.savesPartialWorkbook);
}

std::size_t std::hash<razad::WriteResult::Suggestion>::operator()(const razad::WriteResult::Suggestion& s) const noexcept {
    return razad::hashing::all(s.format, s.message);
}
