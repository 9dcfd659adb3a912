#include "RazadUved/Model/NumberFormatter.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/Model/UnicodeText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace razad {
namespace {

enum class T {
    literal, digit, point, comma, percent, exponent, slash, denominator, textAt, general,
    year2, year4, month, monthLong, monthAbbr, monthFull, monthLetter, minute, day, dayAbbr, dayFull,
    hour, second, fracSecond, ampm, elapsedHour, elapsedMinute, elapsedSecond
};

struct Token {
    Token(T kind, std::string text = {}, char placeholder = 0, int width = 1)
        : kind(kind), text(std::move(text)), placeholder(placeholder), width(width) {}
    T kind;
    std::string text;  // literal text; AM/PM spelling ("AM/PM", "am/pm", "A/P")
    char placeholder;  // '0', '#', '?' for digits; '+' or '-' for exponents
    int width;         // run length of a date token, digits of fractional seconds
};

struct Condition {
    enum class Op { lt, le, gt, ge, eq, ne } op;
    double value;
    // [<0] and [<=0]: the section for the negative numbers, which writes their sign itself.
    bool selectsNegatives() const { return value == 0 && (op == Op::lt || op == Op::le); }
    bool test(double x) const {
        switch (op) {
        case Op::lt: return x < value;
        case Op::le: return x <= value;
        case Op::gt: return x > value;
        case Op::ge: return x >= value;
        case Op::eq: return x == value;
        case Op::ne: return x != value;
        }
        return false;
    }
};

struct Section {
    std::vector<Token> tokens;
    std::optional<std::string> color;
    std::optional<Condition> condition;
    bool isDate = false;
    bool hasText = false;
    bool hasGeneral = false;
    bool hasMinus = false;  // a literal "-" the section writes itself
    int percents = 0;
    int scaleCommas = 0;
    bool grouping = false;
    bool scientific = false;
    bool fraction = false;
    bool hour12 = false;
    int secondDigits = 0;  // fractional-second precision, 0..3
};

struct ParseFailure {
    std::string reason;
};

constexpr const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool isDateKind(T k) { return k >= T::year2; }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    return lowerAscii(text.substr(at, word.size())) == lowerAscii(word);
}

// Length of the UTF-8 sequence that starts at text[i].
std::size_t scalarLength(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, text.size() - i);
}

std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i);
            if (close != std::string_view::npos) i = close;
        } else if (c == ';') {
            out.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(code.substr(start));
    return out;
}

std::optional<std::string> colorName(std::string_view inside) {
    static constexpr const char* names[] = {"Black", "White", "Red", "Green", "Blue", "Yellow", "Magenta", "Cyan"};
    const std::string lower = lowerAscii(inside);
    for (const char* n : names)
        if (lower == lowerAscii(n)) return std::string(n);
    if (lower.starts_with("color") && lower.size() > 5) {
        int n = 0;
        auto [end, ec] = std::from_chars(lower.data() + 5, lower.data() + lower.size(), n);
        if (ec == std::errc() && end == lower.data() + lower.size() && n >= 1 && n <= 56)
            return "Color" + std::to_string(n);
    }
    return std::nullopt;
}

std::optional<Condition> conditionOf(std::string_view inside) {
    Condition c{Condition::Op::eq, 0};
    std::size_t n = 1;
    if (inside.starts_with("<=")) c.op = Condition::Op::le, n = 2;
    else if (inside.starts_with(">=")) c.op = Condition::Op::ge, n = 2;
    else if (inside.starts_with("<>")) c.op = Condition::Op::ne, n = 2;
    else if (inside.starts_with("<")) c.op = Condition::Op::lt;
    else if (inside.starts_with(">")) c.op = Condition::Op::gt;
    else if (inside.starts_with("=")) c.op = Condition::Op::eq;
    else return std::nullopt;
    std::string_view number = inside.substr(n);
    if (number.starts_with("+")) number.remove_prefix(1);
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), c.value);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return c;
}

