/*
 * Stores one cell value as a kind, a 64-bit word, a 16-bit half and flags, and moves what does not
 * fit into a shared, reference-counted box. The factories choose between word and box; the payload
 * readers undo that choice, so the accessors, equality and hash need not know where a value lives.
 * Boxes are immutable and shared between holders, and release picks the type to destroy from the
 * kind and the flags. These two must therefore agree with the box from creation to destruction.
 */
#include "RazadUved/Model/CellValue.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <new>
#include <utility>

namespace razad {
namespace {

constexpr __int128 kAttosPerSecond = 1'000'000'000'000'000'000;

std::string twoDigits(std::int64_t value) {
    std::string out = std::to_string(value);
    if (out.size() < 2) out.insert(out.begin(), '0');
    return out;
}

// Days are rounded down, so the clock part is not negative: -1 second gives -1 days and 86399
// seconds, "-1 days, 23:59:59". For 90061.5 seconds, 1 day leaves 3661.5, which is 1 hour, 1
// minute and 1.5 seconds: "1 day, 1:01:01.500000". Hours are not padded.
std::string durationText(const Duration& duration) {
    const double t = duration.totalSeconds();
    const double days = std::floor(t / 86400);
    double r = t - days * 86400;
    if (r < 0) r = 0;  // guards rounding at the edge of a day
    // A tiny negative total can round up to a full 86400 here; stepping just below it keeps the
    // hours at 23 or less.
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
        // Pads to two digits before the point: "1.500000" has eight characters and becomes
        // "01.500000".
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
    std::string out;
    appendNumberDisplayText(out, decimal.toDouble());
    return out;
}

}  // namespace

// Division truncates toward zero, so whole and extra parts have the same sign and add up again:
// -1.5 seconds is -1 and -500'000'000'000'000'000.
std::int64_t Duration::wholeSeconds() const { return std::int64_t(attoseconds / kAttosPerSecond); }
std::int64_t Duration::extraAttoseconds() const { return std::int64_t(attoseconds % kAttosPerSecond); }
double Duration::totalSeconds() const { return double(wholeSeconds()) + double(extraAttoseconds()) / 1e18; }

// The shared, immutable payload of a value that does not fit its word.
// Four bytes of count: each holder is a value of sixteen bytes, so no box
// can have more holders than memory has room for.
struct CellValue::Box {
    mutable std::atomic<std::uint32_t> refs{1};
};

// A text's box: its count, then its characters in the same block; the value
// keeps the length in its half word, and a text too long for that has its
// length (eight bytes) at the head of the characters. A text held as a std::string in a
// box took two blocks once longer than the string's own buffer, about 80
// bytes beyond its characters, and a large file holds hundreds of thousands
// of distinct texts: the four bytes of a box are the least the heap's
// smallest block leaves room beside a name or a code.
struct CellValue::TextBox : Box {
    // The characters start right behind the count, or behind the count and the eight length bytes
    // when the length is held in the box. textChars tells the two apart.
    const char* chars() const { return reinterpret_cast<const char*>(this) + sizeof(TextBox); }

