#include "RazadUved/Model/CellValue.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include <charconv>
#include <cmath>

namespace razad {
namespace {

constexpr __int128 kAttosPerSecond = 1'000'000'000'000'000'000;

std::string twoDigits(std::int64_t value) {
    std::string out = std::to_string(value);
    if (out.size() < 2) out.insert(out.begin(), '0');
    return out;
}

std::string durationText(const Duration& duration) {
    const double t = duration.totalSeconds();
    const double days = std::floor(t / 86400);
    double r = t - days * 86400;
    if (r < 0) r = 0;  // guards rounding at the edge of a day
    if (r >= 86400) r = std::nextafter(86400.0, 0.0);
    const std::int64_t n = std::int64_t(r);
    const std::int64_t hours = n / 3600;
    const std::int64_t minutes = (n / 60) % 60;
    const double s = r - double((n / 60) * 60);
    std::string seconds;
    if (s == std::floor(s)) {
        seconds = twoDigits(std::int64_t(s));
    } else {
        seconds = fixedNumberText(s, 6);  // "%09.6f"
        if (seconds.size() < 9) seconds.insert(0, 9 - seconds.size(), '0');
    }
    std::string out = std::to_string(hours) + ":" + twoDigits(minutes) + ":" + seconds;
    if (days != 0) {
        // |days| stays far below 2^63 for any 128-bit attosecond count.
        const std::int64_t d = std::int64_t(days);
        out = std::to_string(d) + (d == 1 ? " day, " : " days, ") + out;
    }
    return out;
}

std::string numberText(const Decimal& decimal) {
    const double x = decimal.toDouble();
    if (std::isnan(x)) return "nan";
    if (std::fabs(x) < 1e16 && x == std::round(x)) return fixedNumberText(x, 1);
    return shortestNumberText(x);
}

}  // namespace

std::int64_t Duration::wholeSeconds() const { return std::int64_t(attoseconds / kAttosPerSecond); }
std::int64_t Duration::extraAttoseconds() const { return std::int64_t(attoseconds % kAttosPerSecond); }
double Duration::totalSeconds() const { return double(wholeSeconds()) + double(extraAttoseconds()) / 1e18; }

CellValue CellValue::text(std::string value) { return CellValue(Text{std::move(value)}); }
CellValue CellValue::integer(std::int64_t value) { return CellValue(value); }
CellValue CellValue::number(Decimal value) { return CellValue(value); }
CellValue CellValue::boolean(bool value) { return CellValue(value); }
CellValue CellValue::date(CivilDateTime value) { return CellValue(value); }
CellValue CellValue::date(CivilDate value) { return CellValue(CivilDateTime{value, TimeOfDay{}}); }
CellValue CellValue::time(TimeOfDay value) { return CellValue(value); }
CellValue CellValue::duration(Duration value) { return CellValue(value); }
CellValue CellValue::error(std::string code) { return CellValue(Error{std::move(code)}); }

CellValue CellValue::formula(FormulaExpr expr, std::optional<CellValue> cached) {
    Formula f{std::make_shared<const FormulaExpr>(std::move(expr)), nullptr};
    if (cached) f.cached = std::make_shared<const CellValue>(std::move(*cached));
    return CellValue(std::move(f));
}

CellValue CellValue::richText(std::vector<TextRun> runs) {
    return CellValue(Rich{std::make_shared<const std::vector<TextRun>>(std::move(runs))});
}

CellValue CellValue::fromDouble(double value) {
    if (!std::isfinite(value)) return error("#NUM!");
    // A magnitude beyond the decimal's exponent range (1e308) cannot be kept:
    // it says so like an infinity rather than becoming a number that shows "nan".
    const Decimal decimal = Decimal::fromDouble(value);
    if (decimal.isNaN()) return error("#NUM!");
    return number(decimal);
}

CellValue CellValue::formula(std::string_view text, SheetFormat dialect, std::optional<CellValue> cached) {
    return formula(parseFormula(text, dialect), std::move(cached));
}

CellValue CellValue::fromInput(std::string_view typed) {
    if (typed.size() >= 2 && typed.front() == '=') return formula(parseFormula(typed, SheetFormat::xlsx));
    const std::string text(typed);
    if (knownErrorCodes().count(text)) return error(text);
    return CellValue::text(text);
}

CellValue CellValue::fromInstant(Instant instant, const TimeZone& zone) {
    return date(CivilDateTime::fromInstant(instant, zone));
}

const std::unordered_set<std::string>& CellValue::knownErrorCodes() {
    static const std::unordered_set<std::string> codes{"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                       "#NAME?", "#NUM!",   "#N/A"};
    return codes;
}

std::string CellValue::displayText() const {
    switch (kind()) {
    case Kind::text: return std::get<Text>(payload_).value;
    case Kind::error: return std::get<Error>(payload_).code;
    case Kind::integer: return std::to_string(std::get<std::int64_t>(payload_));
    case Kind::number: return numberText(std::get<Decimal>(payload_));
    case Kind::boolean: return std::get<bool>(payload_) ? "True" : "False";
    case Kind::date: return std::get<CivilDateTime>(payload_).description();
    case Kind::time: return std::get<TimeOfDay>(payload_).description();
    case Kind::duration: return durationText(std::get<Duration>(payload_));
    case Kind::formula: return "=" + formulaText(*std::get<Formula>(payload_).expr, SheetFormat::xlsx);
    case Kind::richText: return *plainText();
    }
    return {};
}

std::optional<std::string> CellValue::plainText() const {
    if (auto t = std::get_if<Text>(&payload_)) return t->value;
    if (auto r = std::get_if<Rich>(&payload_)) {
        std::string out;
        for (const auto& run : *r->runs) out += run.text;
        return out;
    }
    return std::nullopt;
}

const CellValue* CellValue::lookThrough() const {
    if (auto f = std::get_if<Formula>(&payload_)) return f->cached.get();
    return this;
}

std::optional<Decimal> CellValue::decimalValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (auto d = std::get_if<Decimal>(&v->payload_)) return *d;
    if (auto i = std::get_if<std::int64_t>(&v->payload_)) return Decimal::fromInteger(*i);
    return std::nullopt;
}

std::optional<double> CellValue::doubleValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (auto d = std::get_if<Decimal>(&v->payload_)) return d->toDouble();
    if (auto i = std::get_if<std::int64_t>(&v->payload_)) return double(*i);
    return std::nullopt;
}