Section parseSection(std::string_view s) {
    Section sec;
    auto literal = [&](std::string text) {
        if (!sec.tokens.empty() && sec.tokens.back().kind == T::literal) sec.tokens.back().text += text;
        else sec.tokens.push_back({T::literal, std::move(text)});
    };
    auto run = [&](std::size_t i, char lower) {
        std::size_t n = 0;
        while (i + n < s.size() && (s[i + n] == lower || s[i + n] == char(lower - 'a' + 'A'))) ++n;
        return n;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) throw ParseFailure{"a quoted text is not closed"};
            literal(std::string(s.substr(i + 1, close - i - 1)));
            i = close + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            if (i + 1 >= s.size()) throw ParseFailure{std::string("\"") + c + "\" ends the code"};
            const std::size_t len = scalarLength(s, i + 1);
            if (c == '\\') literal(std::string(s.substr(i + 1, len)));
            else if (c == '_') literal(" ");
            i += 1 + len;
        } else if (c == '[') {
            const std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) throw ParseFailure{"a bracket is not closed"};
            const std::string_view inside = s.substr(i + 1, close - i - 1);
            const std::string lower = lowerAscii(inside);
            if (auto color = colorName(inside)) {
                sec.color = color;
            } else if (auto cond = conditionOf(inside)) {
                sec.condition = cond;
            } else if (inside.starts_with("$")) {
                const std::size_t dash = inside.find('-');
                literal(std::string(inside.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1)));
            } else if (!lower.empty() && lower.find_first_not_of(lower[0]) == std::string::npos &&
                       (lower[0] == 'h' || lower[0] == 'm' || lower[0] == 's')) {
                const T kind = lower[0] == 'h' ? T::elapsedHour : lower[0] == 'm' ? T::elapsedMinute : T::elapsedSecond;
                sec.tokens.push_back({kind, {}, 0, int(lower.size())});
            } else {
                throw ParseFailure{"\"[" + std::string(inside) + "]\" is not a colour, condition or time unit"};
            }
            i = close + 1;
        } else if (c == '0' || c == '#' || c == '?') {
            sec.tokens.push_back({T::digit, {}, c});
            ++i;
        } else if (c == '.') {
            const bool afterSecond = !sec.tokens.empty() && sec.tokens.back().kind == T::second;
            std::size_t zeros = 0;
            while (i + 1 + zeros < s.size() && s[i + 1 + zeros] == '0') ++zeros;
            if (afterSecond && zeros > 0) {
                sec.tokens.push_back({T::fracSecond, {}, 0, int(std::min<std::size_t>(zeros, 3))});
                i += 1 + zeros;
            } else {
                bool seen = false;
                for (const auto& t : sec.tokens) seen = seen || t.kind == T::point;
                if (seen) literal(".");
                else sec.tokens.push_back({T::point});
                ++i;
            }
        } else if (c == ',') {
            sec.tokens.push_back({T::comma});
            ++i;
        } else if (c == '%') {
            sec.tokens.push_back({T::percent, "%"});
            ++sec.percents;
            ++i;
        } else if (c == '/') {
            sec.tokens.push_back({T::slash, "/"});
            ++i;
            // Digits after a slash, the first not 0, name a fixed denominator
            // ("?/100"): its zeros are digits, not placeholders.
            if (i < s.size() && s[i] >= '1' && s[i] <= '9') {
                std::size_t n = 0;
                while (i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9') ++n;
                sec.tokens.push_back({T::denominator, std::string(s.substr(i, n))});
                i += n;
            }
        } else if (c == '@') {
            sec.tokens.push_back({T::textAt});
            sec.hasText = true;
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            sec.tokens.push_back({T::exponent, {}, s[i + 1]});
            sec.scientific = true;
            i += 2;
        } else if (startsWithNoCase(s, i, "General")) {
            sec.tokens.push_back({T::general});
            sec.hasGeneral = true;
            i += 7;
        } else if (startsWithNoCase(s, i, "AM/PM")) {
            sec.tokens.push_back({T::ampm, std::string(s.substr(i, 5))});
            i += 5;
        } else if (startsWithNoCase(s, i, "A/P")) {
            sec.tokens.push_back({T::ampm, std::string(s.substr(i, 3))});
            i += 3;
        } else if (c == 'y' || c == 'Y' || c == 'e') {
            const std::size_t n = c == 'e' ? run(i, 'e') : run(i, 'y');
            sec.tokens.push_back({n <= 2 && c != 'e' ? T::year2 : T::year4, {}, 0, int(n)});
            i += n;
        } else if (c == 'm' || c == 'M') {
            const std::size_t n = run(i, 'm');
            sec.tokens.push_back({T::month, {}, 0, int(n)});
            i += n;
        } else if (c == 'd' || c == 'D') {
            const std::size_t n = run(i, 'd');
            sec.tokens.push_back({n <= 2 ? T::day : n == 3 ? T::dayAbbr : T::dayFull, {}, 0, int(n)});
            i += n;
        } else if (c == 'h' || c == 'H') {
            const std::size_t n = run(i, 'h');
            sec.tokens.push_back({T::hour, {}, 0, int(n)});
            i += n;
        } else if (c == 's' || c == 'S') {
            const std::size_t n = run(i, 's');
            sec.tokens.push_back({T::second, {}, 0, int(n)});
            i += n;
        } else if (c == 'g' || c == 'G') {
            i += run(i, 'g');  // era names: none in the Gregorian calendar
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            throw ParseFailure{std::string("the letter \"") + c + "\" means nothing here"};
        } else {
            const std::size_t len = scalarLength(s, i);
            if (c == '-') sec.hasMinus = true;
            literal(std::string(s.substr(i, len)));
            i += len;
        }
    }

    // Dates: m is a minute right after an hour or right before a second.
    for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
        Token& t = sec.tokens[k];
        if (isDateKind(t.kind) || t.kind == T::fracSecond) sec.isDate = true;
        if (t.kind == T::ampm) sec.hour12 = true;
        if (t.kind == T::fracSecond) sec.secondDigits = std::max(sec.secondDigits, t.width);
        if (t.kind != T::month) continue;
        std::optional<T> before, after;
        for (std::size_t j = k; j-- > 0;)
            if (isDateKind(sec.tokens[j].kind) && sec.tokens[j].kind != T::ampm) { before = sec.tokens[j].kind; break; }
        for (std::size_t j = k + 1; j < sec.tokens.size(); ++j)
            if (isDateKind(sec.tokens[j].kind) && sec.tokens[j].kind != T::ampm) { after = sec.tokens[j].kind; break; }
        const bool minute = t.width <= 2 && (before == T::hour || before == T::elapsedHour || after == T::second ||
                                             after == T::elapsedSecond);
        if (minute) t.kind = T::minute;
        else t.kind = t.width == 1 ? T::month : t.width == 2 ? T::monthLong : t.width == 3 ? T::monthAbbr
                    : t.width == 4 ? T::monthFull : T::monthLetter;
    }
    if (sec.isDate) {
        for (auto& t : sec.tokens) {
            if (t.kind == T::digit) t = {T::literal, std::string(1, t.placeholder)};
            else if (t.kind == T::point) t = {T::literal, "."};
            else if (t.kind == T::comma) t = {T::literal, ","};
            else if (t.kind == T::slash) t = {T::literal, "/"};
            else if (t.kind == T::denominator) t = {T::literal, t.text};
            else if (t.kind == T::exponent) throw ParseFailure{"a date or time cannot use scientific notation"};
        }
        return sec;
    }

    // Numbers: a comma between digit placeholders groups thousands; commas
    // after the last digit placeholder of the integer part scale by 1000.
    int firstDigit = -1, lastIntDigit = -1;
    for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
        const T kind = sec.tokens[k].kind;
        if (kind == T::point || kind == T::exponent || kind == T::slash) break;
        if (kind == T::digit) {
            if (firstDigit < 0) firstDigit = int(k);
            lastIntDigit = int(k);
        }
    }
    for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
        Token& t = sec.tokens[k];
        if (t.kind != T::comma) continue;
        bool digitBefore = false, digitAfter = false;
        for (std::size_t j = 0; j < k; ++j) digitBefore = digitBefore || sec.tokens[j].kind == T::digit;
        for (std::size_t j = k + 1; j < sec.tokens.size() && sec.tokens[j].kind != T::point; ++j)
            digitAfter = digitAfter || sec.tokens[j].kind == T::digit;
        if (digitBefore && digitAfter && int(k) < lastIntDigit) {
            sec.grouping = true;
            t = {T::literal, ""};
        } else if (digitBefore && !digitAfter) {
            ++sec.scaleCommas;
            t = {T::literal, ""};
        } else {
            t = {T::literal, ","};
        }
    }
    // A slash between digit placeholders makes a fraction.
    for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
        if (sec.tokens[k].kind != T::slash) continue;
        const bool before = k > 0 && sec.tokens[k - 1].kind == T::digit;
        const bool after = k + 1 < sec.tokens.size() &&
                           (sec.tokens[k + 1].kind == T::digit || sec.tokens[k + 1].kind == T::denominator);
        if (before && after && !sec.scientific) sec.fraction = true;
        else sec.tokens[k] = {T::literal, "/"};
    }
    for (auto& t : sec.tokens)
        if (t.kind == T::denominator && !sec.fraction) t = {T::literal, t.text};
    return sec;
}

