#pragma once

#include "RazadUved/Sheet/CopyOnWrite.h"
#include "RazadUved/Sheet/Sheet.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace razad {

// A workbook's sheets in tab order, positions 0 to size() - 1, keeping two
// rules whichever way a sheet gets in or changes:
//  - a sheet that enters gets a valid title ("Sheet" when its own is not
//    one, see Sheet::validateTitle) made unique ignoring case (uniqueName);
//    no sheet already in the list changes its name, no formula changes;
//  - a sheet in the list whose name changes (set, modify, the named forms)
//    is renamed: a title that is not valid is refused and the former name
//    comes back; otherwise the title is made unique against the others and,
//    when it differs from the former name, every formula and every record of
//    every sheet that names the former title names the new one.
// Removing sheets renames nothing and rewrites nothing.
//
// A plain value: copies share each sheet until one side changes it, so a
// copy costs one reference count per sheet. Reading is safe from several
// threads; changing is for the one holder. Sheet names are looked up
// exactly (canonically equivalent text, letter case included). A position
// outside the list, or bounds out of order, is refused with SheetError
// (invalidWorkbook) before anything changes.
class Sheets {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Sheet;
        using difference_type = std::ptrdiff_t;
        using pointer = const Sheet*;
        using reference = const Sheet&;

        const_iterator() = default;
        reference operator*() const { return **at_; }
        pointer operator->() const { return &**at_; }
        reference operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        auto operator<=>(const const_iterator&) const = default;

    private:
        friend class Sheets;
        using Underlying = std::vector<CopyOnWrite<Sheet>>::const_iterator;
        explicit const_iterator(Underlying at) : at_(at) {}
        Underlying at_;
    };
    using iterator = const_iterator;
    using value_type = Sheet;

    Sheets() = default;
    // An empty list to which the sheets are inserted in order.
    explicit Sheets(std::vector<Sheet> sheets);
    // The sheet appended `count` times one by one: Data, Data1, Data2.
    static Sheets repeated(const Sheet& sheet, std::int64_t count);

    std::int64_t size() const noexcept { return std::int64_t(storage_.size()); }
    bool empty() const noexcept { return storage_.empty(); }
    const_iterator begin() const noexcept { return const_iterator(storage_.begin()); }
    const_iterator end() const noexcept { return const_iterator(storage_.end()); }
    const Sheet& operator[](std::int64_t position) const;
    const Sheet& front() const { return (*this)[0]; }
    const Sheet& back() const { return (*this)[size() - 1]; }
    std::vector<std::string> names() const;

    // Stores the sheet at the position; a name other than the one there is a rename.
    void set(std::int64_t position, Sheet sheet);
    // Runs change(Sheet&) on the sheet at the position and returns what it
    // returns; a name changed by it is a rename. When change throws, what it
    // changed stays and no rename is made.
    template <typename Change>
    decltype(auto) modify(std::int64_t position, Change&& change) {
        Sheet& sheet = writable(position);
        const std::string former = sheet.name;
        if constexpr (std::is_void_v<std::invoke_result_t<Change&, Sheet&>>) {
            change(sheet);
            renamed(position, former);
        } else {
            decltype(auto) result = change(sheet);
            renamed(position, former);
            return result;
        }
    }

    // Replaces the sheets at lower ..< upper by the given ones, which enter
    // under the title rule (in order, each unique also against the ones
    // before it). append and insert are this with an empty span.
    void replaceSubrange(std::int64_t lower, std::int64_t upper, std::vector<Sheet> sheets);
    void append(Sheet sheet);
    void append(std::vector<Sheet> sheets);
    void insert(Sheet sheet, std::int64_t position);
    void insert(std::vector<Sheet> sheets, std::int64_t position);

    Sheet remove(std::int64_t position);
    void removeSubrange(std::int64_t lower, std::int64_t upper);
    void removeAll() noexcept { storage_.clear(); }
    Sheet removeFirst() { return remove(0); }
    void removeFirst(std::int64_t count) { removeSubrange(0, count); }
    Sheet removeLast() { return remove(size() - 1); }
    void removeLast(std::int64_t count) { removeSubrange(size() - count, size()); }

    // --- By name --------------------------------------------------------------

    // The first sheet with that exact name, or null.
    const Sheet* named(std::string_view name) const;
    std::optional<std::int64_t> index(std::string_view name) const;
    bool contains(std::string_view name) const { return index(name).has_value(); }
    // With a sheet named `name`: none removes it, a sheet is stored at its
    // position (a different own name makes it a rename of `name`). Without
    // one: none does nothing, a sheet is appended under `name`, which enters
    // under the title rule; its own name is dropped.
    void setNamed(std::string_view name, std::optional<Sheet> sheet);
    // change(std::optional<Sheet>&) gets the sheet named `name` (taken out
    // of the list while it runs), or none. Left none, the sheet stays
    // removed; left a sheet, it goes back to its position (renamed from
    // `name` when its name changed) or, when there was none, is appended
    // under `name`. When change throws, the list stays as it was.
    template <typename Change>
    decltype(auto) modifyNamed(std::string_view name, Change&& change);

    // Same count and equal sheets in order.
    bool operator==(const Sheets& other) const;

    // The title rule's uniqueness: the wanted title when no title in use
    // equals it ignoring case (full Unicode lower-casing); else the wanted
    // title followed by N + 1, where N is the largest number that some title
    // in use carries, in the digits 0-9 alone, right after the wanted
    // title's characters (0 when none does). "Sheet" beside sheet, Sheet3
    // and SHEET10x gives Sheet4; "Data" beside Data and Data-2 gives Data1.
    // Numbers that do not fit 64 bits, or whose successor does not, are not
    // counted. Any thread.
    static std::string uniqueName(std::string_view wanted, const std::vector<std::string>& titlesInUse);

private:
    void requirePosition(std::int64_t position) const;
    void requireSpan(std::int64_t lower, std::int64_t upper) const;
    Sheet& writable(std::int64_t position);
    // The rename rule for the sheet at the position, whose name was `former`.
    void renamed(std::int64_t position, const std::string& former);
    // Takes the sheet out of the list, and puts one back as it is.
    CopyOnWrite<Sheet> takeOut(std::int64_t position);
    void putBack(std::int64_t position, CopyOnWrite<Sheet> sheet);

    std::vector<CopyOnWrite<Sheet>> storage_;
};

template <typename Change>
decltype(auto) Sheets::modifyNamed(std::string_view name, Change&& change) {
    const std::string former(name);
    const std::optional<std::int64_t> at = index(name);
    std::optional<CopyOnWrite<Sheet>> original;
    std::optional<Sheet> access;
    if (at) {
        original = takeOut(*at);
        access = **original;
    }
    auto settle = [&] {
        if (!access) return;
        if (!at) {
            access->name = former;
            append(std::move(*access));
            return;
        }
        putBack(*at, CopyOnWrite<Sheet>(std::move(*access)));
        renamed(*at, former);
    };
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Change&, std::optional<Sheet>&>>) {
            change(access);
            settle();
        } else {
            decltype(auto) result = change(access);
            settle();
            return result;
        }
    } catch (...) {
        if (original) putBack(*at, std::move(*original));
        throw;
    }
}

}  // namespace razad