std::optional<std::int64_t> CellValue::integerValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (auto i = std::get_if<std::int64_t>(&v->payload_)) return *i;
    if (auto d = std::get_if<Decimal>(&v->payload_)) {
        const std::string text = d->plainText();
        std::int64_t out = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::optional<bool> CellValue::boolValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (auto b = std::get_if<bool>(&v->payload_)) return *b;
    return std::nullopt;
}

std::optional<CivilDateTime> CellValue::dateValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (auto d = std::get_if<CivilDateTime>(&v->payload_)) return *d;
    return std::nullopt;
}

std::optional<TimeOfDay> CellValue::timeValue() const {
    if (auto t = std::get_if<TimeOfDay>(&payload_)) return *t;
    return std::nullopt;
}

std::optional<Duration> CellValue::durationValue() const {
    if (auto d = std::get_if<Duration>(&payload_)) return *d;
    return std::nullopt;
}

std::optional<std::string> CellValue::errorCode() const {
    if (auto e = std::get_if<Error>(&payload_)) return e->code;
    return std::nullopt;
}

const FormulaExpr* CellValue::formulaExpr() const {
    if (auto f = std::get_if<Formula>(&payload_)) return f->expr.get();
    return nullptr;
}

const CellValue* CellValue::cachedValue() const {
    if (auto f = std::get_if<Formula>(&payload_)) return f->cached.get();
    return nullptr;
}

const std::vector<TextRun>* CellValue::runs() const {
    if (auto r = std::get_if<Rich>(&payload_)) return r->runs.get();
    return nullptr;
}

const std::string* CellValue::textPayload() const {
    if (auto t = std::get_if<Text>(&payload_)) return &t->value;
    return nullptr;
}

std::optional<CellValue> CellValue::resolvedValue() const {
    if (auto f = std::get_if<Formula>(&payload_)) {
        if (f->cached) return *f->cached;
        return std::nullopt;
    }
    return *this;
}

bool CellValue::Formula::operator==(const Formula& other) const {
    if (!(*expr == *other.expr) || bool(cached) != bool(other.cached)) return false;
    return !cached || *cached == *other.cached;
}

bool CellValue::operator==(const CellValue& other) const { return payload_ == other.payload_; }

std::size_t CellValue::hash() const noexcept {
    namespace h = hashing;
    std::size_t seed = payload_.index();
    switch (kind()) {
    case Kind::text: h::combine(seed, h::of(std::get<Text>(payload_).value)); break;
    case Kind::error: h::combine(seed, h::of(std::get<Error>(payload_).code)); break;
    case Kind::integer: h::combine(seed, h::of(std::get<std::int64_t>(payload_))); break;
    case Kind::number: h::combine(seed, std::get<Decimal>(payload_).hash()); break;
    case Kind::boolean: h::combine(seed, h::of(std::get<bool>(payload_))); break;
    case Kind::date: h::combine(seed, h::of(std::get<CivilDateTime>(payload_))); break;
    case Kind::time: h::combine(seed, h::of(std::get<TimeOfDay>(payload_))); break;
    case Kind::duration: {
        const auto a = std::get<Duration>(payload_).attoseconds;
        h::combine(seed, h::all(std::uint64_t(a), std::uint64_t((unsigned __int128)a >> 64)));
        break;
    }
    case Kind::formula: {
        const auto& f = std::get<Formula>(payload_);
        h::combine(seed, h::of(*f.expr));
        h::combine(seed, f.cached ? 1 : 0);
        if (f.cached) h::combine(seed, f.cached->hash());
        break;
    }
    case Kind::richText:
        for (const auto& run : *std::get<Rich>(payload_).runs) h::combine(seed, h::of(run));
        break;
    }
    return seed;
}

}  // namespace razad

std::size_t std::hash<razad::TextRun>::operator()(const razad::TextRun& r) const noexcept {
    return razad::hashing::all(r.text, r.font, r.hyperlink);
}