struct Pieces {
    std::vector<std::size_t> intDigits, fracDigits, expDigits, numDigits, denDigits;
    std::optional<long long> fixedDenominator;
};

// Where each digit placeholder belongs.
Pieces piecesOf(const Section& sec) {
    Pieces p;
    if (sec.fraction) {
        std::size_t slash = 0;
        while (sec.tokens[slash].kind != T::slash) ++slash;
        // Numerator: the run of placeholders right before the slash; anything
        // earlier is the whole part.
        std::size_t k = slash;
        while (k > 0 && sec.tokens[k - 1].kind == T::digit) --k;
        for (std::size_t j = k; j < slash; ++j) p.numDigits.push_back(j);
        for (std::size_t j = 0; j < k; ++j)
            if (sec.tokens[j].kind == T::digit) p.intDigits.push_back(j);
        std::size_t j = slash + 1;
        if (sec.tokens[j].kind == T::denominator) {
            // Beyond nine digits a denominator means nothing and would overflow.
            p.fixedDenominator = std::atoll(sec.tokens[j].text.substr(0, 9).c_str());
        } else {
            for (; j < sec.tokens.size() && sec.tokens[j].kind == T::digit; ++j) p.denDigits.push_back(j);
        }
        return p;
    }
    int part = 0;  // 0 integer, 1 fraction, 2 exponent
    for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
        const T kind = sec.tokens[k].kind;
        if (kind == T::point && part == 0) part = 1;
        else if (kind == T::exponent) part = 2;
        else if (kind == T::digit) (part == 0 ? p.intDigits : part == 1 ? p.fracDigits : p.expDigits).push_back(k);
    }
    return p;
}

