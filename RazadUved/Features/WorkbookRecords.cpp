#include "RazadUved/Features/WorkbookRecords.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/ShortestNumberText.h"

namespace razad {

namespace {

constexpr std::int64_t defaultNullYear = 1930;

std::string contrast(const char* opening, bool here, bool there, const char* whenTrue, const char* whenFalse) {
    return std::string(opening) + (here ? whenTrue : whenFalse) + " here, and " + (there ? whenTrue : whenFalse) +
           " there";
}

// The shortest text that reads back as the number, with ".0" on whole
// numbers ("2.0", "0.001", "1e-05").
std::string roundTripText(double value) {
    std::string text = shortestNumberText(value);
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

CalculationSettings CalculationSettings::odfDefaults() {
    CalculationSettings settings;
    settings.nullYear = defaultNullYear;
    return settings;
}

std::vector<std::string> CalculationSettings::odfOnlyPhrases(const CalculationSettings& other) const {
    std::vector<std::string> phrases;
    if (caseSensitive != other.caseSensitive)
        phrases.push_back(contrast("a text comparison ", caseSensitive, other.caseSensitive,
                                   "tells upper from lower case", "ignores case"));
    if (precisionAsShown != other.precisionAsShown)
        phrases.push_back(contrast("arithmetic ", precisionAsShown, other.precisionAsShown,
                                   "uses the number as displayed", "uses the number as stored"));
    if (searchCriteriaMustApplyToWholeCell != other.searchCriteriaMustApplyToWholeCell)
        phrases.push_back(contrast("a search condition ", searchCriteriaMustApplyToWholeCell,
                                   other.searchCriteriaMustApplyToWholeCell, "has to match the whole cell",
                                   "may match part of a cell"));
    if (usesRegularExpressions != other.usesRegularExpressions)
        phrases.push_back(contrast("a search condition ", usesRegularExpressions, other.usesRegularExpressions,
                                   "is a regular expression", "is not a regular expression"));
    if (usesWildcards != other.usesWildcards)
        phrases.push_back(contrast("a search condition ", usesWildcards, other.usesWildcards,
                                   "uses * and ? as wildcards", "takes * and ? literally"));
    if (nullYear) {
        const std::int64_t there = other.nullYear.value_or(defaultNullYear);
        if (*nullYear != there)
            phrases.push_back("a two-digit year starts its hundred years at " + std::to_string(*nullYear) +
                              " here, and at " + std::to_string(there) + " there");
    }
    if (iterationEnabled != other.iterationEnabled)
        phrases.push_back(contrast("a circular reference ", iterationEnabled, other.iterationEnabled, "is iterated",
                                   "is reported as an error"));
    if (!iterationEnabled && !other.iterationEnabled) return phrases;
    if (iterationSteps && iterationSteps != other.iterationSteps)
        phrases.push_back("the iteration stops after " + std::to_string(*iterationSteps) + " step(s) here");
    // A NaN on either side counts as a difference.
    if (iterationMaximumDifference &&
        !(other.iterationMaximumDifference && *other.iterationMaximumDifference == *iterationMaximumDifference))
        phrases.push_back("the iteration stops when a step moves every value less than " +
                          roundTripText(*iterationMaximumDifference) + " here");
    return phrases;
}

const UnmodelledODFFeatures UnmodelledODFFeatures::trackedChanges{1};
const UnmodelledODFFeatures UnmodelledODFFeatures::ddeLinks{2};
const UnmodelledODFFeatures UnmodelledODFFeatures::linkedSheets{4};
const UnmodelledODFFeatures UnmodelledODFFeatures::linkedRanges{8};

UnmodelledODFFeatures::UnmodelledODFFeatures(std::initializer_list<UnmodelledODFFeatures> options) {
    for (const auto& option : options) rawValue_ |= option.rawValue_;
}

bool UnmodelledODFFeatures::insert(UnmodelledODFFeatures option) {
    const bool added = !contains(option);
    rawValue_ |= option.rawValue_;
    return added;
}

std::optional<UnmodelledODFFeatures> UnmodelledODFFeatures::remove(UnmodelledODFFeatures option) {
    const UnmodelledODFFeatures removed = intersection(option);
    rawValue_ &= ~option.rawValue_;
    if (removed.empty()) return std::nullopt;
    return removed;
}

std::optional<UnmodelledODFFeatures> UnmodelledODFFeatures::update(UnmodelledODFFeatures option) {
    const UnmodelledODFFeatures present = intersection(option);
    rawValue_ |= option.rawValue_;
    if (present.empty()) return std::nullopt;
    return present;
}

std::vector<std::string> UnmodelledODFFeatures::descriptions() const {
    static constexpr const char* sentences[] = {
        "tracked changes (a document's revision history)",
        "DDE links (values fed by another running application)",
        "a sheet linked from another document",
        "a range linked from another document",
    };
    std::vector<std::string> out;
    for (int bit = 0; bit < 4; ++bit)
        if (rawValue_ & (std::int64_t(1) << bit)) out.emplace_back(sentences[bit]);
    return out;
}

}  // namespace razad

using razad::hashing::all;

std::size_t std::hash<razad::ExternalLink>::operator()(const razad::ExternalLink& l) const noexcept {
    return all(l.index(), l.target(), l.sheetNames());
}
std::size_t std::hash<razad::CalculationSettings>::operator()(const razad::CalculationSettings& s) const noexcept {
    return all(s.caseSensitive, s.precisionAsShown, s.searchCriteriaMustApplyToWholeCell, s.automaticFindLabels,
                  s.usesRegularExpressions, s.usesWildcards, s.nullYear, s.iterationEnabled, s.iterationSteps,
                  s.iterationMaximumDifference, s.calcMode);
}
std::size_t std::hash<razad::LabelRange>::operator()(const razad::LabelRange& l) const noexcept {
    return all(l.labels, l.data, l.orientation);
}
std::size_t std::hash<razad::Consolidation>::operator()(const razad::Consolidation& c) const noexcept {
    return all(c.function, c.sources, c.target, c.targetSheet, c.useLabels, c.linksToSourceData);
}
