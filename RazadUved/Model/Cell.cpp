/*
 * Carries out the writes, comparison and hashing of a cell whose style and annotations sit behind
 * one registry handle. A setter copies the current style or annotations, edits the copy, and puts
 * a new holder in place through setStyleRef or setRest, so cells sharing the old holder see no
 * change. Storing a value, by constructor or setter, also runs the default format rule for dates,
 * times and durations. Comparison and hashing go by content, not by which holder is used.
 */
#include "RazadUved/Model/Cell.h"

#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/NumberFormat.h"

namespace razad {
namespace {

StyleRef holderFor(const CellStyle& style) {
    // Null stands for the default style, and style() turns it back into the standard one. Without
    // this test, default cells would each take a holder.
    if (style == CellStyle::standard()) return nullptr;
    return StyleRef::make(style);
}

StyleRef makeDefaultHolder(std::string_view code) {
    CellStyle style;
    style.numberFormat = std::string(code);
    return StyleRef::permanent(style);
}

}  // namespace

const StyleRef Cell::noStyle;
const ExtrasRef Cell::noExtras;

void Cell::dropCounted(std::uint32_t held) noexcept {
    // The low bit of the word is a tag: 1 for a pair of style and annotations, 0 for a style
    // alone. It must be cleared before the word is used as a holder. Handle 0 and uncounted
    // handles have been filtered out by drop.
    const std::uintptr_t word = holder_registry::entry(held).raw();
    // The holder taken back from the word drops the count here.
    if (word & 1) PairRef::fromWord(word & ~std::uintptr_t(1));
    else StyleRef::fromWord(word);
}

void Cell::setStyleRef(StyleRef ref) {
    // One handle covers both parts, so a cell with annotations needs a new pair even when just the
    // style changes. The annotations are passed by value, which keeps them alive when the old pair
    // is released.
    if (extras()) setRest(std::move(ref), extras());
    else replaceHandle(ref ? adopt(std::move(ref), 0) : 0);
}

void Cell::setRest(StyleRef style, ExtrasRef extras) {
    // Without annotations the style's own handle is used, so a pair never holds null annotations.
    // The new handle is ready before replaceHandle drops the old one; if making it throws, the
    // cell keeps what it had.
    if (!extras) replaceHandle(style ? adopt(std::move(style), 0) : 0);
    else replaceHandle(adopt(PairRef::make(Pair{std::move(style), std::move(extras)}), 1));
}

const StyleRef& Cell::defaultFormatHolder(std::string_view code) {
    static const StyleRef date = makeDefaultHolder(NumberFormat::date);
    static const StyleRef dateTime = makeDefaultHolder(NumberFormat::dateTime);
    static const StyleRef time = makeDefaultHolder(NumberFormat::time);
    static const StyleRef elapsed = makeDefaultHolder(NumberFormat::elapsedTime);
    if (code == NumberFormat::date) return date;
    if (code == NumberFormat::dateTime) return dateTime;
    if (code == NumberFormat::time) return time;
    // Any code other than the three above ends here, so callers must pass one of the four default
    // codes.
    return elapsed;
}

Cell::Cell(OptionalCellValue value) : value_(std::move(value)) { applyDefaultTemporalFormat(); }

Cell::Cell(OptionalCellValue value, const CellStyle& style, std::optional<Hyperlink> hyperlink,
           std::optional<CellNote> note, std::optional<CellControl> control, std::optional<PhoneticText> phonetic,
           std::optional<CommentThread> thread)
    : value_(std::move(value)) {
    CellExtras extras{std::move(hyperlink), std::move(note), std::move(control), std::move(phonetic),
                      std::move(thread)};
    setRest(holderFor(style), extras.isEmpty() ? nullptr : ExtrasRef::make(std::move(extras)));
    // Runs after the style is in place, so a temporal format given by the caller is kept.
    applyDefaultTemporalFormat();
    // Reads the link back from the holder because the local extras may have been moved from. A
    // value given by the caller wins over the link's target.
    if (const ExtrasRef& held = this->extras(); held && held->hyperlink && !value_)
        value_ = CellValue::text(held->hyperlink->target);
}

void Cell::setValue(OptionalCellValue value) {
    // The handle lives in the spare bytes of this same member and is read by the next call, so the
    // assignment has to leave those bytes alone.
    value_ = std::move(value);
    applyDefaultTemporalFormat();
}

// The value must be present, which applyDefaultTemporalFormat has checked.
void Cell::applyTemporalFormat() {
    std::string_view code;
    switch (value_->kind()) {
    case CellValue::Kind::date:
        // A date at 00:00 gets the date format, one at 14:30 the format with date and time.
        code = value_->dateValue()->isMidnight() ? NumberFormat::date : NumberFormat::dateTime;
        break;
    case CellValue::Kind::time: code = NumberFormat::time; break;
    case CellValue::Kind::duration: code = NumberFormat::elapsedTime; break;
    default: return;
    }
    const StyleRef& held = styleRef();
    if (!held) {
        // Uses the permanent shared holder, so a plain cell needs no new style for its date.
        setStyleRef(defaultFormatHolder(code));
        return;
    }
    // A temporal format already set is kept, even if it differs from the code chosen above.
    if (NumberFormat::isTemporalCode(held->style.numberFormat)) return;
    // The held style is const and shared, so a copy is edited; fonts, fills and the rest are
    // carried over. The reference held must not be used after setStyleRef, which may release its
    // holder.
    CellStyle style = held->style;
    style.numberFormat = std::string(code);
    setStyleRef(holderFor(style));
}

// Does not run the default format rule again: giving a cell with a date the standard style leaves
// it without a date format.
void Cell::setStyle(const CellStyle& style) { setStyleRef(holderFor(style)); }

template <typename F>
void Cell::editStyle(F&& edit) {
    // A full copy, so the edit can touch one part and keep the others. If the result equals the
    // standard style, holderFor drops the holder altogether.
    CellStyle style = this->style();
    edit(style);
    setStyleRef(holderFor(style));
}

void Cell::setFont(Font font) { editStyle([&](CellStyle& s) { s.font = std::move(font); }); }
void Cell::setFill(Fill fill) { editStyle([&](CellStyle& s) { s.fill = std::move(fill); }); }
void Cell::setBorder(Border border) { editStyle([&](CellStyle& s) { s.border = std::move(border); }); }
void Cell::setAlignment(Alignment alignment) { editStyle([&](CellStyle& s) { s.alignment = alignment; }); }
void Cell::setProtection(Protection protection) { editStyle([&](CellStyle& s) { s.protection = protection; }); }
void Cell::setNumberFormat(std::string code) { editStyle([&](CellStyle& s) { s.numberFormat = std::move(code); }); }

template <typename F>
void Cell::editExtras(F&& edit) {
    CellExtras extras = this->extras() ? *this->extras() : CellExtras{};
    edit(extras);
    // Clearing the last annotation passes null, which returns the cell to a plain style handle or
    // to none.
    setRest(styleRef(), extras.isEmpty() ? nullptr : ExtrasRef::make(std::move(extras)));
}

void Cell::setHyperlink(std::optional<Hyperlink> hyperlink) {
    // Presence and target are taken first because the edit below moves the link away.
    const bool present = hyperlink.has_value();
    std::string target = present ? hyperlink->target : std::string();
    editExtras([&](CellExtras& e) { e.hyperlink = std::move(hyperlink); });
    // An existing value is left alone, and removing a link does not remove the text it once set.
    if (present && !value_) setValue(CellValue::text(std::move(target)));
}

void Cell::setNote(std::optional<CellNote> note) { editExtras([&](CellExtras& e) { e.note = std::move(note); }); }
void Cell::setControl(std::optional<CellControl> control) { editExtras([&](CellExtras& e) { e.control = control; }); }
void Cell::setPhonetic(std::optional<PhoneticText> phonetic) {
    editExtras([&](CellExtras& e) { e.phonetic = std::move(phonetic); });
}
void Cell::setThread(std::optional<CommentThread> thread) {
    editExtras([&](CellExtras& e) { e.thread = std::move(thread); });
}

bool Cell::isDateLike() const {
    if (value_) {
        if (value_->isTemporal()) return true;
        // Text and other values that are not numeric are never date-like, whatever their format. A
        // number such as 45000, or an empty cell, is judged by its number format.
        if (!value_->isNumeric()) return false;
    }
    return NumberFormat::isTemporalCode(style().numberFormat);
}

bool Cell::operator==(const Cell& other) const {
    if (value_ != other.value_) return false;
    // Stands in for a missing holder, so no annotations compare as five absent ones.
    const CellExtras none;
    const CellExtras& a = extras() ? *extras() : none;
    const CellExtras& b = other.extras() ? *other.extras() : none;
    if (!(a == b)) return false;
    // The shared case avoids comparing whole styles. Different holders can still have equal
    // content, so a mismatch here decides nothing.
    if (styleRef() == other.styleRef()) return true;  // one shared holder
    return style() == other.style();
}

std::size_t Cell::hash() const noexcept {
    namespace h = hashing;
    // Fed as an optional feeds it: a presence marker, then the value.
    std::size_t seed = value_ ? 1 : 0;
    if (value_) h::combine(seed, h::of(*value_));
    // Hashes the style's content, not its holder, to agree with equality: equal styles in two
    // holders must give the same hash.
    h::combine(seed, h::of(style()));
    const CellExtras none;
    const CellExtras& e = extras() ? *extras() : none;
    h::combine(seed, h::all(e.hyperlink, e.note, e.control, e.phonetic, e.thread));
    return seed;
}

}  // namespace razad