// Digits right-aligned onto placeholders; the leftmost takes any overflow.
// Returns the text per placeholder, grouped by thousands when asked.
std::vector<std::string> fillRight(const Section& sec, const std::vector<std::size_t>& slots, std::string digits,
                                   bool grouping, bool keepZero = false) {
    std::vector<std::string> out(slots.size());
    if (slots.empty()) return out;
    // The integer "0" shows only where a placeholder asks for it.
    if (digits == "0" && !keepZero) digits.clear();
    std::size_t remaining = digits.size();
    for (std::size_t n = slots.size(); n-- > 0;) {
        const char ph = sec.tokens[slots[n]].placeholder;
        std::string chunk;
        std::size_t position = slots.size() - 1 - n;  // from the right, in digit positions
        if (n == 0 && remaining > 0) {
            chunk = digits.substr(0, remaining);
            remaining = 0;
        } else if (remaining > 0) {
            chunk = digits.substr(remaining - 1, 1);
            --remaining;
        } else {
            chunk = ph == '0' ? "0" : ph == '?' ? " " : "";
        }
        if (grouping) {
            std::string grouped;
            for (std::size_t c = 0; c < chunk.size(); ++c) {
                grouped.push_back(chunk[c]);
                const std::size_t pos = position + (chunk.size() - 1 - c);
                if (pos > 0 && pos % 3 == 0 && chunk[c] != ' ') grouped.push_back(',');
            }
            chunk = grouped;
        }
        out[n] = chunk;
    }
    return out;
}

// Digits left-aligned onto placeholders; trailing zeros drop where # or ? allow.
std::vector<std::string> fillLeft(const Section& sec, const std::vector<std::size_t>& slots, const std::string& digits,
                                  bool trimZeros) {
    std::vector<std::string> out(slots.size());
    for (std::size_t n = 0; n < slots.size(); ++n) out[n] = n < digits.size() ? digits.substr(n, 1) : "0";
    if (!trimZeros) return out;
    for (std::size_t n = slots.size(); n-- > 0;) {
        const char ph = sec.tokens[slots[n]].placeholder;
        if (ph == '0' || out[n] != "0") break;
        out[n] = ph == '?' ? " " : "";
    }
    return out;
}

// A denominator: digits from the left, padding where placeholders ask for it;
// the last placeholder takes any digits left over.
std::vector<std::string> fillLeftAligned(const Section& sec, const std::vector<std::size_t>& slots,
                                         const std::string& digits) {
    std::vector<std::string> out(slots.size());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const char ph = sec.tokens[slots[k]].placeholder;
        if (k + 1 == slots.size() && k < digits.size()) out[k] = digits.substr(k);
        else if (k < digits.size()) out[k] = digits.substr(k, 1);
        else out[k] = ph == '0' ? "0" : ph == '?' ? " " : "";
    }
    return out;
}

std::pair<long long, long long> bestFraction(double frac, long long maxDenominator) {
    long long bestN = 0, bestD = 1;
    double bestError = frac;
    for (long long d = 1; d <= maxDenominator; ++d) {
        const long long n = std::llround(frac * double(d));
        const double error = std::fabs(frac - double(n) / double(d));
        if (error < bestError - 1e-15) {
            bestError = error;
            bestN = n;
            bestD = d;
            if (error == 0) break;
        }
    }
    return {bestN, bestD};
}

// The numerator over a fixed denominator nearest to frac (0 <= frac < 1), a
// tie going to the smaller one, as the desktop spreadsheet shows it: 0.25
// over 2 is 0/2, 0.125 over 100 is 12/100.
long long nearestNumerator(double frac, long long den) {
    const double below = std::floor(frac * double(den));
    const double low = below / double(den), high = (below + 1) / double(den);
    return static_cast<long long>(below) + ((frac - low) > (high - frac) ? 1 : 0);
}

// Fixed text of v >= 0 with `decimals` digits, rounded half away from zero on
// the value's 15 significant digits, as spreadsheets show numbers.
std::string roundedFixed(double v, int decimals) {
    if (!std::isfinite(v)) return fixedNumberText(v, decimals);
    if (v == 0) return decimals > 0 ? "0." + std::string(std::size_t(decimals), '0') : "0";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 14);
    const std::string s(buffer, end);
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits.push_back(c);
    const int exponent = std::atoi(s.c_str() + e + 1);
    // Digits before the point: exponent + 1 (may be <= 0).
    long long keep = (long long)exponent + 1 + decimals;
    if (keep < 0) digits = "0", keep = 0;
    if (keep < (long long)digits.size()) {
        const bool up = digits[std::size_t(keep)] >= '5';
        digits.resize(std::size_t(keep));
        if (up) {
            long long k = keep - 1;
            while (k >= 0 && digits[std::size_t(k)] == '9') digits[std::size_t(k--)] = '0';
            if (k < 0) {
                digits.insert(digits.begin(), '1');
                ++keep;
            } else {
                ++digits[std::size_t(k)];
            }
        }
    } else {
        digits.append(std::size_t(keep - (long long)digits.size()), '0');
    }
    // digits now holds `keep` digits of which the last `decimals` are the fraction.
    std::string whole = (long long)digits.size() > decimals ? digits.substr(0, digits.size() - std::size_t(decimals)) : "";
    std::string fraction = digits.substr(whole.size());
    if (fraction.size() < std::size_t(decimals)) fraction.insert(0, std::size_t(decimals) - fraction.size(), '0');
    const std::size_t nonZero = whole.find_first_not_of('0');
    whole = nonZero == std::string::npos ? "0" : whole.substr(nonZero);
    return decimals > 0 ? whole + "." + fraction : whole;
}

