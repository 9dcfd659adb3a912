#pragma once

// The values of the formula engine: the eight error values, the value of a cell
// or expression, and the conversions between text and values that every part of
// the engine shares. Plain values: copies are independent, any thread. Nothing
// here throws or logs.

#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace scrivlet {

// The order of the cases is fixed; each shows as its display text. No
// formula gives `null`: it comes only from the cells of a file.
enum class FormulaError { divisionByZero, reference, name, value, cycle, notAvailable, number, syntax, null };

// "#DIV/0!", "#REF!", "#NAME?", "#VALUE!", "#CYCLE!", "#N/A", "#NUM!", "#ERROR!" or "#NULL!".
QString displayText(FormulaError error);
// The error whose display text is exactly `text` (letter case included), or nothing.
std::optional<FormulaError> formulaErrorFromDisplayText(QStringView text);

class FormulaValue {
public:
    enum class Kind { number, string, boolean, error, blank };

    // A blank value: an empty cell.
    FormulaValue() = default;
    static FormulaValue number(double value) { return FormulaValue(value); }
    static FormulaValue string(QString text) { return FormulaValue(std::move(text)); }
    static FormulaValue boolean(bool value) { return FormulaValue(value); }
    static FormulaValue error(FormulaError error) { return FormulaValue(error); }
    static FormulaValue blank() { return {}; }

    Kind kind() const noexcept { return Kind(payload_.index()); }
    bool isNumber() const noexcept { return kind() == Kind::number; }
    bool isString() const noexcept { return kind() == Kind::string; }
    bool isBoolean() const noexcept { return kind() == Kind::boolean; }
    bool isError() const noexcept { return kind() == Kind::error; }
    bool isBlank() const noexcept { return kind() == Kind::blank; }

    // The payloads; each may only be read for its own kind.
    double numberValue() const { return std::get<double>(payload_); }
    const QString& stringValue() const { return std::get<QString>(payload_); }
    bool booleanValue() const { return std::get<bool>(payload_); }
    FormulaError errorValue() const { return std::get<FormulaError>(payload_); }

    // A number read from text: blanks around it are ignored, "." is the decimal
    // separator, a trailing "%" divides by 100; no grouping, no infinities, NaN
    // or hexadecimal forms. Nothing when the text is no finite number.
    static std::optional<double> parseNumber(QStringView text);
    // The value of a literal cell typed as text: blank, a number, TRUE or FALSE
    // in any letter case, or the trimmed text.
    static FormulaValue fromCellText(QStringView text);
    // The text of a number, as spreadsheets write one into text: "0" for
    // zeros; whole numbers below 2^53 in magnitude with every digit; other
    // values with their shortest digits rounded half away from zero to 15
    // significant digits, in plain notation with at most 20 digits after the
    // point when the value's decimal exponent lies between -15 and 15 (0.1 +
    // 0.2 gives 0.3, 1/3 0.333333333333333), else as 1.5E-16 or
    // 1.23456789012346E+17; "inf", "nan" and their negatives for the rest.
    // The value itself keeps every digit: only its text is rounded.
    static QString formatNumber(double value);

    // The value as text: numbers by formatNumber, booleans as "TRUE" and
    // "FALSE", errors by their display text, blank as the empty text.
    QString asText() const;
    // The number arithmetic uses: text is read with parseNumber (#VALUE! when it
    // is no number), TRUE is 1, FALSE and blank are 0, an error gives its error.
    std::variant<double, FormulaError> asNumber() const;
    // The truth value: numbers other than zero are true, blank is false, texts
    // must be TRUE or FALSE in any letter case (else the error #VALUE!), an
    // error value gives its own error.
    std::variant<bool, FormulaError> asBoolean() const;

    // Same kind and equal payload: numbers by floating-point equality (NaN is
    // unequal to itself), texts case-sensitively with canonically equivalent
    // texts equal.
    friend bool operator==(const FormulaValue& a, const FormulaValue& b);

private:
    struct Blank {};
    explicit FormulaValue(double v) : payload_(v) {}
    explicit FormulaValue(QString v) : payload_(std::move(v)) {}
    explicit FormulaValue(bool v) : payload_(v) {}
    explicit FormulaValue(FormulaError v) : payload_(v) {}

    // The alternatives follow the order of Kind.
    std::variant<double, QString, bool, FormulaError, Blank> payload_{Blank{}};
};

}  // namespace scrivlet
