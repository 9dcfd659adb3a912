/*
 * Turns formula text into a FormulaExpr tree by recursive descent over the lexer's tokens. The
 * text entry points strip the prefix, tokenize into buffers kept per thread and hand the tokens to
 * Parser. Inside it, parseExpression climbs operator precedence, parseRangeOperand joins ends
 * around ":", and parseOperand reads leaves, calls, arrays and parentheses, which lead back to
 * parseExpression. Errors travel as SheetError exceptions, which only parseFormula turns into an
 * unparsed tree.
 */
#include "RazadUved/Formulas/FormulaParser.h"

#include "RazadUved/Formulas/FunctionNames.h"
#include "RazadUved/Formulas/TokenizeInto.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/UnicodeText.h"

namespace razad {
namespace {

using Token = FormulaToken;
using TK = FormulaToken::Kind;
using EK = FormulaExpr::Kind;

// Bounds the recursion of parseExpression and parseArray through their shared depth. The outermost
// expression is level 1 and each parenthesis adds one, so 63 nested parentheses around a number
// still parse.
constexpr int kMaxNesting = 64;
const std::string kAnchorArray = "_xlfn.ANCHORARRAY";

// The right end of a range takes the sheet of the left end when it names
// none, so Sheet1!A1:B2 has Sheet1 on both ends.
FormulaExpr inheritRangeSheet(const FormulaExpr& left, const FormulaExpr& right) {
    auto sheet = left.referenceSheet();
    if (!sheet) return right;
    switch (right.kind()) {
    case EK::ref:
        if (right.sheet()) return right;
        return FormulaExpr::ref(right.cell(), sheet, right.absRow(), right.absCol());
    case EK::column:
        if (right.sheet()) return right;
        return FormulaExpr::column(right.index(), sheet, right.isAbsolute());
    case EK::row:
        if (right.sheet()) return right;
        return FormulaExpr::row(right.index(), sheet, right.isAbsolute());
    // A spilled end such as B2# is already wrapped in a call here, so the sheet has to go to the
    // cell inside: Sheet1!A1:B2# gets Sheet1 on B2 as well.
    case EK::call:
        if (right.text() == kAnchorArray && right.arguments().size() == 1)
            return FormulaExpr::call(right.text(), {inheritRangeSheet(left, right.arguments().front())});
        return right;
    default: return right;
    }
}

// Decides on the parsed element, not on its token: TRUE has become a boolean by then and passes,
// while other names do not.
bool isArrayLiteral(const FormulaExpr& e) {
    switch (e.kind()) {
    case EK::number:
    case EK::string:
    case EK::boolean:
    case EK::error: return true;
    // A negative number arrives as a negation over a number, so -1 passes; -A1 does not, nor does
    // a number under a plus sign.
    case EK::unary: return e.op() == FormulaOp::negate && e.operand().kind() == EK::number;
    default: return false;
    }
}

// Reads the list once from left to right without backtracking: pos_ only moves forward, so each
// choice rests on the next token and an instance serves a single run().
class Parser {
public:
    Parser(const std::vector<Token>& tokens, SheetFormat dialect) : tokens_(tokens), dialect_(dialect) {}

    FormulaExpr run() {
        int open = 0;
        // Counts the open parentheses before any recursion starts. A stray ")" with nothing open
        // is skipped, so it cannot push the count below zero and make room for deeper nesting
        // later.
        for (const Token& t : tokens_) {
            if (t.kind == TK::lparen && ++open > kMaxNesting) fail("formula nests deeper than 64 levels");
            if (t.kind == TK::rparen && open > 0) --open;
        }
        FormulaExpr tree = parseExpression(0);
        // parseExpression stops quietly at a token it cannot use, so leftovers such as the last
        // ")" in "1)" are caught only here.
        if (pos_ < tokens_.size()) fail("unexpected token after expression");
        return tree;
    }

private:
    const Token& peek() const {
        // A default token has kind end, so past the list every peek gives end and callers need no
        // bounds check.
        static const Token end;
        return pos_ < tokens_.size() ? tokens_[pos_] : end;
    }
    bool peekIs(TK kind) const { return peek().kind == kind; }
    bool peekIsOp(std::string_view symbol) const { return peek().kind == TK::op && peek().text == symbol; }