std::string digitsOfInteger(double whole) {
    // whole is a non-negative integral double; fixed notation keeps every digit.
    return fixedNumberText(whole, 0);
}

std::string renderNumber(const Section& sec, double value, bool showMinus) {
    double v = std::fabs(value);
    for (int k = 0; k < sec.percents; ++k) v *= 100;
    for (int k = 0; k < sec.scaleCommas; ++k) v /= 1000;
    if (!std::isfinite(v)) return "#NUM!";  // percent signs can scale past the largest double
    const Pieces p = piecesOf(sec);
    std::vector<std::string> slotText(sec.tokens.size());
    std::string generalText;
    bool negativeResult = value < 0;
    bool blankDenominator = false;

    if (sec.hasGeneral && p.intDigits.empty() && p.fracDigits.empty()) {
        generalText = generalNumberText(v);
    } else if (sec.fraction) {
        // The whole part and the fraction are found apart; without a whole
        // placeholder the whole part goes into the numerator.
        const bool showsWhole = !p.intDigits.empty();
        double whole = std::floor(v);
        const double frac = v - whole;
        long long num, den;
        if (p.fixedDenominator && *p.fixedDenominator > 0) {
            den = *p.fixedDenominator;
            num = nearestNumerator(frac, den);
        } else {
            long long maxDen = 1;
            for (std::size_t k = 0; k < std::max<std::size_t>(p.denDigits.size(), 1) && k < 4; ++k) maxDen *= 10;
            std::tie(num, den) = bestFraction(frac, maxDen - 1);
        }
        if (num >= den) {
            whole += 1;
            num = 0;
        }
        // Whole numbers beyond 2^53 are not exact anyway: digits of the double.
        const std::string numeratorDigits =
            showsWhole ? std::to_string(num) : digitsOfInteger(whole * double(den) + double(num));
        if (showsWhole) {
            auto filled = fillRight(sec, p.intDigits, digitsOfInteger(whole), sec.grouping);
            if (whole == 0 && num == 0) filled.back() = "0";
            for (std::size_t n = 0; n < filled.size(); ++n) slotText[p.intDigits[n]] = filled[n];
        }
        if (num == 0 && showsWhole) {
            // A whole number leaves the fraction blank; a fixed denominator goes altogether.
            for (auto k : p.numDigits) slotText[k] = " ";
            for (auto k : p.denDigits) slotText[k] = " ";
            slotText[p.numDigits.back() + 1] = " ";
            blankDenominator = true;
        } else {
            const auto numerator = fillRight(sec, p.numDigits, numeratorDigits, false, true);
            for (std::size_t k = 0; k < p.numDigits.size(); ++k) slotText[p.numDigits[k]] = numerator[k];
            if (!p.denDigits.empty()) {
                const auto denominator = fillLeftAligned(sec, p.denDigits, std::to_string(den));
                for (std::size_t k = 0; k < p.denDigits.size(); ++k) slotText[p.denDigits[k]] = denominator[k];
            }
        }
        if (whole == 0 && num == 0) negativeResult = false;
    } else {
        std::string intPart, fracPart, expText;
        int exponent = 0;
        if (sec.scientific) {
            // Beyond a few dozen placeholders a mantissa means nothing; the cap keeps powers finite.
            const int intCount = int(std::min<std::size_t>(std::max<std::size_t>(p.intDigits.size(), 1), 30));
            // The exponent steps by the count of integer placeholders (##0.0E+0
            // is engineering notation), the mantissa filling them: 00.0E+0
            // shows 1 as 01.0E+0.
            if (v != 0) {
                exponent = int(std::floor(std::log10(v)));  // -324..308 for finite v
                exponent = int(std::floor(double(exponent) / intCount)) * intCount;
            }
            const double mantissa = v / std::pow(10.0, exponent);
            if (!std::isfinite(mantissa)) return "#NUM!";
            std::string m = roundedFixed(mantissa, int(p.fracDigits.size()));
            // Rounding may carry into another digit (999999 as 1000.0E+3): one step up.
            if (v != 0 && int(m.find('.') == std::string::npos ? m.size() : m.find('.')) > intCount) {
                exponent += intCount;
                m = roundedFixed(v / std::pow(10.0, exponent), int(p.fracDigits.size()));
            }
            const std::size_t d2 = m.find('.');
            intPart = m.substr(0, d2);
            fracPart = d2 == std::string::npos ? "" : m.substr(d2 + 1);
            expText = std::to_string(std::abs(exponent));
        } else {
            const std::string m = roundedFixed(v, int(p.fracDigits.size()));
            const std::size_t dot = m.find('.');
            intPart = m.substr(0, dot);
            fracPart = dot == std::string::npos ? "" : m.substr(dot + 1);
        }
        if (intPart.find_first_not_of('0') == std::string::npos && fracPart.find_first_not_of('0') == std::string::npos)
            negativeResult = false;  // "-0" is never shown
        auto ints = fillRight(sec, p.intDigits, intPart, sec.grouping);
        for (std::size_t n = 0; n < ints.size(); ++n) slotText[p.intDigits[n]] = ints[n];
        if (p.intDigits.empty() && intPart != "0") {
            // No integer placeholder (".00"): the integer digits still show, before the point.
            for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
                if (sec.tokens[k].kind != T::point) continue;
                slotText[k] = intPart;
                break;
            }
        }
        auto fracs = fillLeft(sec, p.fracDigits, fracPart, true);
        for (std::size_t n = 0; n < fracs.size(); ++n) slotText[p.fracDigits[n]] = fracs[n];
        if (sec.scientific) {
            std::string e = expText;
            if (e == "0") e.clear();
            auto exps = fillRight(sec, p.expDigits, e.empty() ? "0" : e, false);
            if (e.empty() && !p.expDigits.empty() && exps.back().empty()) exps.back() = "0";
            for (std::size_t n = 0; n < exps.size(); ++n) slotText[p.expDigits[n]] = exps[n];
        }
        if (sec.scientific) {
            for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
                if (sec.tokens[k].kind != T::exponent) continue;
                slotText[k] = std::string("E") + (exponent < 0 ? "-" : sec.tokens[k].placeholder == '+' ? "+" : "");
            }
        }
    }

    std::string out;
    bool generalPlaced = false;
    for (std::size_t k = 0; k < sec.tokens.size(); ++k) {
        const Token& t = sec.tokens[k];
        switch (t.kind) {
        case T::literal:
            out += slotText[k].empty() ? t.text : slotText[k];
            break;
        case T::digit:
        case T::exponent: out += slotText[k]; break;
        case T::point:
            out += slotText[k];
            out += '.';
            break;
        case T::percent: out += "%"; break;
        case T::slash: out += slotText[k].empty() ? "/" : slotText[k]; break;
        case T::denominator:
            if (!blankDenominator) out += t.text;
            break;
        case T::general:
            out += generalText;
            generalPlaced = true;
            break;
        default: break;
        }
    }
    // A section of literals alone says what it shows: no sign is added.
    const bool showsDigits = generalPlaced || !p.intDigits.empty() || !p.fracDigits.empty() || sec.fraction;
    if (showMinus && negativeResult && showsDigits) out.insert(out.begin(), '-');
    return out;
}

