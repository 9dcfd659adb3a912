#pragma once

#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/Decimal.h"
#include "RazadUved/Model/Font.h"
#include "RazadUved/Formulas/Formula.h"
#include "RazadUved/IO/SheetFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace razad {

// A signed length of time in attoseconds (1e-18 s).
struct Duration {
    __int128 attoseconds = 0;

    static Duration fromMilliseconds(std::int64_t ms) { return {__int128(ms) * 1'000'000'000'000'000}; }
    static Duration fromSeconds(std::int64_t s) { return {__int128(s) * 1'000'000'000'000'000'000}; }
    // Whole seconds (toward negative infinity) and the attoseconds beyond them.
    std::int64_t wholeSeconds() const;
    std::int64_t extraAttoseconds() const;
    double totalSeconds() const;

    bool operator==(const Duration&) const = default;
};

struct TextRun {
    std::string text;
    std::optional<Font> font;
    std::optional<Hyperlink> hyperlink;
    bool operator==(const TextRun&) const = default;
};

// The content of one cell. Immutable value; copies share payloads; safe to
// read from several threads.
class CellValue {
public:
    enum class Kind { text, integer, number, boolean, date, time, duration, formula, error, richText };

    static CellValue text(std::string_view text);
    static CellValue integer(std::int64_t value);
    static CellValue number(Decimal value);
    static CellValue boolean(bool value);
    static CellValue date(CivilDateTime value);
    static CellValue date(CivilDate value);  // at 00:00:00
    static CellValue time(TimeOfDay value);
    static CellValue duration(Duration value);
    static CellValue formula(FormulaExpr expr, std::optional<CellValue> cached = std::nullopt);
    static CellValue error(std::string code);
    static CellValue richText(std::vector<TextRun> runs);

    // Infinite or NaN gives the error "#NUM!"; every other double the number
    // whose decimal text is the double's shortest text (0.1 stays 0.1), which
    // reads back as the same double.
    static CellValue fromDouble(double value);
    // Formula text read in the dialect (never fails; unreadable text stays unparsed).
    static CellValue formula(std::string_view text, SheetFormat dialect, std::optional<CellValue> cached = std::nullopt);
    // What a person typed: "=…" with more after it is a formula, a known
    // error code is an error, everything else is text. Nothing is trimmed.
    static CellValue fromInput(std::string_view typed);
    // The instant's wall-clock fields in the zone.
    static CellValue fromInstant(Instant instant, const TimeZone& zone);
    // "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"; built once.
    static const std::unordered_set<std::string>& knownErrorCodes();

    Kind kind() const { return Kind(kind_); }
    std::string displayText() const;
    std::optional<std::string> plainText() const;
    bool isTemporal() const { return kind() == Kind::date || kind() == Kind::time || kind() == Kind::duration; }
    bool isNumeric() const { return kind() == Kind::integer || kind() == Kind::number; }

    // These four look through a formula to its cached value.
    std::optional<Decimal> decimalValue() const;
    std::optional<double> doubleValue() const;
    std::optional<std::int64_t> integerValue() const;
    std::optional<bool> boolValue() const;
    std::optional<CivilDateTime> dateValue() const;
    // These do not.
    std::optional<TimeOfDay> timeValue() const;
    std::optional<Duration> durationValue() const;
    // A date, time or duration read from a day serial that its fields do not
    // give back exactly (they hold milliseconds; the serial 60 of the 1900
    // system names no day) keeps that serial, so that a copy writes the
    // number the file held. Equality and hashing look at the fields only.
    std::optional<double> keptSerial() const;
    // This date, time or duration keeping `serial`; any other value as it is.
    CellValue keepingSerial(double serial) const;
    std::optional<std::string> errorCode() const;
    const FormulaExpr* formulaExpr() const;
    const CellValue* cachedValue() const;  // formula only; null when none
    const std::vector<TextRun>* runs() const;
    std::optional<std::string_view> textPayload() const;  // text only; lives as long as the value's holders
    // A formula gives its cached value (nullopt when none); others themselves.
    std::optional<CellValue> resolvedValue() const;

    bool operator==(const CellValue& other) const;
    std::size_t hash() const noexcept;

    // A copy shares a boxed payload (one count, thread-safe); a moved-from
    // value is left holding nothing worth reading.
    CellValue(const CellValue& other) noexcept : CellValue(other, Shallow{}) {
        if (boxed()) retain();
    }
    CellValue(CellValue&& other) noexcept : CellValue(other, Shallow{}) {
        other.kind_ = std::uint8_t(Kind::integer);  // what is left behind holds nothing
        other.flags_ = 0;
    }
    CellValue& operator=(const CellValue& other) noexcept {
        CellValue copy(other);
        swap(copy);
        return *this;
    }
    CellValue& operator=(CellValue&& other) noexcept {
        CellValue taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~CellValue() {
        if (boxed()) release();
    }

private:
    // Sixteen bytes: the kind, a few bits, a half word of its own, four
    // bytes it lends its cell, and one word. Whole numbers,
    // truth values, and decimals, dates, times and durations whose fields
    // fit are kept in the word; every other payload (texts, error codes,
    // formulas, runs, and the rare value too large for the word) lives in
    // one reference-counted box that copies share. A text's box holds its
    // characters itself, one allocation per distinct text.
    struct Box;
    struct TextBox;
    template <typename T>
    struct BoxOf;
    struct FormulaPayload;
    struct Shallow {};
    friend class OptionalCellValue;
    friend class Cell;  // keeps its rest in spare_
    // A kind beyond the public ones: what an empty OptionalCellValue holds.
    static constexpr std::uint8_t absentKind = 0xff;
    struct Absent {};
    explicit CellValue(Absent) noexcept : kind_(absentKind) {}

    CellValue(const CellValue& other, Shallow) noexcept
        : kind_(other.kind_), flags_(other.flags_), high_(other.high_), word_(other.word_) {}
    explicit CellValue(Kind kind) noexcept : kind_(std::uint8_t(kind)) {}
    template <typename T>
    static CellValue boxing(Kind kind, T payload);
    template <typename T>
    const T& unbox() const;
    // Inline: every move of a value is a swap, and a reader moves each of
    // its million values several times on the way into the sheet.
    void swap(CellValue& other) noexcept {
        std::swap(kind_, other.kind_);
        std::swap(flags_, other.flags_);
        std::swap(high_, other.high_);
        std::swap(word_, other.word_);
    }
    void retain() const noexcept;
    void release() noexcept;

    Decimal decimalPayload() const;
    CivilDateTime datePayload() const;
    TimeOfDay timePayload() const;
    Duration durationPayload() const;
    const CellValue* lookThrough() const;
    std::string_view textChars() const;

    static constexpr std::uint8_t boxedFlag = 1;     // word_ holds a Box*
    static constexpr std::uint8_t negativeFlag = 2;  // number
    static constexpr std::uint8_t nanFlag = 4;       // number; a date, time or duration: boxed with its kept serial
    bool boxed() const noexcept { return flags_ & boxedFlag; }
    bool negative() const noexcept { return flags_ & negativeFlag; }
    bool nan() const noexcept { return flags_ & nanFlag; }
    void setFlag(std::uint8_t flag, bool on) noexcept { flags_ = on ? flags_ | flag : flags_ & ~flag; }
    // A text this long or longer keeps its length in its box.
    static constexpr std::uint16_t lengthInBox = 0xffff;

    std::uint8_t kind_;
    std::uint8_t flags_ = 0;
    std::int16_t high_ = 0;  // date: the year; number: the exponent; text: the length, or lengthInBox
    // Never read nor written by the value, not even by copies, moves or
    // swaps; only a fresh value zeroes it. A Cell keeps its style and
    // annotations here, so that a stored cell takes sixteen bytes.
    std::uint32_t spare_ = 0;
    std::uint64_t word_ = 0;
};

static_assert(sizeof(CellValue) == 16);

// A cell value or none, read as std::optional<CellValue> reads, in the
// sixteen bytes of the value itself: "none" is a kind of its own, where
// std::optional would add a flag and pad the value to 24 bytes.
class OptionalCellValue {
public:
    OptionalCellValue() noexcept : value_(CellValue::Absent{}) {}
    OptionalCellValue(std::nullopt_t) noexcept : OptionalCellValue() {}
    OptionalCellValue(const CellValue& value) noexcept : value_(value) {}
    OptionalCellValue(CellValue&& value) noexcept : value_(std::move(value)) {}
    OptionalCellValue(const std::optional<CellValue>& value) noexcept
        : value_(value ? CellValue(*value) : CellValue(CellValue::Absent{})) {}
    OptionalCellValue(std::optional<CellValue>&& value) noexcept
        : value_(value ? CellValue(std::move(*value)) : CellValue(CellValue::Absent{})) {}
    OptionalCellValue(const OptionalCellValue&) noexcept = default;
    // The moved-from side is left empty.
    OptionalCellValue(OptionalCellValue&& other) noexcept : value_(std::move(other.value_)) { other.reset(); }
    OptionalCellValue& operator=(const OptionalCellValue&) noexcept = default;
    OptionalCellValue& operator=(OptionalCellValue&& other) noexcept {
        value_ = std::move(other.value_);
        other.reset();
        return *this;
    }

    bool has_value() const noexcept { return value_.kind_ != CellValue::absentKind; }
    explicit operator bool() const noexcept { return has_value(); }
    // Only when a value is present, as with std::optional.
    const CellValue& operator*() const noexcept { return value_; }
    const CellValue* operator->() const noexcept { return &value_; }
    // Throws std::bad_optional_access when empty.
    const CellValue& value() const {
        if (!has_value()) throw std::bad_optional_access();
        return value_;
    }
    CellValue value_or(CellValue otherwise) const { return has_value() ? value_ : std::move(otherwise); }
    void reset() noexcept { value_ = CellValue(CellValue::Absent{}); }

    operator std::optional<CellValue>() const {
        return has_value() ? std::optional<CellValue>(value_) : std::nullopt;
    }

    friend bool operator==(const OptionalCellValue& a, const OptionalCellValue& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }
    friend bool operator==(const OptionalCellValue& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalCellValue& a, const CellValue& b) { return a.has_value() && a.value_ == b; }
    friend bool operator==(const OptionalCellValue& a, const std::optional<CellValue>& b) {
        return a.has_value() == b.has_value() && (!b || a.value_ == *b);
    }

private:
    friend class Cell;
    CellValue value_;
};

static_assert(sizeof(OptionalCellValue) == 16);

}  // namespace razad

template <>
struct std::hash<razad::CellValue> {
    std::size_t operator()(const razad::CellValue& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<razad::TextRun> {
    std::size_t operator()(const razad::TextRun& r) const noexcept;
};
