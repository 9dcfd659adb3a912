// The rewriting operations of FormulaExpr: sheet names a formula mentions,
// the bottom-up transform, row and column shifts and sheet renames.
#include "RazadUved/Formulas/FormulaExpr.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/Formulas/TreeWalk.h"

#include <algorithm>

namespace razad {
namespace {

using Kind = FormulaExpr::Kind;
using Axis = FormulaExpr::Axis;
using Selects = std::function<bool(const std::optional<std::string>&)>;

// How a row or column edit concerns a reference across sheets: not at all,
// through one of its sheets, or on every sheet it spans.
enum class SpanEdit { none, oneSheet, everySheet };
using SpanRule = std::function<SpanEdit(const std::string& first, const std::string& last)>;

// Rebuilds a composite node from children mapped by `map`, sharing the node
// itself when no child changed.
template <typename Map>
FormulaExpr rebuilt(const FormulaExpr& e, Map&& map) {
    switch (e.kind()) {
    case Kind::range: {
        FormulaExpr a = map(e.rangeStart()), b = map(e.rangeEnd());
        if (a.isSameNode(e.rangeStart()) && b.isSameNode(e.rangeEnd())) return e;
        return FormulaExpr::range(std::move(a), std::move(b));
    }
    case Kind::unary: {
        FormulaExpr a = map(e.operand());
        if (a.isSameNode(e.operand())) return e;
        return FormulaExpr::unary(e.op(), std::move(a));
    }
    case Kind::binary: {
        FormulaExpr a = map(e.left()), b = map(e.right());
        if (a.isSameNode(e.left()) && b.isSameNode(e.right())) return e;
        return FormulaExpr::binary(e.op(), std::move(a), std::move(b));
    }
    case Kind::call: {
        std::vector<FormulaExpr> args;
        args.reserve(e.arguments().size());
        bool changed = false;
        for (const auto& a : e.arguments()) {
            args.push_back(map(a));
            changed = changed || !args.back().isSameNode(a);
        }
        if (!changed) return e;
        return FormulaExpr::call(e.text(), std::move(args));
    }
    case Kind::array: {
        std::vector<std::vector<FormulaExpr>> rows;
        rows.reserve(e.rows().size());
        bool changed = false;
        for (const auto& row : e.rows()) {
            auto& out = rows.emplace_back();
            out.reserve(row.size());
            for (const auto& x : row) {
                out.push_back(map(x));
                changed = changed || !out.back().isSameNode(x);
            }
        }
        if (!changed) return e;
        return FormulaExpr::array(std::move(rows));
    }
    default: return e;
    }
}

// The same reference carrying another sheet name, all else equal.
FormulaExpr withSheet(const FormulaExpr& e, std::optional<std::string> sheet) {
    switch (e.kind()) {
    case Kind::ref: return FormulaExpr::ref(e.cell(), std::move(sheet), e.absRow(), e.absCol());
    case Kind::column: return FormulaExpr::column(e.index(), std::move(sheet), e.isAbsolute());
    case Kind::row: return FormulaExpr::row(e.index(), std::move(sheet), e.isAbsolute());
    case Kind::name: return FormulaExpr::name(e.text(), std::move(sheet));
    default: return e;
    }
}

void collectNames(const FormulaExpr& e, std::unordered_set<std::string>& names) {
    const Kind k = e.kind();
    if (k == Kind::ref || k == Kind::column || k == Kind::row || k == Kind::name) {
        if (e.sheet()) names.insert(*e.sheet());
        return;
    }
    formula::forEachChild(e, [&names](const FormulaExpr& child) { collectNames(child, names); });
}

// --- Row and column shifts ---

// What becomes of one coordinate.
struct Moved {
    enum class Fate { kept, moved, deleted } fate;
    std::int64_t value;
};

class Shift {
public:
    Shift(std::int64_t count, Axis axis, std::int64_t position, Selects selects, SpanRule spans)
        : count_(count), axis_(axis), position_(position), selects_(std::move(selects)), spans_(std::move(spans)),
          limit_(axis == Axis::rows ? CellRef::rowLimit : CellRef::columnLimit) {}

    FormulaExpr apply(const FormulaExpr& e) const {
        switch (e.kind()) {
        case Kind::ref:
        case Kind::column:
        case Kind::row: {
            bool deleted = false;
            FormulaExpr out = shiftedLeaf(e, deleted);
            return deleted ? refError() : out;
        }
        case Kind::range: return e.isSheetSpan() ? shiftedSheetSpan(e) : shiftedRange(e);
        case Kind::unary:
        case Kind::binary:
        case Kind::call:
        case Kind::array: return rebuilt(e, [this](const FormulaExpr& child) { return apply(child); });
        default: return e;  // literals, names, missing and unparsed text never move
        }
    }

private:
    static FormulaExpr refError() { return FormulaExpr::error("#REF!"); }

