// The rewriting operations of FormulaExpr: sheet names a formula mentions,
// the bottom-up transform, row and column shifts and sheet renames.
#include "RazadUved/Formulas/FormulaExpr.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/Formulas/TreeWalk.h"

namespace razad {
namespace {

using Kind = FormulaExpr::Kind;
using Axis = FormulaExpr::Axis;
using Selects = std::function<bool(const std::optional<std::string>&)>;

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
    Shift(std::int64_t count, Axis axis, std::int64_t position, Selects selects)
        : count_(count), axis_(axis), position_(position), selects_(std::move(selects)),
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
        case Kind::range: return shiftedRange(e);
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
    std::int64_t limit_;
};

bool sheetEquals(const std::optional<std::string>& sheet, std::string_view name) {
    return sheet && formula::canonicallyEqual(*sheet, name);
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
    if (count == 0 || position < 1) return *this;  // no edit: lines are numbered from 1
    return Shift(count, axis, position, selects).apply(*this);
}

FormulaExpr FormulaExpr::shiftReferences(std::int64_t count, Axis axis, std::int64_t position) const {
    return shiftReferencesWhere(count, axis, position, [](const std::optional<std::string>&) { return true; });
}

FormulaExpr FormulaExpr::shiftReferencesOnSheet(std::int64_t count, Axis axis, std::int64_t position,
                                                const std::optional<std::string>& sheet) const {
    return shiftReferencesWhere(count, axis, position, [&sheet](const std::optional<std::string>& s) {
        return !s || (sheet && formula::canonicallyEqual(*s, *sheet));
    });
}

FormulaExpr FormulaExpr::shiftReferencesNamingSheet(std::int64_t count, Axis axis, std::int64_t position,
                                                    std::string_view sheet) const {
    return shiftReferencesWhere(count, axis, position,
                                [sheet](const std::optional<std::string>& s) { return sheetEquals(s, sheet); });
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