std::string twoDigits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::optional<std::string> renderDate(const Section& sec, double serial, const DateEpoch& epoch) {
    if (!std::isfinite(serial)) return std::nullopt;
    bool elapsed = false, showsTime = false;
    for (const auto& t : sec.tokens) {
        elapsed = elapsed || t.kind == T::elapsedHour || t.kind == T::elapsedMinute || t.kind == T::elapsedSecond;
        showsTime = showsTime || t.kind == T::hour || t.kind == T::minute || t.kind == T::second ||
                    t.kind == T::fracSecond || t.kind == T::ampm;
    }
    // What the calendar holds (days from the epoch through 9999-12-31) and
    // what an elapsed time counts in milliseconds, as the readers take it.
    if (elapsed ? !durationFromSerial(serial) : !serialInCalendar(epoch, serial)) return std::nullopt;
    // A time is rounded to what it shows; a date alone is the day of the
    // serial read to the millisecond, as serial-to-date reads it, so that
    // 45658.999999 stays on its own day.
    const int p = showsTime || elapsed ? sec.secondDigits : 3;
    std::int64_t perSecond = 1;
    for (int k = 0; k < p; ++k) perSecond *= 10;
    const std::int64_t perDay = 86400 * perSecond;
    const double whole = std::floor(serial);
    if (!(std::fabs(whole) < 9.2e18 / double(perDay) - 1)) return std::nullopt;
    const std::int64_t units =
        std::int64_t(whole) * perDay + std::int64_t(std::round((serial - whole) * double(perDay)));
    if (units < 0 && !elapsed) return std::nullopt;  // no dates before the epoch
    std::int64_t days = units / perDay, rest = units % perDay;
    if (rest < 0) rest += perDay, days -= 1;
    std::int64_t dayIndex = days;
    if (epoch.isSystem1900() && serial > 0 && serial < 60) dayIndex += 1;
    auto originDay = epoch.origin.checkedDaysSince1970();
    std::int64_t dayNumber;
    if (!originDay || __builtin_add_overflow(*originDay, dayIndex, &dayNumber)) return std::nullopt;
    const CivilDate date = CivilDate::fromDaysSince1970(dayNumber);
    const std::int64_t secondsOfDay = rest / perSecond;
    const std::int64_t fraction = rest % perSecond;
    const std::int64_t hour = secondsOfDay / 3600, minute = (secondsOfDay / 60) % 60, second = secondsOfDay % 60;
    const std::int64_t absUnits = units < 0 ? -units : units;
    const std::int64_t totalSeconds = absUnits / perSecond;
    const std::string sign = units < 0 ? "-" : "";
    std::string out;
    bool elapsedShown = false;
    for (const auto& t : sec.tokens) {
        switch (t.kind) {
        case T::literal: out += t.text; break;
        case T::year2: out += twoDigits(((date.year % 100) + 100) % 100); break;
        case T::year4: out += std::to_string(date.year); break;
        case T::month: out += std::to_string(date.month); break;
        case T::monthLong: out += twoDigits(date.month); break;
        case T::monthAbbr: out += std::string(kMonths[date.month - 1]).substr(0, 3); break;
        case T::monthFull: out += kMonths[date.month - 1]; break;
        case T::monthLetter: out += std::string(kMonths[date.month - 1]).substr(0, 1); break;
        case T::day: out += t.width == 1 ? std::to_string(date.day) : twoDigits(date.day); break;
        case T::dayAbbr: out += std::string(kDays[(date.isoWeekday()) % 7]).substr(0, 3); break;
        case T::dayFull: out += kDays[date.isoWeekday() % 7]; break;
        case T::hour: {
            std::int64_t h = hour;
            if (sec.hour12) h = h % 12 == 0 ? 12 : h % 12;
            out += t.width == 1 ? std::to_string(h) : twoDigits(h);
            break;
        }
        case T::minute: out += t.width == 1 ? std::to_string(minute) : twoDigits(minute); break;
        case T::second: out += t.width == 1 ? std::to_string(second) : twoDigits(second); break;
        case T::fracSecond: {
            std::string digits = std::to_string(fraction);
            while (int(digits.size()) < p) digits.insert(digits.begin(), '0');
            out += "." + digits.substr(0, std::size_t(t.width));
            break;
        }
        case T::ampm: {
            const bool pm = hour >= 12;
            if (t.text.size() == 5) {
                const bool lower = t.text[0] == 'a' || t.text[0] == 'p';
                out += lower ? (pm ? "pm" : "am") : (pm ? "PM" : "AM");
            } else {
                out += pm ? t.text.substr(2, 1) : t.text.substr(0, 1);
            }
            break;
        }
        case T::elapsedHour:
        case T::elapsedMinute:
        case T::elapsedSecond: {
            // The largest unit shown is total; smaller ones wrap as usual.
            std::int64_t n = t.kind == T::elapsedHour ? totalSeconds / 3600
                           : t.kind == T::elapsedMinute ? totalSeconds / 60 : totalSeconds;
            std::string digits = std::to_string(n);
            while (int(digits.size()) < t.width) digits.insert(digits.begin(), '0');
            out += (elapsedShown ? "" : sign) + digits;
            elapsedShown = true;
            break;
        }
        default: break;
        }
    }
    return out;
}

}  // namespace