    [[noreturn]] void fail(std::string detail) const {
        // The offset is the index of the next unread token; a method that has already stepped over
        // a token reports the one after it.
        throw SheetError::formulaSyntax(std::int64_t(pos_), std::move(detail));
    }

    // Long chains of one precedence build a tree without deepening the
    // nesting; the height bound keeps every later walk of it on the stack.
    FormulaExpr bounded(FormulaExpr e) const {
        if (e.height() > FormulaExpr::maxHeight)
            fail("formula nests deeper than " + std::to_string(FormulaExpr::maxHeight) + " levels");
        return e;
    }

    // Holds one level of depth for the life of a scope, so the count also drops when an exception
    // leaves that scope.
    struct Level {
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        int& depth_;
    };

    // Reads operators whose precedence is at least the minimum and leaves a weaker one unread for
    // the caller's loop. Tokens that are no operator, such as ")" or a separator, end it too.
    FormulaExpr parseExpression(int minimum) {
        Level level(depth_);
        if (depth_ > kMaxNesting) fail("formula nests deeper than 64 levels");
        FormulaExpr left = parsePrefixed();
        while (peekIs(TK::op)) {
            const auto op = binaryOperatorForSymbol(peek().text);
            if (!op) break;
            // Percent follows its operand, so there is no right side to read. Under a sign the
            // minimum is 70 and the percent is left to the outer loop: -5% becomes (-5)%. Repeated
            // signs wrap again, as in 5%%.
            if (*op == FormulaOp::percent) {
                if (minimum > 60) break;
                ++pos_;
                left = bounded(FormulaExpr::unary(FormulaOp::percent, std::move(left)));
                continue;
            }
            const int precedence = formulaOperatorPrecedence(*op);
            if (precedence < minimum) break;
            ++pos_;
            // One above the own precedence makes equal operators group to the left: in 1-2-3 the
            // right side stops after 2, and the loop then builds (1-2)-3.
            FormulaExpr right = parseExpression(precedence + 1);
            left = bounded(FormulaExpr::binary(*op, std::move(left), std::move(right)));
        }
        return left;
    }

    FormulaExpr parsePrefixed() {
        if (peekIsOp("-") || peekIsOp("+")) return parseSigned();
        return parseRangeOperand();
    }

    // At a leading "-" or "+": the sign over an operand that binds tighter.
    FormulaExpr parseSigned() {
        const FormulaOp op = peekIsOp("-") ? FormulaOp::negate : FormulaOp::plus;
        ++pos_;
        // The operand goes through parseExpression, so a run of signs such as --1 counts one level
        // for each sign.
        return bounded(FormulaExpr::unary(op, parseExpression(70)));
    }

    // A colon binds tighter than signs and operators, so -A1:B2 negates the whole range. Ranges
    // chain to the left: A1:B2:C3 is (A1:B2):C3. An end cannot begin with a sign, as parseOperand
    // takes none.
    FormulaExpr parseRangeOperand() {
        FormulaExpr left = parseOperand();
        while (peekIs(TK::colon)) {
            ++pos_;
            FormulaExpr right = parseOperand();
            // Must come before the range is built, because that moves from left.
            FormulaExpr end = inheritRangeSheet(left, right);
            left = bounded(FormulaExpr::range(std::move(left), std::move(end)));
        }
        return left;
    }

