/*
 * Implements the formula tree as handles to reference-counted nodes. The factories allocate a node
 * of the type its kind calls for and record its height; the accessors test the kind before casting
 * back, and fall back to an empty or zero value. The last handle to go hands its node to destroy,
 * which frees the tree through a work list. Equality and hashing walk the same way and must treat
 * the same fields as significant, while the queries at the end recurse.
 */
#include "RazadUved/Formulas/FormulaExpr.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/Formulas/FunctionNames.h"
#include "RazadUved/Formulas/TreeWalk.h"
#include "RazadUved/Formulas/WorkStack.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/UnicodeText.h"

#include <algorithm>
#include <atomic>

namespace razad {

// Lets the helpers in the unnamed namespace reach the private pointer. release empties the handle
// without lowering the count, so the caller takes over that reference and must drop it.
struct FormulaNodeAccess {
    static const FormulaExpr::Node* node(const FormulaExpr& e) noexcept { return e.node_; }
    static const FormulaExpr::Node* release(FormulaExpr& e) noexcept {
        const FormulaExpr::Node* n = e.node_;
        e.node_ = nullptr;
        return n;
    }
};

namespace {

// Every case but `missing` (a null handle) lives in a node: the shared
// FormulaExpr::Node holds what the small cases need, these add the rest.
using Node = FormulaExpr::Node;
using Kind = FormulaExpr::Kind;

const Node* nodeOf(const FormulaExpr& e) { return FormulaNodeAccess::node(e); }

struct NumberNode : Node {
    Decimal value;
    explicit NumberNode(Decimal v) : Node(Kind::number), value(v) {}
};
// string, error, name, unparsed
struct TextNode : Node {
    std::string text;
    std::optional<std::string> sheet;
    TextNode(Kind k, std::string t, std::optional<std::string> s = std::nullopt)
        : Node(k), text(std::move(t)), sheet(std::move(s)) {}
};
// ref, column (cell.column), row (cell.row)
struct RefNode : Node {
    CellRef cell;
    std::optional<std::string> sheet;
    RefNode(Kind k, CellRef c, std::optional<std::string> s) : Node(k), cell(c), sheet(std::move(s)) {}
};
// range (start, end), unary (first only), binary (left, right)
struct PairNode : Node {
    FormulaExpr first, second;
    PairNode(Kind k, FormulaExpr a, FormulaExpr b) : Node(k), first(std::move(a)), second(std::move(b)) {}
};
struct CallNode : Node {
    std::string name;
    std::vector<FormulaExpr> args;
    CallNode(std::string n, std::vector<FormulaExpr> a) : Node(Kind::call), name(std::move(n)), args(std::move(a)) {}
};
struct ArrayNode : Node {
    std::vector<std::vector<FormulaExpr>> rows;
    explicit ArrayNode(std::vector<std::vector<FormulaExpr>> r) : Node(Kind::array), rows(std::move(r)) {}
};

bool isPair(Kind k) { return k == Kind::range || k == Kind::unary || k == Kind::binary; }
bool isText(Kind k) {
    return k == Kind::string || k == Kind::error || k == Kind::name || k == Kind::unparsed;
}
bool isRef(Kind k) { return k == Kind::ref || k == Kind::column || k == Kind::row; }

// These casts are unchecked: the caller must have established the kind, since reading a node as
// the wrong type is undefined behaviour.
const PairNode& pair(const Node* n) { return *static_cast<const PairNode*>(n); }
const CallNode& callNode(const Node* n) { return *static_cast<const CallNode*>(n); }
const ArrayNode& arrayNode(const Node* n) { return *static_cast<const ArrayNode*>(n); }
const TextNode& textNode(const Node* n) { return *static_cast<const TextNode*>(n); }
const RefNode& refNode(const Node* n) { return *static_cast<const RefNode*>(n); }

// Stops at the maximum instead of wrapping. A wrap would give 0 and then 1 one level up, and
// destroy takes height 1 as the sign of a leaf.
std::uint32_t grownHeight(std::uint32_t childHeight) {
    return childHeight == UINT32_MAX ? childHeight : childHeight + 1;
}

// The node's reference dropped to zero: it and every child whose last
// reference it held are freed with a work list instead of recursion, so a
// hand-built chain of any length is released without exhausting the stack.
void deleteNode(const Node* n) {
    // Node has no virtual destructor, so each kind must be deleted as the exact type its factory
    // allocated. A new kind needs a case here, or its nodes are never freed.
    switch (n->kind) {
    case Kind::number: delete static_cast<const NumberNode*>(n); break;
    case Kind::string:
    case Kind::error:
    case Kind::name:
    case Kind::unparsed: delete static_cast<const TextNode*>(n); break;
    case Kind::ref:
    case Kind::column:
    case Kind::row: delete static_cast<const RefNode*>(n); break;
    case Kind::range:
    case Kind::unary:
    case Kind::binary: delete static_cast<const PairNode*>(n); break;
    case Kind::call: delete static_cast<const CallNode*>(n); break;
    case Kind::array: delete static_cast<const ArrayNode*>(n); break;
    case Kind::boolean:
    case Kind::missing: delete n; break;
    }
}

void destroy(const Node* root) {
    // A leaf has no children to take over, so it skips the work list. An empty call or array also
    // has height 1 but goes through the loop, which finds nothing to take.
    if (root->height == 1 && root->kind != Kind::call && root->kind != Kind::array) return deleteNode(root);
    formula::WorkStack<const Node*> pending;
    pending.push(root);
    auto take = [&pending](const FormulaExpr& child) {
        // The parent is being freed and held the child's handle: take its
        // reference over without running ~FormulaExpr, which would recurse.
        const Node* n = FormulaNodeAccess::release(const_cast<FormulaExpr&>(child));
        // A result of 1 means this was the last reference. A child also held by another tree only
        // loses one count and stays alive: with two holders it goes from 2 to 1 and is not pushed.
        if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.push(n);
    };
    while (!pending.empty()) {
        const Node* n = pending.pop();
        if (isPair(n->kind)) {
            take(pair(n).first);
            take(pair(n).second);
        } else if (n->kind == Kind::call) {
            for (const auto& a : callNode(n).args) take(a);
        } else if (n->kind == Kind::array) {
            for (const auto& row : arrayNode(n).rows)
                for (const auto& e : row) take(e);
        }
        // Must follow the takes: they read the handles inside the node, and they leave those
        // handles null so that the member destructors run here have nothing to release. For A1+1
        // the root is deleted first, and its two leaves then come off the list.
        deleteNode(n);
    }
}


// The accessors return references, so a case without the payload needs an object that outlives the
// call. These three function-local statics serve that purpose and are shared by all callers.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}
const std::optional<std::string>& noSheet() {
    static const std::optional<std::string> none;
    return none;
}
const FormulaExpr& missingExpr() {
    static const FormulaExpr none;
    return none;
}

}  // namespace

std::string_view formulaOpSymbol(FormulaOp op) noexcept {
    switch (op) {
    case FormulaOp::add: return "+";
    case FormulaOp::subtract: return "-";
    case FormulaOp::multiply: return "*";
    case FormulaOp::divide: return "/";
    case FormulaOp::power: return "^";
    case FormulaOp::concat: return "&";
    case FormulaOp::equal: return "=";
    case FormulaOp::notEqual: return "<>";
    case FormulaOp::less: return "<";
    case FormulaOp::lessOrEqual: return "<=";
    case FormulaOp::greater: return ">";
    case FormulaOp::greaterOrEqual: return ">=";
    case FormulaOp::negate: return "-";
    case FormulaOp::plus: return "+";
    case FormulaOp::percent: return "%";
    case FormulaOp::intersect: return " ";
    case FormulaOp::union_: return ",";
    }
    // Reached only by a value outside the enumeration; the empty text matches no operator.
    return "";
}

// A higher number binds tighter. Signs rank above "^", so by this table -2^2 groups as (-2)^2, and
// percent does too, so 2^5% groups as 2^(5%). The 0 for a value outside the enumeration ranks
// below every operator.
int formulaOperatorPrecedence(FormulaOp op) noexcept {
    switch (op) {
    case FormulaOp::equal:
    case FormulaOp::notEqual:
    case FormulaOp::less:
    case FormulaOp::lessOrEqual:
    case FormulaOp::greater:
    case FormulaOp::greaterOrEqual: return 10;
    case FormulaOp::concat: return 20;
    case FormulaOp::add:
    case FormulaOp::subtract: return 30;
    case FormulaOp::multiply:
    case FormulaOp::divide: return 40;
    case FormulaOp::power: return 50;
    case FormulaOp::percent: return 60;
    case FormulaOp::negate:
    case FormulaOp::plus: return 70;
    case FormulaOp::intersect:
    case FormulaOp::union_: return 80;
    }
    return 0;
}

// --- Handles ---

FormulaExpr::FormulaExpr(const FormulaExpr& other) noexcept : node_(other.node_) {
    // Relaxed order is enough for an increment: `other` already holds a reference, so the count
    // cannot reach zero meanwhile.
    if (node_) node_->refs.fetch_add(1, std::memory_order_relaxed);
}

FormulaExpr& FormulaExpr::operator=(const FormulaExpr& other) noexcept {
    // The new reference is taken before the old one is dropped, which happens when `copy` goes out
    // of scope. That order matters for self-assignment and for `e = e.left()`, where the old node
    // may be all that keeps the new one alive.
    FormulaExpr copy(other);
    std::swap(node_, copy.node_);
    return *this;
}

FormulaExpr& FormulaExpr::operator=(FormulaExpr&& other) noexcept {
    if (this != &other) {
        // `old` holds the previous node until the end of the block, so `other` is read and emptied
        // before anything is freed, even if it lies within the tree being released. Moving a
        // handle onto itself changes nothing.
        FormulaExpr old(std::move(*this));
        node_ = other.node_;
        other.node_ = nullptr;
    }
    return *this;
}

FormulaExpr::~FormulaExpr() {
    // Acquire-release order makes every other thread's use of the node, up to dropping its own
    // reference, happen before the thread that sees the count reach zero frees it.
    if (node_ && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(node_);
}

// --- Cases ---

FormulaExpr FormulaExpr::number(Decimal value) { return FormulaExpr(new NumberNode(value)); }
FormulaExpr FormulaExpr::string(std::string text) { return FormulaExpr(new TextNode(Kind::string, std::move(text))); }
FormulaExpr FormulaExpr::error(std::string text) { return FormulaExpr(new TextNode(Kind::error, std::move(text))); }

FormulaExpr FormulaExpr::boolean(bool value) {
    auto* n = new Node(Kind::boolean);
    n->flagA = value;
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::ref(CellRef cell, std::optional<std::string> sheet, bool absRow, bool absCol) {
    auto* n = new RefNode(Kind::ref, cell, std::move(sheet));
    n->flagA = absRow;
    n->flagB = absCol;
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::column(std::int64_t column, std::optional<std::string> sheet, bool abs) {
    // The unused coordinate is set to 0 here and in row(), so equality and hashing can use the
    // whole cell for all three reference kinds.
    auto* n = new RefNode(Kind::column, CellRef{0, column}, std::move(sheet));
    n->flagA = abs;
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::row(std::int64_t row, std::optional<std::string> sheet, bool abs) {
    auto* n = new RefNode(Kind::row, CellRef{row, 0}, std::move(sheet));
    n->flagA = abs;
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::name(std::string text, std::optional<std::string> sheet) {
    return FormulaExpr(new TextNode(Kind::name, std::move(text), std::move(sheet)));
}

FormulaExpr FormulaExpr::range(FormulaExpr start, FormulaExpr end) {
    // The height must be read before the moves, because a moved-from handle is `missing` and
    // reports 1. Two leaf ends give 2; a range whose end has height 3 gives 4. unary and binary
    // follow the same order.
    const std::uint32_t h = grownHeight(std::max(start.height(), end.height()));
    auto* n = new PairNode(Kind::range, std::move(start), std::move(end));
    n->height = h;
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::unary(FormulaOp op, FormulaExpr operand) {
    const std::uint32_t h = grownHeight(operand.height());
    // The second slot stays `missing`, which is a null handle and costs no node.
    auto* n = new PairNode(Kind::unary, std::move(operand), FormulaExpr());
    n->op = op;
    n->height = h;
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::binary(FormulaOp op, FormulaExpr left, FormulaExpr right) {
    const std::uint32_t h = grownHeight(std::max(left.height(), right.height()));
    auto* n = new PairNode(Kind::binary, std::move(left), std::move(right));
    n->op = op;
    n->height = h;
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::call(std::string name, std::vector<FormulaExpr> arguments) {
    // Starting from 0 gives a call without arguments height 1, like a leaf. A `missing` argument
    // counts as 1, so a call with just one empty argument has height 2. array() computes its
    // height the same way.
    std::uint32_t h = 0;
    for (const auto& a : arguments) h = std::max(h, a.height());
    auto* n = new CallNode(std::move(name), std::move(arguments));
    n->height = grownHeight(h);
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::array(std::vector<std::vector<FormulaExpr>> rows) {
    std::uint32_t h = 0;
    for (const auto& row : rows)
        for (const auto& e : row) h = std::max(h, e.height());
    auto* n = new ArrayNode(std::move(rows));
    n->height = grownHeight(h);
    return FormulaExpr(n);
}

FormulaExpr FormulaExpr::unparsed(std::string text, SheetFormat dialect) {
    auto* n = new TextNode(Kind::unparsed, std::move(text));
    n->dialect = dialect;
    return FormulaExpr(n);
}

// --- Accessors ---

const Decimal& FormulaExpr::decimal() const noexcept {
    static const Decimal zero;
    return kind() == Kind::number ? static_cast<const NumberNode*>(node_)->value : zero;
}

bool FormulaExpr::booleanValue() const noexcept { return kind() == Kind::boolean && node_->flagA; }

const std::string& FormulaExpr::text() const noexcept {
    const Kind k = kind();
    if (isText(k)) return textNode(node_).text;
    if (k == Kind::call) return callNode(node_).name;
    return emptyText();
}

const std::optional<std::string>& FormulaExpr::sheet() const noexcept {
    const Kind k = kind();
    if (isRef(k)) return refNode(node_).sheet;
    if (k == Kind::name) return textNode(node_).sheet;
    return noSheet();
}

// A column or row node also stores a CellRef, but with one coordinate 0, so it is not given out
// here; index() returns the meaningful half.
CellRef FormulaExpr::cell() const noexcept { return kind() == Kind::ref ? refNode(node_).cell : CellRef{}; }
bool FormulaExpr::absRow() const noexcept { return kind() == Kind::ref && node_->flagA; }
bool FormulaExpr::absCol() const noexcept { return kind() == Kind::ref && node_->flagB; }

std::int64_t FormulaExpr::index() const noexcept {
    if (kind() == Kind::column) return refNode(node_).cell.column;
    if (kind() == Kind::row) return refNode(node_).cell.row;
    return 0;
}

bool FormulaExpr::isAbsolute() const noexcept {
    return (kind() == Kind::column || kind() == Kind::row) && node_->flagA;
}

FormulaOp FormulaExpr::op() const noexcept {
    // Other kinds also answer `add`, so a caller must check the kind before taking that as an
    // addition. dialect() likewise answers xlsx for everything but unparsed text.
    return kind() == Kind::unary || kind() == Kind::binary ? node_->op : FormulaOp::add;
}

const FormulaExpr& FormulaExpr::operand() const noexcept {
    return kind() == Kind::unary ? pair(node_).first : missingExpr();
}
const FormulaExpr& FormulaExpr::left() const noexcept {
    return kind() == Kind::binary ? pair(node_).first : missingExpr();
}
const FormulaExpr& FormulaExpr::right() const noexcept {
    return kind() == Kind::binary ? pair(node_).second : missingExpr();
}
const FormulaExpr& FormulaExpr::rangeStart() const noexcept {
    return kind() == Kind::range ? pair(node_).first : missingExpr();
}
const FormulaExpr& FormulaExpr::rangeEnd() const noexcept {
    return kind() == Kind::range ? pair(node_).second : missingExpr();
}

const std::vector<FormulaExpr>& FormulaExpr::arguments() const noexcept {
    static const std::vector<FormulaExpr> none;
    return kind() == Kind::call ? callNode(node_).args : none;
}

const std::vector<std::vector<FormulaExpr>>& FormulaExpr::rows() const noexcept {
    static const std::vector<std::vector<FormulaExpr>> none;
    return kind() == Kind::array ? arrayNode(node_).rows : none;
}

SheetFormat FormulaExpr::dialect() const noexcept {
    return kind() == Kind::unparsed ? node_->dialect : SheetFormat::xlsx;
}

// --- Equality and hashing, both without recursion ---

namespace {

// No sheet and a sheet with an empty name are different; the names are compared only when both are
// present.
bool sameSheet(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || formula::canonicallyEqual(*a, *b);
}

// Compares the payloads of two nodes of one kind, leaving the children to
// the caller; pushes the child pairs onto the work list.
bool equalShallow(const Node* x, const Node* y, formula::WorkStack<std::pair<const Node*, const Node*>>& work) {
    auto push = [&work](const FormulaExpr& a, const FormulaExpr& b) {
        // Children that are the same node are equal without a look inside, so comparing a tree
        // with a rewritten copy that shares most sub-trees visits little beyond the changed paths.
        // Two `missing` children are both null and are skipped as well.
        if (!a.isSameNode(b)) work.push({nodeOf(a), nodeOf(b)});
    };
    switch (x->kind) {
    case Kind::number: return static_cast<const NumberNode*>(x)->value == static_cast<const NumberNode*>(y)->value;
    case Kind::boolean: return x->flagA == y->flagA;
    case Kind::string:
    case Kind::error: return formula::canonicallyEqual(textNode(x).text, textNode(y).text);
    case Kind::name:
        return formula::canonicallyEqual(textNode(x).text, textNode(y).text) &&
               sameSheet(textNode(x).sheet, textNode(y).sheet);
    case Kind::unparsed:
        return x->dialect == y->dialect && formula::canonicallyEqual(textNode(x).text, textNode(y).text);
    case Kind::ref:
    case Kind::column:
    case Kind::row:
        return refNode(x).cell == refNode(y).cell && x->flagA == y->flagA && x->flagB == y->flagB &&
               sameSheet(refNode(x).sheet, refNode(y).sheet);
    case Kind::range:
    case Kind::unary:
    case Kind::binary:
        // Ranges never set `op`, so both sides hold the default and the test passes for them.
        if (x->op != y->op) return false;
        push(pair(x).first, pair(y).first);
        push(pair(x).second, pair(y).second);
        return true;
    case Kind::call: {
        const auto &a = callNode(x), &b = callNode(y);
        // The sizes must match before the loop, which indexes both argument lists with one
        // counter. Function names differing only in letter case are unequal.
        if (a.args.size() != b.args.size() || !formula::canonicallyEqual(a.name, b.name)) return false;
        for (std::size_t i = 0; i < a.args.size(); ++i) push(a.args[i], b.args[i]);
        return true;
    }
    case Kind::array: {
        const auto &a = arrayNode(x).rows, &b = arrayNode(y).rows;
        if (a.size() != b.size()) return false;
        for (std::size_t r = 0; r < a.size(); ++r) {
            if (a[r].size() != b[r].size()) return false;
            for (std::size_t i = 0; i < a[r].size(); ++i) push(a[r][i], b[r][i]);
        }
        return true;
    }
    case Kind::missing: return true;
    }
    return false;
}

}  // namespace

bool FormulaExpr::operator==(const FormulaExpr& other) const noexcept {
    formula::WorkStack<std::pair<const Node*, const Node*>> work;
    work.push({node_, other.node_});
    while (!work.empty()) {
        const auto [x, y] = work.pop();
        if (x == y) continue;
        // A null pointer is `missing`; two of them were already accepted as identical above, so
        // one null here means a mismatch. Comparing kinds first is what allows equalShallow to
        // cast both nodes to the same type. For A1+1 against A1+2 the roots agree, the A1 pair
        // agrees unless it was the same node, and the number pair returns false.
        if (!x || !y || x->kind != y->kind) return false;
        if (!equalShallow(x, y, work)) return false;
    }
    return true;
}

// Feeds the nodes to the seed parent first, then the children from left to right. Whatever ==
// ignores must stay out of the hash, or equal trees would hash differently; height and the
// reference count are therefore not fed. Sub-trees that occur several times are walked at each
// occurrence.
std::size_t FormulaExpr::hash() const noexcept {
    namespace h = hashing;
    std::size_t seed = 0;
    auto feedSheet = [&seed](const std::optional<std::string>& sheet) {
        // The presence flag keeps a tree without a sheet apart from one whose sheet name is empty.
        h::combine(seed, sheet ? 1 : 0);
        if (sheet) h::combine(seed, formula::canonicalHash(*sheet));
    };
    formula::WorkStack<const Node*> work;
    work.push(node_);
    auto pushReversed = [&work](const std::vector<FormulaExpr>& items) {
        // The work list returns the last item pushed first, so pushing backwards makes the items
        // come out in reading order.
        for (auto it = items.rbegin(); it != items.rend(); ++it) work.push(nodeOf(*it));
    };
    while (!work.empty()) {
        const Node* n = work.pop();
        if (!n) {
            h::combine(seed, std::size_t(Kind::missing));
            continue;
        }
        h::combine(seed, std::size_t(n->kind));
        switch (n->kind) {
        case Kind::number: h::combine(seed, static_cast<const NumberNode*>(n)->value.hash()); break;
        case Kind::boolean: h::combine(seed, n->flagA); break;
        case Kind::string:
        case Kind::error:
        case Kind::name:
        case Kind::unparsed:
            // The hash has to follow canonical equivalence, as == does: "é" as one code point and
            // as "e" with a combining accent are equal texts, and hashing their bytes would tell
            // them apart.
            h::combine(seed, formula::canonicalHash(textNode(n).text));
            if (n->kind == Kind::name) feedSheet(textNode(n).sheet);
            if (n->kind == Kind::unparsed) h::combine(seed, std::size_t(n->dialect));
            break;
        case Kind::ref:
        case Kind::column:
        case Kind::row:
            h::combine(seed, h::all(refNode(n).cell.row, refNode(n).cell.column, n->flagA, n->flagB));
            feedSheet(refNode(n).sheet);
            break;
        case Kind::range:
        case Kind::unary:
        case Kind::binary:
            h::combine(seed, std::size_t(n->op));
            // The second child is pushed first so that the first one is hashed first. For a unary
            // node the second is null and adds the `missing` value, the same for every unary node.
            work.push(nodeOf(pair(n).second));
            work.push(nodeOf(pair(n).first));
            break;
        case Kind::call:
            h::combine(seed, formula::canonicalHash(callNode(n).name));
            h::combine(seed, callNode(n).args.size());
            pushReversed(callNode(n).args);
            break;
        case Kind::array: {
            const auto& rows = arrayNode(n).rows;
            h::combine(seed, rows.size());
            // The row lengths record the shape, since the elements follow as one flat sequence.
            // {1,2;3} and {1;2,3} hold the same numbers, but feed 2, 2, 1 and 2, 1, 2 before them.
            for (const auto& row : rows) h::combine(seed, row.size());
            for (auto it = rows.rbegin(); it != rows.rend(); ++it) pushReversed(*it);
            break;
        }
        case Kind::missing: break;
        }
    }
    return seed;
}

// --- Queries ---

std::optional<std::string> FormulaExpr::referenceSheet() const {
    switch (kind()) {
    case Kind::ref:
    case Kind::column:
    case Kind::row: return refNode(node_).sheet;
    case Kind::call: {
        const auto& c = callNode(node_);
        // The name must match exactly, letter case included. The argument is asked in turn, so
        // nested calls of this kind are looked through; a range as the argument gives none, even
        // when its ends name sheets.
        if (c.name == "_xlfn.ANCHORARRAY" && c.args.size() == 1) return c.args.front().referenceSheet();
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

bool FormulaExpr::isSheetSpan() const {
    if (kind() != Kind::range) return false;
    const auto& start = pair(node_).first;
    const auto& end = pair(node_).second;
    if (!isRef(start.kind()) || !isRef(end.kind())) return false;
    const auto& first = start.sheet();
    const auto& last = end.sheet();
    // Both ends must carry a sheet of their own. Sheet1!A1 to a plain B2 is no span, nor are two
    // ends naming the same sheet, also when the name is composed differently in Unicode.
    return first && last && !formula::canonicallyEqual(*first, *last);
}

namespace {

void collectLeaves(const FormulaExpr& e, std::vector<FormulaExpr>& out) {
    // Copying a leaf into `out` copies a handle, so the result shares its nodes with the tree. A
    // range adds its two ends separately: A1:B2 gives A1 and B2. The recursion goes as deep as the
    // tree is high.
    if (e.kind() == Kind::ref || e.kind() == Kind::column || e.kind() == Kind::row) out.push_back(e);
    else formula::forEachChild(e, [&out](const FormulaExpr& child) { collectLeaves(child, out); });
}

// Compares exactly, so the name must already be upper-cased.
bool isDataTypeFunction(std::string_view upper) {
    return upper == "STOCK" || upper == "STOCKH" || upper == "CURRENCY" || upper == "CURRENCYH" ||
           upper == "CURRENCYCONVERT" || upper == "CURRENCYCODE";
}

bool findDataTypeFunction(const FormulaExpr& e, std::optional<std::string>& found) {
    // The call itself is tested before its arguments, so in STOCK(CURRENCY(...)) the outer name is
    // reported. `found` is written only on a match and stays empty otherwise.
    if (e.kind() == Kind::call) {
        std::string upper = text::upperCased(e.text());
        if (isDataTypeFunction(upper)) {
            found = std::move(upper);
            return true;
        }
    }
    return formula::anyChild(e, [&found](const FormulaExpr& child) { return findDataTypeFunction(child, found); });
}

bool inexpressibleInOds(const FormulaExpr& e) {
    if (e.kind() == Kind::call && FormulaFunctionNames::isXlsxOnly(e.text())) return true;
    // Only a name that is a direct operand counts at this node; a name deeper inside an operand,
    // such as an argument of a call, does not make this intersection inexpressible.
    if (e.kind() == Kind::binary && e.op() == FormulaOp::intersect &&
        (e.left().kind() == Kind::name || e.right().kind() == Kind::name))
        return true;
    return formula::anyChild(e, inexpressibleInOds);
}

}  // namespace

std::vector<FormulaExpr> FormulaExpr::referenceLeaves() const {
    std::vector<FormulaExpr> out;
    collectLeaves(*this, out);
    return out;
}

std::optional<std::string> FormulaExpr::firstDataTypeFunction() const {
    std::optional<std::string> found;
    // The returned flag is not needed, because `found` has a value exactly when the search
    // succeeded.
    findDataTypeFunction(*this, found);
    return found;
}

bool FormulaExpr::isExpressible(SheetFormat dialect) const {
    // Dialects other than ods are answered without walking the tree.
    return dialect != SheetFormat::ods || !inexpressibleInOds(*this);
}

}  // namespace razad
