#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/RawEnum.h"

#include <optional>
#include <string>
#include <vector>

namespace razad {

// A non-fatal note of a read or a write: something the target cannot hold was
// dropped, degraded, substituted or truncated. Losing content never fails a
// conversion; it adds one of these. Plain value.
struct ConversionWarning {
    enum class Kind { dropped, degraded, substituted, truncated };
    enum class Subject { macros, objects, formatting, formulas, sheets, tables, other };
    enum class Preservation { preserved, partial, notPreserved };

    // A machine-readable code: any text is a code; the library names five.
    class Code {
    public:
        explicit Code(std::string rawValue) : rawValue_(std::move(rawValue)) {}
        static Code drawingUnreadable() { return Code("drawing.unreadable"); }
        static Code drawingUnmodelled() { return Code("drawing.unmodelled"); }
        static Code drawingRebuilt() { return Code("drawing.rebuilt"); }
        static Code drawingSimplified() { return Code("drawing.simplified"); }
        static Code formulasDynamicArrayMetadata() { return Code("formulas.dynamicArrayMetadata"); }

        const std::string& rawValue() const { return rawValue_; }
        const std::string& description() const { return rawValue_; }
        bool operator==(const Code&) const = default;

    private:
        std::string rawValue_;
    };

    struct Context {
        Code code;
        std::optional<std::string> part;    // package part path concerned
        std::optional<std::string> object;  // the object within that part
        std::optional<Preservation> preservation;
        bool operator==(const Context&) const = default;
    };

    Kind kind;
    Subject subject;
    std::optional<std::string> sheet;
    std::optional<CellRef> location;
    std::string message;
    std::optional<Context> context;

    // "Data!B7: message", "B7: message", "Data: message" or the message alone.
    std::string description() const;

    bool operator==(const ConversionWarning&) const = default;
};

// The warning of a read that took numbers past the largest double for the
// largest of their sign (Decimal::parseNearest): how many, and the first few
// cells holding them when the reader knows them.
ConversionWarning numbersPastLargestWarning(const std::string& sheet, std::int64_t count,
                                            const std::vector<std::string>& firstCells);
// The warning of a read that kept the texts of number cells that are no
// numbers ("0x1p3") as text: how many, and the first few cells.
ConversionWarning numbersKeptAsTextWarning(const std::string& sheet, std::int64_t count,
                                           const std::vector<std::string>& firstCells);
// The warning of a read that took numbers no cell holds, a not-a-number or
// an infinity ("nan", "-inf"), as the error #NUM!.
ConversionWarning numbersNotFiniteWarning(const std::string& sheet, std::int64_t count,
                                          const std::vector<std::string>& firstCells);
// The warning of a read that kept the texts of date cells that name no date
// ("2024-02-30") as text.
ConversionWarning datesKeptAsTextWarning(const std::string& sheet, std::int64_t count,
                                         const std::vector<std::string>& firstCells);

template <>
struct EnumNames<ConversionWarning::Kind> {
    static constexpr std::array<std::string_view, 4> values{"dropped", "degraded", "substituted", "truncated"};
};
template <>
struct EnumNames<ConversionWarning::Subject> {
    static constexpr std::array<std::string_view, 7> values{"macros", "objects", "formatting", "formulas",
                                                            "sheets", "tables",  "other"};
};
template <>
struct EnumNames<ConversionWarning::Preservation> {
    static constexpr std::array<std::string_view, 3> values{"preserved", "partial", "notPreserved"};
};

}  // namespace razad

template <>
struct std::hash<razad::ConversionWarning::Code> {
    std::size_t operator()(const razad::ConversionWarning::Code& c) const noexcept {
        return std::hash<std::string>{}(c.rawValue());
    }
};
template <>
struct std::hash<razad::ConversionWarning::Context> {
    std::size_t operator()(const razad::ConversionWarning::Context& c) const noexcept;
};
template <>
struct std::hash<razad::ConversionWarning> {
    std::size_t operator()(const razad::ConversionWarning& w) const noexcept;
};