    FormulaExpr parseOperand() {
        const Token& t = peek();
        switch (t.kind) {
        case TK::number: ++pos_; return FormulaExpr::number(t.number);
        case TK::string: ++pos_; return FormulaExpr::string(t.text);
        case TK::error: ++pos_; return FormulaExpr::error(t.text);
        case TK::ref: {
            ++pos_;
            FormulaExpr ref = FormulaExpr::ref(t.cell, t.sheet, t.absRow, t.absCol);
            // A spill mark has no node of its own: A1# becomes the same call a file stores, with
            // the cell as its only argument.
            if (!peekIs(TK::spill)) return ref;
            ++pos_;
            return FormulaExpr::call(kAnchorArray, {std::move(ref)});
        }
        case TK::column: ++pos_; return FormulaExpr::column(t.cell.column, t.sheet, t.abs);
        case TK::row: ++pos_; return FormulaExpr::row(t.cell.row, t.sheet, t.abs);
        case TK::name: {
            ++pos_;
            // Only a name without a sheet can be a boolean, in whatever case it is written;
            // Sheet1!TRUE stays a name.
            if (!t.sheet) {
                const std::string upper = text::upperCased(t.text);
                if (upper == "TRUE") return FormulaExpr::boolean(true);
                if (upper == "FALSE") return FormulaExpr::boolean(false);
            }
            return FormulaExpr::name(t.text, t.sheet);
        }
        case TK::function: return parseCall();
        case TK::lbrace: return parseArray();
        case TK::lparen: return parseParenthesised();
        default: fail("unexpected token");
        }
    }

    FormulaExpr parseCall() {
        const std::string& written = peek().text;
        ++pos_;
        if (!peekIs(TK::lparen)) fail("expected ( after " + written);
        ++pos_;
        // The tree keeps the stored name and the printer maps it back for its dialect; the error
        // messages use the name as written.
        std::string stored = FormulaFunctionNames::storedName(written, dialect_);
        std::vector<FormulaExpr> args;
        // Handled apart from the loop, which would read the empty list in F() as one missing
        // argument.
        if (peekIs(TK::rparen)) {
            ++pos_;
            return FormulaExpr::call(std::move(stored), std::move(args));
        }
        while (true) {
            // An empty place still counts as an argument: F(1,) has two, the second missing, and
            // F(,) has two missing ones. The separator or parenthesis is left for the checks
            // below.
            if (peekIs(TK::separator) || peekIs(TK::rparen)) args.push_back(FormulaExpr::missing());
            else args.push_back(parseExpression(0));
            if (peekIs(TK::separator)) {
                ++pos_;
                continue;
            }
            if (peekIs(TK::rparen)) {
                ++pos_;
                break;
            }
            fail("expected ) in call to " + written);
        }
        return bounded(FormulaExpr::call(std::move(stored), std::move(args)));
    }

    FormulaExpr parseParenthesised() {
        ++pos_;
        FormulaExpr inner = parseExpression(0);
        // In this dialect a separator inside plain parentheses is a union, so (A1,B1,C1) becomes
        // ((A1,B1),C1). Within a call the argument loop takes the separators first, so a union
        // argument needs parentheses of its own: F((A1,B1)).
        if (dialect_ == SheetFormat::xlsx) {
            while (peekIs(TK::separator)) {
                ++pos_;
                FormulaExpr next = parseExpression(0);
                inner = bounded(FormulaExpr::binary(FormulaOp::union_, std::move(inner), std::move(next)));
            }
        }
        if (!peekIs(TK::rparen)) fail("expected )");
        ++pos_;
        // Parentheses leave no node in the tree; the printer puts them back from precedence.
        return inner;
    }

    // An array constant counts as a level of nesting: its elements are range
    // operands, whose ends may open another constant ({1:{1:{...), and
    // nothing else would bound that recursion.
    FormulaExpr parseArray() {
        Level level(depth_);
        if (depth_ > kMaxNesting) fail("formula nests deeper than 64 levels");
        ++pos_;
        // Starts with one row, so {1,2;3} gives the rows 1,2 and 3, and {} gives a single empty
        // row.
        std::vector<std::vector<FormulaExpr>> rows(1);
        while (true) {
            switch (peek().kind) {
            case TK::end: fail("unterminated array constant");
            case TK::rbrace: ++pos_; return bounded(FormulaExpr::array(std::move(rows)));
            case TK::separator: ++pos_; continue;
            case TK::rowSeparator:
                ++pos_;
                rows.emplace_back();
                continue;
            default: break;
            }
            FormulaExpr element = peekIsOp("-") || peekIsOp("+") ? parseSigned() : parseRangeOperand();
            if (!isArrayLiteral(element)) fail("array constants may only hold literals");
            rows.back().push_back(std::move(element));
        }
    }