    // 128-bit arithmetic: positions and counts come from callers and may be
    // anywhere in the 64-bit range.
    Moved shiftedIndex(std::int64_t n) const {
        const __int128 p = position_, c = count_, v = n;
        if (v < p) return {Moved::Fate::kept, n};
        if (c > 0) {
            if (v + c > limit_) return {Moved::Fate::deleted, 0};  // pushed off the sheet
            return {Moved::Fate::moved, std::int64_t(v + c)};
        }
        if (v >= p - c) return {Moved::Fate::moved, std::int64_t(v + c)};
        return {Moved::Fate::deleted, 0};
    }

    std::optional<std::int64_t> coordinate(const FormulaExpr& e) const {
        if (e.kind() == Kind::ref) return axis_ == Axis::rows ? e.cell().row : e.cell().column;
        if (e.kind() == Kind::row && axis_ == Axis::rows) return e.index();
        if (e.kind() == Kind::column && axis_ == Axis::columns) return e.index();
        return std::nullopt;
    }

    FormulaExpr withCoordinate(const FormulaExpr& e, std::int64_t value) const {
        switch (e.kind()) {
        case Kind::ref: {
            CellRef cell = e.cell();
            (axis_ == Axis::rows ? cell.row : cell.column) = value;
            return FormulaExpr::ref(cell, e.sheet(), e.absRow(), e.absCol());
        }
        case Kind::row:
            if (axis_ == Axis::rows) return FormulaExpr::row(value, e.sheet(), e.isAbsolute());
            return e;
        case Kind::column:
            if (axis_ == Axis::columns) return FormulaExpr::column(value, e.sheet(), e.isAbsolute());
            return e;
        default: return e;
        }
    }

    // A ref, column or row, selected by its own sheet; `deleted` reports a
    // deletion (or a push off the sheet) instead of writing "#REF!".
    FormulaExpr shiftedLeaf(const FormulaExpr& e, bool& deleted) const {
        const auto n = coordinate(e);
        if (!n || !selects_(e.sheet())) return e;
        const Moved m = shiftedIndex(*n);
        if (m.fate == Moved::Fate::deleted) {
            deleted = true;
            return e;
        }
        return m.fate == Moved::Fate::kept ? e : withCoordinate(e, m.value);
    }

    FormulaExpr shiftedRange(const FormulaExpr& e) const {
        const FormulaExpr& start = e.rangeStart();
        const FormulaExpr& end = e.rangeEnd();
        const auto lo = coordinate(start), hi = coordinate(end);
        if (count_ < 0 && lo && hi && selects_(start.referenceSheet())) return shiftedSpan(e, std::min(*lo, *hi), std::max(*lo, *hi));
        bool startDeleted = false, endDeleted = false;
        FormulaExpr a = shiftedRangeEnd(start, startDeleted);
        FormulaExpr b = shiftedRangeEnd(end, endDeleted);
        if (startDeleted) return refError();
        if (endDeleted) {
            // An insertion pushed only the far end off the sheet: the range
            // stops at the edge rather than vanishing.
            const auto n = coordinate(end);
            if (count_ <= 0 || !n || *n < position_) return refError();
            b = withCoordinate(end, limit_);
        }
        if (a.isSameNode(start) && b.isSameNode(end)) return e;
        return FormulaExpr::range(std::move(a), std::move(b));
    }

    FormulaExpr shiftedRangeEnd(const FormulaExpr& end, bool& deleted) const {
        switch (end.kind()) {
        case Kind::ref:
        case Kind::column:
        case Kind::row: return shiftedLeaf(end, deleted);
        case Kind::range:
        case Kind::unary:
        case Kind::binary:
        case Kind::call:
        case Kind::array: return apply(end);
        default: return end;
        }
    }

    // A reference across sheets. The other sheets keep their lines when one
    // of them is edited, so the span does not move as a whole: it grows by
    // lines inserted inside it and loses the lines deleted from it, and it
    // is deleted when nothing of it is left.
    FormulaExpr shiftedSheetSpan(const FormulaExpr& e) const {
        const SpanEdit edit = spans_(*e.rangeStart().sheet(), *e.rangeEnd().sheet());
        if (edit == SpanEdit::none) return e;
        if (edit == SpanEdit::everySheet) return shiftedRange(e);
        const FormulaExpr& start = e.rangeStart();
        const FormulaExpr& end = e.rangeEnd();
        const auto a = coordinate(start), b = coordinate(end);
        if (!a || !b) return e;  // whole lines across the axis of the edit
        const std::int64_t lo = std::min(*a, *b), hi = std::max(*a, *b);
        const __int128 p = position_, c = count_;
        if (c < 0) {
            if (hi < p || lo >= p - c) return e;  // the deleted band misses it
            return shiftedSpan(e, lo, hi);
        }
        if (!(lo < p && p <= hi) || hi >= limit_) return e;
        const auto grown = std::int64_t(std::min<__int128>(hi + c, limit_));
        return FormulaExpr::range(withCoordinate(start, lo), withCoordinate(end, grown));
    }

