#pragma once

#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The small workbook-level records beside the sheets: links to other
// workbooks, calculation settings, and what only OpenDocument spreadsheets
// carry (label ranges, a consolidation, and a note of content the model does
// not hold). Plain values; nothing here fails.
namespace razad {

// One link to another workbook; fixed at construction.
class ExternalLink {
public:
    ExternalLink(std::int64_t index, std::string target, std::vector<std::string> sheetNames)
        : index_(index), target_(std::move(target)), sheetNames_(std::move(sheetNames)) {}

    std::int64_t index() const { return index_; }  // 1, 2, 3 ... in the workbook's order
    const std::string& target() const { return target_; }
    const std::vector<std::string>& sheetNames() const { return sheetNames_; }

    bool operator==(const ExternalLink&) const = default;

private:
    std::int64_t index_;
    std::string target_;
    std::vector<std::string> sheetNames_;
};

struct CalculationSettings {
    enum class CalcMode { automatic, autoNoTable, manual };

    bool caseSensitive = false;
    bool precisionAsShown = false;
    bool searchCriteriaMustApplyToWholeCell = true;
    bool automaticFindLabels = true;
    bool usesRegularExpressions = false;
    bool usesWildcards = true;
    std::optional<std::int64_t> nullYear;  // absent counts as 1930
    bool iterationEnabled = false;
    std::optional<std::int64_t> iterationSteps;
    std::optional<double> iterationMaximumDifference;
    std::optional<CalcMode> calcMode;

    // The defaults with null year 1930, as OpenDocument states them.
    static CalculationSettings odfDefaults();
    bool isDefault() const { return *this == CalculationSettings{}; }

    // How this record ("here") differs from `other` ("there") in what only
    // OpenDocument stores, one phrase per difference, for the warnings of a
    // write to another format.
    std::vector<std::string> odfOnlyPhrases(const CalculationSettings& other) const;

    bool operator==(const CalculationSettings&) const = default;
};

struct LabelRange {
    enum class Orientation { column, row };

    CellRange labels;  // the headings
    CellRange data;    // the cells they name
    Orientation orientation = Orientation::column;

    bool operator==(const LabelRange&) const = default;
};

struct Consolidation {
    enum class Labels { none, row, column, both };

    PivotDataField::Function function = PivotDataField::Function::sum;
    std::vector<CellRange> sources;
    CellRef target;  // top-left cell of the result
    std::string targetSheet;
    Labels useLabels = Labels::none;
    bool linksToSourceData = false;

    bool operator==(const Consolidation&) const = default;
};

// A set of bits noting OpenDocument content the model does not hold. Bits
// outside the four options are kept as given.
class UnmodelledODFFeatures {
public:
    static const UnmodelledODFFeatures trackedChanges;
    static const UnmodelledODFFeatures ddeLinks;
    static const UnmodelledODFFeatures linkedSheets;
    static const UnmodelledODFFeatures linkedRanges;

    constexpr UnmodelledODFFeatures() = default;
    constexpr explicit UnmodelledODFFeatures(std::int64_t rawValue) : rawValue_(rawValue) {}
    UnmodelledODFFeatures(std::initializer_list<UnmodelledODFFeatures> options);

    constexpr std::int64_t rawValue() const { return rawValue_; }
    constexpr bool empty() const { return rawValue_ == 0; }
    // All the option's bits are set.
    constexpr bool contains(UnmodelledODFFeatures option) const { return (rawValue_ & option.rawValue_) == option.rawValue_; }

    UnmodelledODFFeatures unionWith(UnmodelledODFFeatures other) const { return UnmodelledODFFeatures(rawValue_ | other.rawValue_); }
    UnmodelledODFFeatures intersection(UnmodelledODFFeatures other) const { return UnmodelledODFFeatures(rawValue_ & other.rawValue_); }
    UnmodelledODFFeatures symmetricDifference(UnmodelledODFFeatures other) const {
        return UnmodelledODFFeatures(rawValue_ ^ other.rawValue_);
    }
    UnmodelledODFFeatures subtracting(UnmodelledODFFeatures other) const { return UnmodelledODFFeatures(rawValue_ & ~other.rawValue_); }
    bool isSubset(UnmodelledODFFeatures other) const { return (rawValue_ & ~other.rawValue_) == 0; }
    bool isSuperset(UnmodelledODFFeatures other) const { return other.isSubset(*this); }
    bool isDisjoint(UnmodelledODFFeatures other) const { return (rawValue_ & other.rawValue_) == 0; }

    // Whether it was newly added.
    bool insert(UnmodelledODFFeatures option);
    // The bits removed, or nullopt when none of them was set.
    std::optional<UnmodelledODFFeatures> remove(UnmodelledODFFeatures option);
    // The bits that were already set, or nullopt.
    std::optional<UnmodelledODFFeatures> update(UnmodelledODFFeatures option);

    // One sentence per option set, in bit order; other bits add nothing.
    std::vector<std::string> descriptions() const;

    bool operator==(const UnmodelledODFFeatures&) const = default;

private:
    std::int64_t rawValue_ = 0;
};

template <>
struct EnumNames<CalculationSettings::CalcMode> {
    static constexpr std::array<std::string_view, 3> values{"auto", "autoNoTable", "manual"};
};
template <>
struct EnumNames<LabelRange::Orientation> {
    static constexpr std::array<std::string_view, 2> values{"column", "row"};
};
template <>
struct EnumNames<Consolidation::Labels> {
    static constexpr std::array<std::string_view, 4> values{"none", "row", "column", "both"};
};

}  // namespace razad

template <>
struct std::hash<razad::ExternalLink> {
    std::size_t operator()(const razad::ExternalLink& l) const noexcept;
};
template <>
struct std::hash<razad::CalculationSettings> {
    std::size_t operator()(const razad::CalculationSettings& s) const noexcept;
};
template <>
struct std::hash<razad::LabelRange> {
    std::size_t operator()(const razad::LabelRange& l) const noexcept;
};
template <>
struct std::hash<razad::Consolidation> {
    std::size_t operator()(const razad::Consolidation& c) const noexcept;
};
template <>
struct std::hash<razad::UnmodelledODFFeatures> {
    std::size_t operator()(const razad::UnmodelledODFFeatures& f) const noexcept {
        return std::hash<std::int64_t>{}(f.rawValue());
    }
};