struct NumberFormatter::Compiled {
    std::string code;
    std::vector<Section> sections;
};

namespace {

std::shared_ptr<const NumberFormatter::Compiled> compile(std::string_view code) {
    auto c = std::make_shared<NumberFormatter::Compiled>();
    c->code = std::string(code);
    const auto parts = splitSections(code);
    if (parts.size() > 4) throw ParseFailure{"a code has at most four sections"};
    for (auto part : parts) c->sections.push_back(parseSection(part));
    if (c->sections.size() == 1 && c->sections[0].tokens.empty()) c->sections[0] = parseSection("General");
    for (std::size_t k = 0; k + 1 < c->sections.size(); ++k)
        if (c->sections[k].hasText && c->sections.size() == 4 && k < 3)
            throw ParseFailure{"\"@\" belongs in the last section"};
    return c;
}

bool isTextSection(const Section& sec) {
    if (!sec.hasText || sec.isDate) return false;
    for (const auto& t : sec.tokens)
        if (t.kind == T::digit || t.kind == T::general) return false;
    return true;
}

// Sections for numbers; a trailing text section (4th, or one holding "@") is not one.
std::size_t numericSectionCount(const NumberFormatter::Compiled& c) {
    const std::size_t n = c.sections.size();
    if (n == 4) return 3;
    if (n > 1 && isTextSection(c.sections.back())) return n - 1;
    return n;
}

const Section* chooseSection(const NumberFormatter::Compiled& c, double value, bool& showMinus) {
    const auto& s = c.sections;
    const std::size_t numeric = numericSectionCount(c);
    showMinus = true;
    if (s[0].condition || (numeric > 1 && s[1].condition)) {
        // Only the first section shows the sign of a negative value, and not
        // when it is the section of the negatives ([<0], [<=0]) or writes a
        // "-" of its own: "[<0]-0" shows -1 as -1, "[<0](0)" as (1).
        if (s[0].condition ? s[0].condition->test(value) : value >= 0) {
            showMinus = !s[0].condition || (!s[0].condition->selectsNegatives() && !s[0].hasMinus);
            return &s[0];
        }
        showMinus = false;
        if (numeric > 1 && (!s[1].condition || s[1].condition->test(value))) return &s[1];
        if (numeric > 2) return &s[2];
        return nullptr;
    }
    if (numeric == 1) return &s[0];
    if (value < 0) {
        showMinus = false;
        return &s[1];
    }
    if (value == 0 && numeric >= 3) return &s[2];
    return &s[0];
}

}  // namespace