    // Deletion over a range whose two ends lie on the axis: the band is cut
    // out of the span, and the ends come out in order.
    FormulaExpr shiftedSpan(const FormulaExpr& e, std::int64_t lo, std::int64_t hi) const {
        const __int128 p = position_, c = count_;
        __int128 newLo, newHi;
        if (hi < p || lo >= p - c) {
            newLo = shiftedIndex(lo).value;
            newHi = shiftedIndex(hi).value;
        } else {
            newLo = lo < p ? lo : p;
            newHi = hi < p - c ? p - 1 : hi + c;
            if (newHi < newLo) return refError();
        }
        const FormulaExpr& start = e.rangeStart();
        const FormulaExpr& end = e.rangeEnd();
        const bool unchanged = newLo == *coordinate(start) && newHi == *coordinate(end);
        if (unchanged) return e;
        return FormulaExpr::range(withCoordinate(start, std::int64_t(newLo)), withCoordinate(end, std::int64_t(newHi)));
    }

    std::int64_t count_;
    Axis axis_;
    std::int64_t position_;
    Selects selects_;
    SpanRule spans_;
    std::int64_t limit_;
};

bool sheetEquals(const std::optional<std::string>& sheet, std::string_view name) {
    return sheet && formula::canonicallyEqual(*sheet, name);
}

// Whether the sheet lies within the span from `first` to `last`: it is one
// of the two, or stands between them in the workbook's order.
bool withinSpan(std::string_view sheet, const std::string& first, const std::string& last,
                std::span<const std::string> order) {
    if (formula::canonicallyEqual(sheet, first) || formula::canonicallyEqual(sheet, last)) return true;
    const auto indexOf = [order](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (formula::canonicallyEqual(order[i], name)) return i;
        return std::nullopt;
    };
    const auto at = indexOf(sheet), a = indexOf(first), b = indexOf(last);
    return at && a && b && std::min(*a, *b) < *at && *at < std::max(*a, *b);
}

// The rule of an edit of one sheet: spans it lies within are edited through it.
SpanRule editedSheet(std::string_view sheet, std::span<const std::string> order) {
    return [sheet, order](const std::string& first, const std::string& last) {
        return withinSpan(sheet, first, last, order) ? SpanEdit::oneSheet : SpanEdit::none;
    };
}

FormulaExpr shifted(const FormulaExpr& e, std::int64_t count, Axis axis, std::int64_t position, Selects selects,
                    SpanRule spans) {
    if (count == 0 || position < 1) return e;  // no edit: lines are numbered from 1
    return Shift(count, axis, position, std::move(selects), std::move(spans)).apply(e);
}

}  // namespace

void FormulaExpr::collectSheetNames(std::unordered_set<std::string>& names) const { collectNames(*this, names); }

std::unordered_set<std::string> FormulaExpr::referencedSheetNames() const {
    std::unordered_set<std::string> names;
    collectNames(*this, names);
    return names;
}

FormulaExpr FormulaExpr::transformReferences(const std::function<FormulaExpr(const FormulaExpr&)>& transform) const {
    FormulaExpr node = rebuilt(*this, [&transform](const FormulaExpr& child) {
        return child.transformReferences(transform);
    });
    return transform(node);
}

FormulaExpr FormulaExpr::shiftReferencesWhere(std::int64_t count, Axis axis, std::int64_t position,
                                              const std::function<bool(const std::optional<std::string>&)>& selects) const {
    return shifted(*this, count, axis, position, selects, [&selects](const std::string& first, const std::string& last) {
        return selects(first) || selects(last) ? SpanEdit::oneSheet : SpanEdit::none;
    });
}

FormulaExpr FormulaExpr::shiftReferences(std::int64_t count, Axis axis, std::int64_t position) const {
    return shifted(
        *this, count, axis, position, [](const std::optional<std::string>&) { return true; },
        [](const std::string&, const std::string&) { return SpanEdit::everySheet; });
}

FormulaExpr FormulaExpr::shiftReferencesOnSheet(std::int64_t count, Axis axis, std::int64_t position,
                                                const std::optional<std::string>& sheet,
                                                std::span<const std::string> sheetOrder) const {
    const auto selects = [&sheet](const std::optional<std::string>& s) {
        return !s || (sheet && formula::canonicallyEqual(*s, *sheet));
    };
    if (!sheet) return shifted(*this, count, axis, position, selects, [](const std::string&, const std::string&) {
        return SpanEdit::none;
    });
    return shifted(*this, count, axis, position, selects, editedSheet(*sheet, sheetOrder));
}

FormulaExpr FormulaExpr::shiftReferencesNamingSheet(std::int64_t count, Axis axis, std::int64_t position,
                                                    std::string_view sheet,
                                                    std::span<const std::string> sheetOrder) const {
    return shifted(
        *this, count, axis, position, [sheet](const std::optional<std::string>& s) { return sheetEquals(s, sheet); },
        editedSheet(sheet, sheetOrder));
}

FormulaExpr FormulaExpr::renameSheetReferences(std::string_view oldName, std::string_view newName) const {
    return transformReferences([oldName, newName](const FormulaExpr& e) {
        switch (e.kind()) {
        case Kind::ref:
        case Kind::column:
        case Kind::row:
        case Kind::name:
            if (sheetEquals(e.sheet(), oldName)) return withSheet(e, std::string(newName));
            return e;
        default: return e;
        }
    });
}

}  // namespace razad