    static TextBox* make(std::string_view text, bool lengthHeld) {
        const std::uint64_t length = text.size();
        const std::size_t head = lengthHeld ? sizeof length : 0;
        // One raw block for header, optional length and characters, with no terminating zero;
        // readers must go by the length. "Total" takes the header plus 5 bytes.
        void* block = ::operator new(sizeof(TextBox) + head + text.size());
        auto* box = new (block) TextBox;
        char* chars = static_cast<char*>(block) + sizeof(TextBox);
        // Copied bytewise because the length sits right behind a four-byte count and need not be
        // aligned for eight bytes; textChars reads it back the same way.
        if (lengthHeld) std::memcpy(chars, &length, sizeof length);
        if (!text.empty()) std::memcpy(chars + head, text.data(), text.size());
        return box;
    }
    static void destroy(const TextBox* box) noexcept {
        // Mirrors make: the box was placed into a raw block, so it is destroyed by hand and the
        // block handed back. A plain delete would not match that allocation.
        box->~TextBox();
        ::operator delete(const_cast<TextBox*>(box));
    }
};

template <typename T>
struct CellValue::BoxOf : Box {
    explicit BoxOf(T payload) : value(std::move(payload)) {}
    const T value;
};

// A temporal payload with the serial it was read from.
template <typename T>
struct SerialKept {
    T value;
    double serial;
};

// The expression and, if there is one, the last computed result. The result is a CellValue itself
// and may hold a box of its own, which goes when this payload is destroyed.
struct CellValue::FormulaPayload {
    FormulaExpr expr;
    std::optional<CellValue> cached;
    bool operator==(const FormulaPayload&) const = default;
};

namespace {

// Times and dates go into the word when every field lies in the range its
// bits hold; valid fields always do, so only odd values (which the model
// allows: 2023-02-30, a 25th hour) are boxed.
constexpr int kMinuteShift = 5, kSecondShift = 11, kNanoShift = 17, kMonthShift = 47, kDayShift = 51;

// The cast turns a negative value into a huge one, so this one comparison checks both ends of the
// range.
bool fits(std::int64_t value, int bits) { return std::uint64_t(value) < (std::uint64_t(1) << bits); }

// Tests bit widths, not the calendar or the clock: hour 31 still goes into the word, hour 32 does
// not. 13:45:30 packs to 13 + 45 * 32 + 30 * 2048 = 62893. The nanoseconds take bits 17 to 46, so
// the month can start at bit 47.
std::optional<std::uint64_t> packTime(const TimeOfDay& t) {
    if (!fits(t.hour, 5) || !fits(t.minute, 6) || !fits(t.second, 6) || !fits(t.nanosecond, 30)) return std::nullopt;
    return std::uint64_t(t.hour) | std::uint64_t(t.minute) << kMinuteShift | std::uint64_t(t.second) << kSecondShift |
           std::uint64_t(t.nanosecond) << kNanoShift;
}

// The masks matter for dates, whose word carries month and day above the time bits.
TimeOfDay unpackTime(std::uint64_t word) {
    return {std::int64_t(word & 31), std::int64_t(word >> kMinuteShift & 63), std::int64_t(word >> kSecondShift & 63),
            std::int64_t(word >> kNanoShift & ((1 << 30) - 1))};
}

}  // namespace

// T decides the box type and must be the one that unbox and release name for this kind; nothing
// checks it at run time. A new boxed payload type needs its own case in release.
template <typename T>
CellValue CellValue::boxing(Kind kind, T payload) {
    CellValue value(kind);
    // Stored as a Box pointer, because retain, release and unbox turn the word back into exactly
    // that type.
    value.word_ = reinterpret_cast<std::uintptr_t>(static_cast<Box*>(new BoxOf<T>(std::move(payload))));
    value.setFlag(boxedFlag, true);
    return value;
}

template <typename T>
const T& CellValue::unbox() const {
    return static_cast<const BoxOf<T>*>(reinterpret_cast<const Box*>(std::uintptr_t(word_)))->value;
}

// Like release, takes the word for a pointer without a test, so the value must be boxed. Relaxed
// order is enough, since the caller already holds a reference that keeps the box alive.
void CellValue::retain() const noexcept {
    reinterpret_cast<const Box*>(std::uintptr_t(word_))->refs.fetch_add(1, std::memory_order_relaxed);
}

void CellValue::release() noexcept {
    const Box* box = reinterpret_cast<const Box*>(std::uintptr_t(word_));
    // The sole holder need not pay for an atomic decrement: nobody else can
    // take a reference to a box that only this value reaches.
    if (box->refs.load(std::memory_order_acquire) != 1 && box->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Box has no virtual destructor, so each case must name the exact type that was created. For
    // dates, times and durations the nan flag says that the box also holds a serial.
    switch (kind()) {
    case Kind::text: TextBox::destroy(static_cast<const TextBox*>(box)); break;
    case Kind::error: delete static_cast<const BoxOf<std::string>*>(box); break;
    case Kind::number: delete static_cast<const BoxOf<Decimal>*>(box); break;
    case Kind::date:
        if (nan()) delete static_cast<const BoxOf<SerialKept<CivilDateTime>>*>(box);
        else delete static_cast<const BoxOf<CivilDateTime>*>(box);
        break;
    case Kind::time:
        if (nan()) delete static_cast<const BoxOf<SerialKept<TimeOfDay>>*>(box);
        else delete static_cast<const BoxOf<TimeOfDay>*>(box);
        break;
    case Kind::duration:
        if (nan()) delete static_cast<const BoxOf<SerialKept<Duration>>*>(box);
        else delete static_cast<const BoxOf<Duration>*>(box);
        break;
    case Kind::formula: delete static_cast<const BoxOf<FormulaPayload>*>(box); break;
    case Kind::richText: delete static_cast<const BoxOf<std::vector<TextRun>>*>(box); break;
    case Kind::integer:
    case Kind::boolean: break;  // never boxed
    }
}

CellValue CellValue::text(std::string_view value) {
    // Checked before anything is allocated.
    if (value.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a cell's text is limited to 4 GiB");
    CellValue made(Kind::text);
    const bool longText = value.size() >= lengthInBox;
    made.word_ = reinterpret_cast<std::uintptr_t>(static_cast<Box*>(TextBox::make(value, longText)));
    made.setFlag(boxedFlag, true);
    // The half word holds the length itself, or lengthInBox as a marker that the length is in the
    // block. A text of exactly that length must therefore take the long form too, or it would be
    // mistaken for the marker.
    made.high_ = std::int16_t(longText ? lengthInBox : std::uint16_t(value.size()));
    return made;
}

// The view points into the shared box and lasts as long as some value holds that box.
std::string_view CellValue::textChars() const {
    const auto* box = static_cast<const TextBox*>(reinterpret_cast<const Box*>(std::uintptr_t(word_)));
    if (const auto length = std::uint16_t(high_); length != lengthInBox) return {box->chars(), length};
    std::uint64_t length = 0;
    std::memcpy(&length, box->chars(), sizeof length);
    return {box->chars() + sizeof length, std::size_t(length)};
}
CellValue CellValue::error(std::string code) { return boxing(Kind::error, std::move(code)); }

CellValue CellValue::integer(std::int64_t value) {
    CellValue v(Kind::integer);
    v.word_ = std::uint64_t(value);
    return v;
}

CellValue CellValue::boolean(bool value) {
    CellValue v(Kind::boolean);
    v.word_ = value ? 1 : 0;
    return v;
}

CellValue CellValue::number(Decimal value) {
    // Every exponent fits the high half; only coefficients of 20 digits and
    // more need the box.
    if (value.high_ != 0) return boxing(Kind::number, value);
    CellValue v(Kind::number);
    // For a number this flag means not-a-number; for a temporal kind it marks a kept serial. Code
    // that reads it must know the kind.
    v.setFlag(nanFlag, value.nan_);
    v.word_ = value.low_;
    v.high_ = value.exponent_;
    v.setFlag(negativeFlag, value.negative_);
    return v;
}

Decimal CellValue::decimalPayload() const {
    if (boxed()) return unbox<Decimal>();
    Decimal d;
    d.nan_ = nan();
    d.low_ = word_;
    d.exponent_ = high_;
    d.negative_ = negative();
    return d;
}

CellValue CellValue::date(CivilDateTime value) {
    const auto time = packTime(value.time);
    const CivilDate& d = value.date;
    // The year has the half word to itself, so it must fit 16 signed bits; month and day share the
    // word with the time. If one field is out of range, the whole date is boxed.
    if (!time || d.year < INT16_MIN || d.year > INT16_MAX || !fits(d.month, 4) || !fits(d.day, 5))
        return boxing(Kind::date, value);
    CellValue v(Kind::date);
    v.high_ = std::int16_t(d.year);
    v.word_ = *time | std::uint64_t(d.month) << kMonthShift | std::uint64_t(d.day) << kDayShift;
    return v;
}

CivilDateTime CellValue::datePayload() const {
    if (boxed()) return nan() ? unbox<SerialKept<CivilDateTime>>().value : unbox<CivilDateTime>();
    return {CivilDate{high_, std::int64_t(word_ >> kMonthShift & 15), std::int64_t(word_ >> kDayShift & 31)},
            unpackTime(word_)};
}

CellValue CellValue::date(CivilDate value) { return date(CivilDateTime{value, TimeOfDay{}}); }

CellValue CellValue::time(TimeOfDay value) {
    const auto packed = packTime(value);
    if (!packed) return boxing(Kind::time, value);
    CellValue v(Kind::time);
    v.word_ = *packed;
    return v;
}

TimeOfDay CellValue::timePayload() const {
    if (boxed()) return nan() ? unbox<SerialKept<TimeOfDay>>().value : unbox<TimeOfDay>();
    return unpackTime(word_);
}

CellValue CellValue::duration(Duration value) {
    // The word holds signed attoseconds, which reach about 9.2 seconds either way; longer
    // durations are boxed.
    if (value.attoseconds < INT64_MIN || value.attoseconds > INT64_MAX) return boxing(Kind::duration, value);
    CellValue v(Kind::duration);
    v.word_ = std::uint64_t(std::int64_t(value.attoseconds));
    return v;
}

Duration CellValue::durationPayload() const {
    if (boxed()) return nan() ? unbox<SerialKept<Duration>>().value : unbox<Duration>();
    // Goes through the signed type first, so that a negative count keeps its sign when widened to
    // 128 bits.
    return Duration{__int128(std::int64_t(word_))};
}

std::optional<double> CellValue::keptSerial() const {
    if (!isTemporal() || !boxed() || !nan()) return std::nullopt;
    switch (kind()) {
    case Kind::date: return unbox<SerialKept<CivilDateTime>>().serial;
    case Kind::time: return unbox<SerialKept<TimeOfDay>>().serial;
    default: return unbox<SerialKept<Duration>>().serial;
    }
}

// Makes a new box with the same payload and the serial beside it. An earlier serial is replaced,
// because the payload readers return the bare value. Kinds other than date, time and duration come
// back unchanged.
CellValue CellValue::keepingSerial(double serial) const {
    CellValue kept(Kind::integer);
    switch (kind()) {
    case Kind::date: kept = boxing(Kind::date, SerialKept<CivilDateTime>{datePayload(), serial}); break;
    case Kind::time: kept = boxing(Kind::time, SerialKept<TimeOfDay>{timePayload(), serial}); break;
    case Kind::duration: kept = boxing(Kind::duration, SerialKept<Duration>{durationPayload(), serial}); break;
    default: return *this;
    }
    // Must follow the boxing at once: until it is set, unbox and release would take this box for
    // one without a serial.
    kept.setFlag(nanFlag, true);
    return kept;
}

CellValue CellValue::formula(FormulaExpr expr, std::optional<CellValue> cached) {
    return boxing(Kind::formula, FormulaPayload{std::move(expr), std::move(cached)});
}

CellValue CellValue::richText(std::vector<TextRun> runs) { return boxing(Kind::richText, std::move(runs)); }

CellValue CellValue::fromDouble(double value) {
    // Infinities and NaN become the error value #NUM!, so they do not reach Decimal through this
    // path.
    if (!std::isfinite(value)) return error("#NUM!");
    return number(Decimal::fromDouble(value));
}

CellValue CellValue::formula(std::string_view text, SheetFormat dialect, std::optional<CellValue> cached) {
    return formula(parseFormula(text, dialect), std::move(cached));
}

// A lone "=" is text; a longer text starting with it is parsed as an xlsx formula. Error codes
// must match exactly, capitals included. Everything else stays text, so typing 12 gives a text and
// not a number.
CellValue CellValue::fromInput(std::string_view typed) {
    if (typed.size() >= 2 && typed.front() == '=') return formula(parseFormula(typed, SheetFormat::xlsx));
    const std::string text(typed);
    if (knownErrorCodes().count(text)) return error(text);
    // Qualified because the local string named text hides the factory function.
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
    case Kind::text: return std::string(textChars());
    case Kind::error: return unbox<std::string>();
    case Kind::integer: return std::to_string(std::int64_t(word_));
    case Kind::number: return numberText(decimalPayload());
    case Kind::boolean: return word_ ? "True" : "False";
    case Kind::date: return datePayload().description();
    case Kind::time: return timePayload().description();
    case Kind::duration: return durationText(durationPayload());
    // Shows the expression, not the cached result.
    case Kind::formula: return "=" + formulaText(unbox<FormulaPayload>().expr, SheetFormat::xlsx);
    // plainText has a value for this kind, so the dereference holds.
    case Kind::richText: return *plainText();
    }
    return {};
}

std::optional<std::string> CellValue::plainText() const {
    if (kind() == Kind::text) return std::string(textChars());
    if (kind() == Kind::richText) {
        std::string out;
        for (const auto& run : unbox<std::vector<TextRun>>()) out += run.text;
        return out;
    }
    return std::nullopt;
}

// Lets a formula stand for its cached result: null when there is none, otherwise a pointer into
// the shared box. It looks one level deep, so a cached value that is itself a formula yields
// nothing in the typed readers below.
const CellValue* CellValue::lookThrough() const {
    if (kind() == Kind::formula) {
        const auto& cached = unbox<FormulaPayload>().cached;
        return cached ? &*cached : nullptr;
    }
    return this;
}

std::optional<Decimal> CellValue::decimalValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (v->kind() == Kind::number) return v->decimalPayload();
    if (v->kind() == Kind::integer) return Decimal::fromInteger(std::int64_t(v->word_));
    return std::nullopt;
}

std::optional<double> CellValue::doubleValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (v->kind() == Kind::number) return v->decimalPayload().toDouble();
    // Integers beyond 2^53 in size may be rounded here; integerValue returns them exactly.
    if (v->kind() == Kind::integer) return double(std::int64_t(v->word_));
    return std::nullopt;
}

