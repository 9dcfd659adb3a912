// Field text to typed values, and the date patterns both directions use.
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/DatePattern.h"

#include <atomic>
#include <charconv>

namespace razad {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits, no leading zero when there is more than one digit.
bool isIntegerText(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (const char c : text)
        if (!isDigit(c)) return false;
    return text.size() == 1 || text[0] != '0';
}

// Optional sign; a mantissa of digits and at most one dot with at least one
// digit; an optional exponent of an optional sign and digits; exactly one dot
// when there is no exponent.
bool isDecimalText(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    // One pass over the mantissa, stopping at the exponent mark.
    std::size_t at = 0, digits = 0, dots = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (isDigit(c)) ++digits;
        else if (c == '.') ++dots;
        else if (c == 'e' || c == 'E') break;
        else return false;
    }
    if (digits == 0 || dots > 1) return false;
    if (at == text.size()) return dots == 1;
    std::string_view exponent = text.substr(at + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
    if (exponent.empty()) return false;
    for (const char c : exponent)
        if (!isDigit(c)) return false;
    return true;
}

// The decimal parser wants digits on both sides of a dot: ".5" and "5." are
// given as "0.5" and "5".
std::optional<Decimal> parseDecimal(std::string_view text, bool& pastLargest) {
    std::string normal;
    normal.reserve(text.size() + 1);
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) normal += text[at++];
    if (at < text.size() && text[at] == '.') normal += '0';
    for (; at < text.size(); ++at) {
        const bool danglingDot = text[at] == '.' && (at + 1 == text.size() || !isDigit(text[at + 1]));
        if (!danglingDot) normal += text[at];
    }
    return Decimal::parseNearest(normal, pastLargest);
}

// One pass over the common forms of a number, "[-+]digits[.digits][(e|E)[-+]digits]"
// with at most 18 digits for a whole number, 19 significant ones otherwise
// and an exponent of at most four digits, well inside a double's range. It
// gives what the full reading below gives, or nullopt to leave the text to
// it: most fields of a large file are such numbers, and the full reading
// looks at each one three times and copies it.
std::optional<CellValue> readCommonNumber(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    const char* const first = at;
    // The digits before the dot and after it, each run in a loop of its
    // own: zeros before the first other digit are not significant.
    std::uint64_t coefficient = 0;
    const auto accumulate = [&] {
        const char* const from = at;
        for (; at != end && isDigit(*at); ++at) coefficient = coefficient * 10 + std::uint64_t(*at - '0');
        return int(at - from);
    };
    while (at != end && *at == '0') ++at;
    int significant = accumulate();
    int digits = int(at - first), fraction = 0;
    bool dot = false;
    if (at != end && *at == '.') {
        dot = true;
        const char* const fractionStart = ++at;
        if (significant == 0)
            while (at != end && *at == '0') ++at;
        significant += accumulate();
        fraction = int(at - fractionStart);
        digits += fraction;
    }
    if (significant > 19) return std::nullopt;
    if (digits == 0) return std::nullopt;
    int exponent = 0;
    if (at == end) {
        if (!dot) {
            // A whole number: a leading zero makes it a text ("00417").
            if (digits > 18 || (digits > 1 && *first == '0')) return std::nullopt;
            return CellValue::integer(negative ? -std::int64_t(coefficient) : std::int64_t(coefficient));
        }
    } else {
        if (*at != 'e' && *at != 'E') return std::nullopt;
        ++at;
        bool exponentNegative = false;
        if (at != end && (*at == '+' || *at == '-')) exponentNegative = *at++ == '-';
        if (at == end || end - at > 4) return std::nullopt;
        for (; at != end; ++at) {
            if (!isDigit(*at)) return std::nullopt;
            exponent = exponent * 10 + (*at - '0');
        }
        if (exponentNegative) exponent = -exponent;
    }
    if (const std::optional<Decimal> number = Decimal::fromDigits(negative, coefficient, exponent - fraction))
        return CellValue::number(*number);
    return std::nullopt;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Whether a field beginning with the byte may be read as other than a text
// without a date pattern: a sign, a digit or a dot of a number, or the first
// letter of "true" or "false" in either case.
bool mayBeginOtherThanText(char c) {
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 't' || c == 'T' || c == 'f' || c == 'F';
}

bool mayBeISODate(std::string_view text) {
    return text.size() >= 10 && isDigit(text[0]) && text[4] == '-' && text[7] == '-';
}

}  // namespace

struct CSVCodec::TypeInference::Formatters {
    std::vector<DatePattern> patterns;
    std::atomic<std::int64_t> numbersPastLargest{0};  // fields read as the largest double (pieces run at once)
};

CSVCodec::TypeInference::TypeInference(const std::vector<std::string>& dateFormats)
    : formatters_(std::make_unique<Formatters>()) {
    for (const std::string& pattern : dateFormats) formatters_->patterns.emplace_back(pattern);
}

CSVCodec::TypeInference::~TypeInference() = default;
CSVCodec::TypeInference::TypeInference(TypeInference&&) noexcept = default;

CellValue CSVCodec::TypeInference::countedNumber(const Decimal& number, bool pastLargest) const {
    if (pastLargest) addNumbersPastLargest(1);
    return CellValue::number(number);
}

std::int64_t CSVCodec::TypeInference::numbersPastLargest() const {
    return formatters_->numbersPastLargest.load(std::memory_order_relaxed);
}

void CSVCodec::TypeInference::addNumbersPastLargest(std::int64_t count) const {
    formatters_->numbersPastLargest.fetch_add(count, std::memory_order_relaxed);
}

CellValue CSVCodec::TypeInference::infer(std::string_view field) const {
    if (std::optional<CellValue> number = readCommonNumber(field)) return std::move(*number);
    return inferFully(field);
}

std::optional<CellValue> CSVCodec::TypeInference::commonNumber(std::string_view field) {
    return readCommonNumber(field);
}

CellValue CSVCodec::TypeInference::inferFully(std::string_view field) const {
    // A text that begins with none of what a number, a truth value or an ISO
    // date begins with is a text, unless a date pattern may read it: most
    // texts of a file (names, places, notes) are told at their first byte.
    if (formatters_->patterns.empty() && !field.empty() && !mayBeginOtherThanText(field[0]))
        return CellValue::text(field);
    if (isIntegerText(field)) {
        std::int64_t value = 0;
        const char* end = field.data() + field.size();
        const char* begin = field.data() + (field[0] == '+' ? 1 : 0);
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && stop == end) return CellValue::integer(value);
        bool pastLargest = false;
        if (const std::optional<Decimal> decimal = Decimal::parseNearest(field, pastLargest))
            return countedNumber(*decimal, pastLargest);
    } else if (isDecimalText(field)) {
        bool pastLargest = false;
        if (const std::optional<Decimal> decimal = parseDecimal(field, pastLargest))
            return countedNumber(*decimal, pastLargest);
    }
    if ((field.size() == 4 && equalsIgnoringCase(field, "true")) || (field.size() == 5 && equalsIgnoringCase(field, "false")))
        return CellValue::boolean(field.size() == 4);
    for (const DatePattern& pattern : formatters_->patterns)
        if (const std::optional<CivilDateTime> parsed = pattern.parse(field)) return CellValue::date(*parsed);
    if (mayBeISODate(field)) {
        if (field.size() == 10)
            if (const std::optional<CivilDate> date = CivilDate::fromISO8601(field)) return CellValue::date(*date);
        if (const std::optional<CivilDateTime> dateTime = CivilDateTime::fromISO8601(field))
            return CellValue::date(*dateTime);
    }
    return CellValue::text(field);
}

}  // namespace razad
