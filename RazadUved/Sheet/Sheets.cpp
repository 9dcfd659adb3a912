// The workbook's sheet list: entering sheets get valid, unique titles, and a
// renamed sheet takes every reference to its former title along.
#include "RazadUved/Sheet/Sheets.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/Sheet/Precondition.h"
#include "RazadUved/Sheet/SheetReferences.h"

namespace razad {

// Starts from an empty list and enters the sheets through the same path as later insertions, so
// the title rule also holds among them: two sheets both titled Data become Data and Data1.
Sheets::Sheets(std::vector<Sheet> sheets) { replaceSubrange(0, 0, std::move(sheets)); }

Sheets Sheets::repeated(const Sheet& sheet, std::int64_t count) {
    precondition::require(count >= 0, "a sheet cannot be repeated a negative number of times");
    Sheets out;
    for (std::int64_t i = 0; i < count; ++i) out.append(sheet);
    return out;
}

const Sheet& Sheets::operator[](std::int64_t position) const {
    requirePosition(position);
    return *storage_[std::size_t(position)];
}

std::vector<std::string> Sheets::names() const {
    std::vector<std::string> out;
    out.reserve(storage_.size());
    for (const Sheet& sheet : *this) out.push_back(sheet.name);
    return out;
}

// The former name is copied out before the slot is overwritten, because renamed() compares it with
// the name now in the slot and needs it to find the references to rewrite.
void Sheets::set(std::int64_t position, Sheet sheet) {
    requirePosition(position);
    const std::string former = storage_[std::size_t(position)]->name;
    storage_[std::size_t(position)] = CopyOnWrite<Sheet>(std::move(sheet));
    renamed(position, former);
}

void Sheets::replaceSubrange(std::int64_t lower, std::int64_t upper, std::vector<Sheet> sheets) {
    requireSpan(lower, upper);
    std::vector<std::string> taken;
    // Titles inside the replaced span are not counted as taken, so a sheet may enter under the
    // title of the one it replaces: putting a new Data over the only Data keeps Data.
    for (std::int64_t i = 0; i < size(); ++i)
        if (i < lower || i >= upper) taken.push_back(storage_[std::size_t(i)]->name);
    std::vector<CopyOnWrite<Sheet>> entering;
    entering.reserve(sheets.size());
    for (Sheet& sheet : sheets) {
        // validateTitle returns a message when it refuses the title and none when it accepts it,
        // so this branch runs for refused titles. The fallback still goes through uniqueName,
        // giving Sheet1 if Sheet is taken.
        if (Sheet::validateTitle(sheet.name)) sheet.name = "Sheet";
        sheet.name = uniqueName(sheet.name, taken);
        taken.push_back(sheet.name);
        entering.emplace_back(std::move(sheet));
    }
    // The list is first touched here, after every title has been settled. The erase invalidates
    // `first`, so the insertion point is computed again from begin().
    const auto first = storage_.begin() + lower;
    storage_.erase(first, storage_.begin() + upper);
    storage_.insert(storage_.begin() + lower, std::make_move_iterator(entering.begin()),
                    std::make_move_iterator(entering.end()));
}

void Sheets::append(Sheet sheet) { replaceSubrange(size(), size(), {std::move(sheet)}); }

void Sheets::append(std::vector<Sheet> sheets) { replaceSubrange(size(), size(), std::move(sheets)); }

void Sheets::insert(Sheet sheet, std::int64_t position) { replaceSubrange(position, position, {std::move(sheet)}); }

void Sheets::insert(std::vector<Sheet> sheets, std::int64_t position) {
    replaceSubrange(position, position, std::move(sheets));
}

Sheet Sheets::remove(std::int64_t position) { return *takeOut(position); }

void Sheets::removeSubrange(std::int64_t lower, std::int64_t upper) {
    requireSpan(lower, upper);
    storage_.erase(storage_.begin() + lower, storage_.begin() + upper);
}

const Sheet* Sheets::named(std::string_view name) const {
    const auto at = index(name);
    return at ? &*storage_[std::size_t(*at)] : nullptr;
}

// Letter case counts here, unlike in uniqueName: looking up "data" does not find a sheet named
// "Data", yet a sheet entering as "data" beside it becomes "data1".
std::optional<std::int64_t> Sheets::index(std::string_view name) const {
    for (std::size_t i = 0; i < storage_.size(); ++i)
        if (formula::canonicallyEqual(storage_[i]->name, name)) return std::int64_t(i);
    return std::nullopt;
}

void Sheets::setNamed(std::string_view name, std::optional<Sheet> sheet) {
    const auto at = index(name);
    if (at) {
        if (sheet) set(*at, std::move(*sheet));
        else remove(*at);
        return;
    }
    if (!sheet) return;
    // The name is set before the append so that the title rule judges it. The sheet may therefore
    // end up under another title: "a/b" is refused and enters as "Sheet".
    sheet->name = std::string(name);
    append(std::move(*sheet));
}

bool Sheets::operator==(const Sheets& other) const {
    if (storage_.size() != other.storage_.size()) return false;
    for (std::size_t i = 0; i < storage_.size(); ++i)
        if (!storage_[i].sharesValueWith(other.storage_[i]) && !(*storage_[i] == *other.storage_[i])) return false;
    return true;
}

// Runs before the position is converted to an unsigned index, where -1 would turn into a huge
// number.
void Sheets::requirePosition(std::int64_t position) const {
    if (position < 0 || position >= size())
        precondition::fail("sheet position " + std::to_string(position) + " lies outside the " +
                           std::to_string(size()) + " sheets");
}

void Sheets::requireSpan(std::int64_t lower, std::int64_t upper) const {
    if (lower < 0 || lower > upper || upper > size())
        precondition::fail("the sheet positions " + std::to_string(lower) + " to " + std::to_string(upper) +
                           " do not lie within the " + std::to_string(size()) + " sheets");
}

Sheet& Sheets::writable(std::int64_t position) {
    requirePosition(position);
    return storage_[std::size_t(position)].write();
}

CopyOnWrite<Sheet> Sheets::takeOut(std::int64_t position) {
    requirePosition(position);
    CopyOnWrite<Sheet> taken = std::move(storage_[std::size_t(position)]);
    storage_.erase(storage_.begin() + position);
    return taken;
}

// Checks neither position nor title. The caller passes the position it gave to takeOut, with the
// list unchanged in between, and calls renamed() afterwards if the name may differ.
void Sheets::putBack(std::int64_t position, CopyOnWrite<Sheet> sheet) {
    storage_.insert(storage_.begin() + position, std::move(sheet));
}

// Expects the new name to be in the slot already.
void Sheets::renamed(std::int64_t position, const std::string& former) {
    const std::string wanted = storage_[std::size_t(position)]->name;
    if (wanted == former) return;
    if (Sheet::validateTitle(wanted)) {
        storage_[std::size_t(position)].write().name = former;
        return;
    }
    // The sheet's own title is left out, so changing only its letter case, Data to DATA, does not
    // collide with itself.
    std::vector<std::string> others;
    for (std::int64_t i = 0; i < size(); ++i)
        if (i != position) others.push_back(storage_[std::size_t(i)]->name);
    // References must follow this name, not the wanted one: renaming Old to Data beside another
    // Data gives Data1, and formulas naming Old must not end up on the other sheet.
    const std::string final = uniqueName(wanted, others);
    if (final != wanted) storage_[std::size_t(position)].write().name = final;
    if (formula::canonicallyEqual(final, former)) return;

    // Each sheet is edited on a copy, which shares its cells; only sheets
    // that name the former title are stored back.
    const ReferenceEdit edit = ReferenceEdit::rename(former, final);
    for (CopyOnWrite<Sheet>& held : storage_) {
        Sheet sheet = *held;
        if (edit.applyTo(sheet, true)) held = CopyOnWrite<Sheet>(std::move(sheet));
    }
}

}  // namespace razad
