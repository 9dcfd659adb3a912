#pragma once

#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/Decimal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace razad {

// The operators of the formula language, in their declared order. `union_`
// is the list operator "," ("~" in OpenDocument); the trailing underscore
// only avoids the C++ keyword.
enum class FormulaOp : std::uint8_t {
    add, subtract, multiply, divide, power, concat,
    equal, notEqual, less, lessOrEqual, greater, greaterOrEqual,
    negate, plus, percent, intersect, union_,
};
inline constexpr std::array<FormulaOp, 17> allFormulaOps = {
    FormulaOp::add,     FormulaOp::subtract,    FormulaOp::multiply,  FormulaOp::divide,  FormulaOp::power,
    FormulaOp::concat,  FormulaOp::equal,       FormulaOp::notEqual,  FormulaOp::less,    FormulaOp::lessOrEqual,
    FormulaOp::greater, FormulaOp::greaterOrEqual, FormulaOp::negate, FormulaOp::plus,    FormulaOp::percent,
    FormulaOp::intersect, FormulaOp::union_,
};
// "+", "-", ..., " " for intersect, "," for union (the xlsx texts).
std::string_view formulaOpSymbol(FormulaOp op) noexcept;
// Comparisons 10, & 20, + - 30, * / 40, ^ 50, % 60, unary signs 70,
// intersect and union 80; shared by the parser and the printer.
int formulaOperatorPrecedence(FormulaOp op) noexcept;

// A spreadsheet formula as a tree, independent of the dialect it was read
// from. A value: copying copies one handle to an immutable, reference-counted
// node (counts are atomic), so sub-trees are shared and any number of threads
// may read, copy, compare and hash one tree at once. A changed tree is a new
// tree built beside the old one.
//
// Depth: trees from the parser are at most `maxHeight` nodes high. The
// queries and rewrites recurse along the tree; destruction, equality and
// hashing never recurse, so even a hand-built tree of any depth is compared,
// hashed and released without exhausting the stack.
class FormulaExpr {
public:
    // The cases, in their declared order.
    enum class Kind : std::uint8_t {
        number, string, boolean, error, ref, column, row, name,
        range, unary, binary, call, array, missing, unparsed,
    };
    // The axis of a row or column insertion or deletion.
    enum class Axis : std::uint8_t { rows, columns };

    // The parser refuses formulas whose tree would be higher than this. A
    // cell holds at most 8,192 characters, so at most 4,096 operands: every
    // formula a spreadsheet can hold stays within it, and the recursive walks
    // need about a megabyte of stack at the bound.
    static constexpr std::uint32_t maxHeight = 4096;