// A number counts as an integer when its plain text parses completely as one within 64 bits. Text
// such as "2.5" stops at the point and gives nullopt, as does a value out of range; nothing is
// rounded.
std::optional<std::int64_t> CellValue::integerValue() const {
    const CellValue* v = lookThrough();
    if (!v) return std::nullopt;
    if (v->kind() == Kind::integer) return std::int64_t(v->word_);
    if (v->kind() == Kind::number) {
        char text[Decimal::maxPlainTextSize];
        const char* end = v->decimalPayload().writePlainText(text);
        std::int64_t out = 0;
        auto [stop, ec] = std::from_chars(text, end, out);
        if (ec != std::errc() || stop != end) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::optional<bool> CellValue::boolValue() const {
    const CellValue* v = lookThrough();
    if (!v || v->kind() != Kind::boolean) return std::nullopt;
    return v->word_ != 0;
}

std::optional<CivilDateTime> CellValue::dateValue() const {
    const CellValue* v = lookThrough();
    if (!v || v->kind() != Kind::date) return std::nullopt;
    return v->datePayload();
}

// Does not look through formulas, and neither do durationValue and errorCode, unlike the readers
// above. For a formula, call resolvedValue first.
std::optional<TimeOfDay> CellValue::timeValue() const {
    if (kind() != Kind::time) return std::nullopt;
    return timePayload();
}

std::optional<Duration> CellValue::durationValue() const {
    if (kind() != Kind::duration) return std::nullopt;
    return durationPayload();
}

std::optional<std::string> CellValue::errorCode() const {
    if (kind() != Kind::error) return std::nullopt;
    return unbox<std::string>();
}

// The pointer leads into the shared box, as it does in cachedValue and runs, so it must not
// outlive the last value holding that box.
const FormulaExpr* CellValue::formulaExpr() const {
    return kind() == Kind::formula ? &unbox<FormulaPayload>().expr : nullptr;
}

const CellValue* CellValue::cachedValue() const { return kind() == Kind::formula ? lookThrough() : nullptr; }

const std::vector<TextRun>* CellValue::runs() const {
    return kind() == Kind::richText ? &unbox<std::vector<TextRun>>() : nullptr;
}

std::optional<std::string_view> CellValue::textPayload() const {
    if (kind() != Kind::text) return std::nullopt;
    return textChars();
}

// A formula without a cached result gives nullopt; every other kind gives a copy of itself.
std::optional<CellValue> CellValue::resolvedValue() const {
    if (kind() == Kind::formula) return unbox<FormulaPayload>().cached;
    return *this;
}

bool CellValue::operator==(const CellValue& other) const {
    // Kinds are not converted into each other: the integer 1 and the number 1 differ.
    if (kind_ != other.kind_) return false;
    if (boxed() && other.boxed() && word_ == other.word_) return true;  // one shared payload
    switch (kind()) {
    case Kind::text: return textChars() == other.textChars();
    case Kind::error: return unbox<std::string>() == other.unbox<std::string>();
    case Kind::integer:
    case Kind::boolean: return word_ == other.word_;
    case Kind::number: return decimalPayload() == other.decimalPayload();
    // Compares the bare payloads, so the serial kept beside a date, time or duration is not looked
    // at in these cases.
    case Kind::date: return datePayload() == other.datePayload();
    case Kind::time: return timePayload() == other.timePayload();
    case Kind::duration: return durationPayload() == other.durationPayload();
    case Kind::formula: return unbox<FormulaPayload>() == other.unbox<FormulaPayload>();
    case Kind::richText: return unbox<std::vector<TextRun>>() == other.unbox<std::vector<TextRun>>();
    }
    return false;
}

// Hashes what equality compares and through the same payload readers, so equal payloads mix in
// alike whether boxed or not. A field added to one of the two functions must be added to the
// other.
std::size_t CellValue::hash() const noexcept {
    namespace h = hashing;
    std::size_t seed = kind_;
    switch (kind()) {
    case Kind::text: h::combine(seed, h::of(textChars())); break;
    case Kind::error: h::combine(seed, h::of(unbox<std::string>())); break;
    case Kind::integer: h::combine(seed, h::of(std::int64_t(word_))); break;
    case Kind::number: h::combine(seed, decimalPayload().hash()); break;
    case Kind::boolean: h::combine(seed, h::of(word_ != 0)); break;
    case Kind::date: h::combine(seed, h::of(datePayload())); break;
    case Kind::time: h::combine(seed, h::of(timePayload())); break;
    case Kind::duration: {
        const auto a = durationPayload().attoseconds;
        // The 128-bit count goes in as its low and high 64 bits.
        h::combine(seed, h::all(std::uint64_t(a), std::uint64_t((unsigned __int128)a >> 64)));
        break;
    }
    case Kind::formula: {
        const auto& f = unbox<FormulaPayload>();
        h::combine(seed, h::of(f.expr));
        // Marks whether there is a cached result before mixing in its hash, which may recurse.
        h::combine(seed, f.cached ? 1 : 0);
        if (f.cached) h::combine(seed, f.cached->hash());
        break;
    }
    case Kind::richText:
        for (const auto& run : unbox<std::vector<TextRun>>()) h::combine(seed, h::of(run));
        break;
    }
    return seed;
}

}  // namespace razad

std::size_t std::hash<razad::TextRun>::operator()(const razad::TextRun& r) const noexcept {
    // Font and hyperlink count too, so runs with the same text can hash apart.
    return razad::hashing::all(r.text, r.font, r.hyperlink);
}