    // Held by reference and never changed, so the list must outlive the parser, and token
    // references taken before pos_ moves stay valid.
    const std::vector<Token>& tokens_;
    SheetFormat dialect_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// Also tells parseExpression where to stop: nullopt leaves the token unread. The xlsx and
// OpenDocument intersection signs give the same operator, so trees do not depend on the dialect
// there.
std::optional<FormulaOp> binaryOperatorForSymbol(std::string_view s) {
    if (s == "+") return FormulaOp::add;
    if (s == "-") return FormulaOp::subtract;
    if (s == "*") return FormulaOp::multiply;
    if (s == "/") return FormulaOp::divide;
    if (s == "^") return FormulaOp::power;
    if (s == "&") return FormulaOp::concat;
    if (s == "=") return FormulaOp::equal;
    if (s == "<>") return FormulaOp::notEqual;
    if (s == "<") return FormulaOp::less;
    if (s == "<=") return FormulaOp::lessOrEqual;
    if (s == ">") return FormulaOp::greater;
    if (s == ">=") return FormulaOp::greaterOrEqual;
    if (s == "%") return FormulaOp::percent;
    if (s == "~") return FormulaOp::union_;
    if (s == " " || s == "!") return FormulaOp::intersect;
    return std::nullopt;
}

FormulaExpr parseFormulaTokens(const std::vector<FormulaToken>& tokens, SheetFormat dialect) {
    return Parser(tokens, dialect).run();
}

namespace {

// Each thread keeps its character and token buffers between parses, so that
// reading a million formulas does not allocate them a million times. A
// buffer grown by a huge formula is let go after it.
struct Scratch {
    std::vector<formula::Character> characters;
    std::vector<FormulaToken> tokens;
    // Set while a parse on this thread is using the buffers; an inner parse would otherwise
    // overwrite the tokens the outer one is still reading.
    bool busy = false;

    // Clearing keeps the capacity for the next formula; swapping with an empty vector is what
    // gives the memory back.
    void release() {
        busy = false;
        tokens.clear();
        if (characters.capacity() > 16384) std::vector<formula::Character>().swap(characters);
        if (tokens.capacity() > 4096) std::vector<FormulaToken>().swap(tokens);
    }
};

FormulaExpr parseStripped(std::string_view stripped, SheetFormat dialect) {
    thread_local Scratch scratch;
    if (scratch.busy) {  // re-entered (a transform that parses): fresh buffers
        std::vector<formula::Character> characters;
        std::vector<FormulaToken> tokens;
        formula::tokenizeInto(stripped, dialect, characters, tokens);
        return parseFormulaTokens(tokens, dialect);
    }
    scratch.busy = true;
    // Frees the buffers on every way out. Without it a syntax error would leave busy set, and
    // later parses on the thread would allocate afresh each time.
    struct Release {
        Scratch& s;
        ~Release() { s.release(); }
    } release{scratch};
    formula::tokenizeInto(stripped, dialect, scratch.characters, scratch.tokens);
    return parseFormulaTokens(scratch.tokens, dialect);
}

}  // namespace

FormulaExpr parseFormulaStrict(std::string_view text, SheetFormat dialect) {
    return parseStripped(stripFormulaPrefix(text, dialect), dialect);
}

FormulaExpr parseFormula(std::string_view text, SheetFormat dialect) {
    // Stripped outside the try block because the handler needs the same text; it is a view into
    // the caller's text, so the fallback copies it into a string.
    const std::string_view stripped = stripFormulaPrefix(text, dialect);
    try {
        return parseStripped(stripped, dialect);
    } catch (const SheetError&) {
        return FormulaExpr::unparsed(std::string(stripped), dialect);
    }
}

}  // namespace razad