    FormulaExpr() noexcept = default;  // `missing`
    FormulaExpr(const FormulaExpr& other) noexcept;
    FormulaExpr(FormulaExpr&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    FormulaExpr& operator=(const FormulaExpr& other) noexcept;
    FormulaExpr& operator=(FormulaExpr&& other) noexcept;
    ~FormulaExpr();

    // The fifteen cases. Numbers are exact decimals; texts are UTF-8.
    static FormulaExpr number(Decimal value);
    static FormulaExpr string(std::string text);  // without its quotes
    static FormulaExpr boolean(bool value);
    static FormulaExpr error(std::string text);  // "#REF!"
    static FormulaExpr ref(CellRef cell, std::optional<std::string> sheet = std::nullopt, bool absRow = false,
                           bool absCol = false);
    static FormulaExpr column(std::int64_t column, std::optional<std::string> sheet = std::nullopt, bool abs = false);
    static FormulaExpr row(std::int64_t row, std::optional<std::string> sheet = std::nullopt, bool abs = false);
    static FormulaExpr name(std::string text, std::optional<std::string> sheet = std::nullopt);
    static FormulaExpr range(FormulaExpr start, FormulaExpr end);
    static FormulaExpr unary(FormulaOp op, FormulaExpr operand);
    static FormulaExpr binary(FormulaOp op, FormulaExpr left, FormulaExpr right);
    static FormulaExpr call(std::string name, std::vector<FormulaExpr> arguments);
    static FormulaExpr array(std::vector<std::vector<FormulaExpr>> rows);
    static FormulaExpr missing() noexcept { return FormulaExpr(); }
    // Text the parser refused, as written after prefix removal, and its dialect.
    static FormulaExpr unparsed(std::string text, SheetFormat dialect);

    Kind kind() const noexcept { return node_ ? node_->kind : Kind::missing; }
    bool isUnparsed() const noexcept { return kind() == Kind::unparsed; }

    // Payload accessors. Each answers for the cases named; any other case
    // gives an empty or zero value.
    const Decimal& decimal() const noexcept;                  // number
    bool booleanValue() const noexcept;                       // boolean
    // string, error, name (the name), call (the function name), unparsed.
    const std::string& text() const noexcept;
    const std::optional<std::string>& sheet() const noexcept;  // ref, column, row, name
    CellRef cell() const noexcept;                            // ref
    bool absRow() const noexcept;                             // ref
    bool absCol() const noexcept;                             // ref
    std::int64_t index() const noexcept;                      // column, row: the number
    bool isAbsolute() const noexcept;                         // column, row: "$" written
    FormulaOp op() const noexcept;                            // unary, binary
    const FormulaExpr& operand() const noexcept;              // unary
    const FormulaExpr& left() const noexcept;                 // binary
    const FormulaExpr& right() const noexcept;                // binary
    const FormulaExpr& rangeStart() const noexcept;           // range
    const FormulaExpr& rangeEnd() const noexcept;             // range
    const std::vector<FormulaExpr>& arguments() const noexcept;            // call
    const std::vector<std::vector<FormulaExpr>>& rows() const noexcept;    // array
    SheetFormat dialect() const noexcept;                     // unparsed

    // Nodes on the longest path down from here: 1 for a leaf.
    std::uint32_t height() const noexcept { return node_ ? node_->height : 1; }
    // Both handles hold the very same node (a cheap "unchanged" test).
    bool isSameNode(const FormulaExpr& other) const noexcept { return node_ == other.node_; }

    // Structural equality: same case, payloads equal field by field; numbers
    // by value (1.5 equals 1.50), texts by canonical equivalence, letter case
    // included (sum differs from SUM).
    bool operator==(const FormulaExpr& other) const noexcept;
    std::size_t hash() const noexcept;  // agrees with ==

    // The sheet a reference-like tree points into: that of a ref, column or
    // row, or of the one argument of a "_xlfn.ANCHORARRAY" call; else none.
    std::optional<std::string> referenceSheet() const;
    // A range between two ref, column or row ends that name different
    // sheets: a reference across every sheet from the start's to the end's,
    // in the workbook's order, over the rectangle between the two ends
    // (Sheet1:Sheet3!A1:B2, [Sheet1.A1:Sheet3.B2] in OpenDocument).
    bool isSheetSpan() const;
    // The ref, column and row leaves in reading order (looks through unary
    // nodes, ranges, operators, calls and arrays; names give nothing).
    std::vector<FormulaExpr> referenceLeaves() const;
    // The upper-cased name of the first call, depth first with a call before
    // its arguments, to STOCK, STOCKH, CURRENCY, CURRENCYH, CURRENCYCONVERT
    // or CURRENCYCODE; none when there is none.
    std::optional<std::string> firstDataTypeFunction() const;
    // Whether the tree can be written in the dialect: always outside ods; in
    // ods not when it calls an xlsx-only function or intersects a name.
    bool isExpressible(SheetFormat dialect) const;

    // --- Reference rewriting (pure: the tree itself never changes; unchanged
    // sub-trees are shared with the result). ---

    // Inserts every sheet name a ref, column, row or name carries, as written.
    void collectSheetNames(std::unordered_set<std::string>& names) const;
    std::unordered_set<std::string> referencedSheetNames() const;
    // Bottom-up over every node, children before parents: each composite is
    // rebuilt from its transformed children, then handed to the transform;
    // whatever the transform returns replaces the node.
    FormulaExpr transformReferences(const std::function<FormulaExpr(const FormulaExpr&)>& transform) const;

    // Row or column edits: a positive count inserts that many lines before
    // `position` (1-based), a negative one deletes -count lines starting at
    // it. Deleted references become the error "#REF!"; a reference pushed
    // past the last row (1,048,576) or column (XFD) too, while a range end
    // pushed past it stops at the edge. A count of 0 or a position below 1
    // changes nothing. The variants differ in which references they move:
    //   shiftReferences: all of them, every sheet of a span included;
    //   shiftReferencesOnSheet: those without a sheet, and those naming
    //     `sheet` when it is given;
    //   shiftReferencesNamingSheet: only those naming `sheet`;
    //   shiftReferencesWhere: those whose sheet (none for no sheet) passes.
    // Sheet names compare exactly, letter case included. The edit of one
    // sheet leaves a reference across sheets (isSheetSpan) where it is on the
    // others, so when that sheet lies within the span, from an end's name or
    // by `sheetOrder` (the workbook's sheet names in order), the span only
    // grows by lines inserted inside it and loses the lines deleted from it;
    // for shiftReferencesWhere the sheet of either end decides.
    FormulaExpr shiftReferences(std::int64_t count, Axis axis, std::int64_t position) const;
    FormulaExpr shiftReferencesOnSheet(std::int64_t count, Axis axis, std::int64_t position,
                                       const std::optional<std::string>& sheet,
                                       std::span<const std::string> sheetOrder = {}) const;
    FormulaExpr shiftReferencesNamingSheet(std::int64_t count, Axis axis, std::int64_t position,
                                           std::string_view sheet, std::span<const std::string> sheetOrder = {}) const;
    FormulaExpr shiftReferencesWhere(std::int64_t count, Axis axis, std::int64_t position,
                                     const std::function<bool(const std::optional<std::string>&)>& selects) const;
    // Every ref, column, row and name whose sheet is exactly `oldName` gets `newName`.
    FormulaExpr renameSheetReferences(std::string_view oldName, std::string_view newName) const;

    // The shared part of every node; the cases' payloads extend it (internal).
    struct Node {
        mutable std::atomic<std::uint64_t> refs{1};
        Kind kind;
        bool flagA = false;  // ref: absRow; column, row: abs; boolean: the value
        bool flagB = false;  // ref: absCol
        FormulaOp op = FormulaOp::add;
        SheetFormat dialect = SheetFormat::xlsx;
        std::uint32_t height = 1;

        explicit Node(Kind k) : kind(k) {}
    };

private:
    friend struct FormulaNodeAccess;
    explicit FormulaExpr(const Node* node) noexcept : node_(node) {}
    const Node* node_ = nullptr;
};

}  // namespace razad

template <>
struct std::hash<razad::FormulaExpr> {
    std::size_t operator()(const razad::FormulaExpr& e) const noexcept { return e.hash(); }
};