NumberFormatter::NumberFormatter(std::string_view code) {
    try {
        compiled_ = compile(code);
    } catch (const ParseFailure& failure) {
        throw SheetError::unsupportedFeature("number format \u201C" + std::string(code) + "\u201D: " + failure.reason);
    }
}

std::optional<NumberFormatter> NumberFormatter::tryMake(std::string_view code, std::string* problem) {
    try {
        return NumberFormatter(code);
    } catch (const SheetError& error) {
        if (problem) *problem = error.message();
        return std::nullopt;
    }
}

const std::string& NumberFormatter::code() const { return compiled_->code; }

FormattedValue NumberFormatter::format(double value, const DateEpoch& epoch) const {
    if (std::isnan(value) || std::isinf(value)) return {"#NUM!", std::nullopt};
    bool showMinus = true;
    const Section* sec = chooseSection(*compiled_, value, showMinus);
    if (!sec) return {"###", std::nullopt};
    if (isTextSection(*sec)) {
        // A text-only code shows numbers as General.
        return {generalNumberText(value), sec->color};
    }
    if (sec->isDate) {
        if (auto text = renderDate(*sec, value, epoch)) return {*text, sec->color};
        return {"###", sec->color};  // before the epoch or beyond the calendar
    }
    return {renderNumber(*sec, value, showMinus), sec->color};
}

FormattedValue NumberFormatter::formatText(std::string_view text) const {
    const auto& s = compiled_->sections;
    const Section* sec = nullptr;
    if (s.size() == 4 || isTextSection(s.back())) sec = &s.back();
    if (!sec) return {std::string(text), std::nullopt};
    std::string out;
    for (const auto& t : sec->tokens) {
        if (t.kind == T::literal) out += t.text;
        else if (t.kind == T::textAt) out += text;
        else if (t.kind == T::percent || t.kind == T::slash) out += t.text;
    }
    return {out, sec->color};
}

FormattedValue NumberFormatter::format(const CellValue& value, const DateEpoch& epoch) const {
    switch (value.kind()) {
    case CellValue::Kind::integer:
    case CellValue::Kind::number: return format(*value.doubleValue(), epoch);
    case CellValue::Kind::date:
    case CellValue::Kind::time:
    case CellValue::Kind::duration: return format(*serialOfCellValue(epoch, value), epoch);
    case CellValue::Kind::boolean: return {*value.boolValue() ? "TRUE" : "FALSE", std::nullopt};
    case CellValue::Kind::error: return {*value.errorCode(), std::nullopt};
    case CellValue::Kind::text:
    case CellValue::Kind::richText: return formatText(*value.plainText());
    case CellValue::Kind::formula:
        if (auto cached = value.cachedValue()) return format(*cached, epoch);
        return {};
    }
    return {};
}

FormatResult formatCellValue(const CellValue& value, std::string_view code, const DateEpoch& epoch) {
    std::string problem;
    if (auto formatter = NumberFormatter::tryMake(code, &problem)) return {formatter->format(value, epoch), std::nullopt};
    static const NumberFormatter general("General");
    return {general.format(value, epoch), problem};
}

std::string generalNumberText(double value) {
    if (!std::isfinite(value)) return shortestNumberText(value);
    if (value == 0) return "0";
    const double a = std::fabs(value);
    const std::string sign = value < 0 ? "-" : "";
    auto scientificText = [&] {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific, 5);
        std::string s(buffer, end);
        const std::size_t e = s.find('e');
        std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
        while (mantissa.find('.') != std::string::npos && (mantissa.back() == '0' || mantissa.back() == '.')) {
            const bool point = mantissa.back() == '.';
            mantissa.pop_back();
            if (point) break;
        }
        return sign + mantissa + "E" + exponent;
    };
    if (a >= 1e11 || a < 1e-4) return scientificText();
    const int intDigits = a >= 1 ? int(std::floor(std::log10(a))) + 1 : 1;
    std::string text = fixedNumberText(a, std::max(0, 10 - intDigits));
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text.size() > 11) return scientificText();
    return sign + text;
}

}  // namespace razad
