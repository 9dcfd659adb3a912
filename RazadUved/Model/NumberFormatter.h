#pragma once

#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/CivilDate.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

// A value shown through a number-format code: the text and the colour the
// chosen section names ("Red", "Color12"), if any.
struct FormattedValue {
    std::string text;
    std::optional<std::string> color;
    bool operator==(const FormattedValue&) const = default;
};

// A number-format code compiled once and applied to many values. Covers up
// to four sections (positive; negative; zero; text), conditions ([>100]),
// colours, "General", digit placeholders 0 # ? with grouping, scaling commas
// and percent, scientific notation, fractions, dates and times (with elapsed
// [h] [m] [s], fractional seconds and AM/PM), quoted and escaped literals,
// "_x" spacing, "*x" fill (dropped) and the "@" text placeholder. Month and
// day names are English. Immutable after construction: format() may run on
// several threads at once.
class NumberFormatter {
public:
    // Throws SheetError (unsupportedFeature) naming the code and the problem
    // when the code does not parse.
    explicit NumberFormatter(std::string_view code);
    // The same without throwing: nullopt and the problem sentence.
    static std::optional<NumberFormatter> tryMake(std::string_view code, std::string* problem = nullptr);

    // A number; date and time sections read it as a serial of the epoch.
    FormattedValue format(double value, const DateEpoch& epoch = DateEpoch::system1900()) const;
    FormattedValue formatText(std::string_view text) const;
    // Numbers and temporal values through the number sections, text through
    // the text section, truth values as TRUE/FALSE, errors as their code,
    // formulas through their cached value (empty when none).
    FormattedValue format(const CellValue& value, const DateEpoch& epoch = DateEpoch::system1900()) const;

    const std::string& code() const;

    struct Compiled;

private:
    std::shared_ptr<const Compiled> compiled_;
};

// Shows a value through a code; a code that does not parse falls back to
// "General" and reports why in `warning`.
struct FormatResult {
    FormattedValue value;
    std::optional<std::string> warning;
};
FormatResult formatCellValue(const CellValue& value, std::string_view code,
                             const DateEpoch& epoch = DateEpoch::system1900());

// Excel-style "General" text of a number: at most 11 characters, scientific
// beyond that ("1.23457E+11").
std::string generalNumberText(double value);

}  // namespace razad
