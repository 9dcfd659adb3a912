/*
 * Turns formula text into an expression tree in two passes. First tokenize drops the white space
 * between tokens and lets readToken cut off one token at a time. Then parseTop hands the whole
 * list to a Parser, which descends from the loosest operators to single operands and builds the
 * nodes on the way back. The Parser's methods share a position in the list and a nesting count,
 * and on success they leave the position just after what they read. The two parse functions differ
 * only in whether a comparison may stand at the top level.
 */
#include "ScrivletCore/Formula/FormulaParser.h"

#include "ScrivletCore/Document/NumberText.h"
#include "ScrivletCore/Formula/FormulaText.h"

#include <QChar>

#include <charconv>
#include <cmath>

namespace scrivlet::FormulaParser {

namespace {

using formula_text::codePointAt;
using formula_text::isLetter;
using formula_text::isMark;
using formula_text::isNumber;

bool isSpace(char32_t c) noexcept { return QChar::isSpace(c); }

// Operator texts share static data, so long formulas allocate nothing for them.
// `c` is one of the characters of `singleOperators`.
constexpr QStringView singleOperators = u"=+-*/^&%";
// The texts must stay in the order of singleOperators, since the index found there picks the text
// here. A character outside that list would give index -1, so readToken checks for membership
// first.
QString singleOperator(char32_t c) {
    static const QString texts[] = {QStringLiteral("="), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"),
                                    QStringLiteral("/"), QStringLiteral("^"), QStringLiteral("&"), QStringLiteral("%")};
    return texts[singleOperators.indexOf(QChar(char16_t(c)))];
}

// The C locale's reading of a number token, read whole. ASCII tokens (all but
// the failing ones) are read in place; only what from_chars leaves undecided
// (underflow, overflow) goes through the C library.
std::optional<double> numberValue(QStringView token) {
    char ascii[64];
    if (token.size() < qsizetype(sizeof ascii)) {
        qsizetype n = 0;
        for (; n < token.size() && token[n].unicode() < 0x80; ++n)
            ascii[n] = char(token[n].unicode());
        if (n == token.size()) {
            double value = 0;
            const auto [end, ec] = std::from_chars(ascii, ascii + n, value);
            if (ec == std::errc() && end == ascii + n)
                return value;
            // A token read only in part is refused here: for "1.2.3" from_chars succeeds with 1.2
            // but stops at the second point, so the end does not match.
            if (ec != std::errc::result_out_of_range)
                return std::nullopt;
        }
    }
    return number_text::readStrictDouble(token);
}

// Reads one token at `i` and advances it; false when the text cannot be tokenized.
bool readToken(QStringView s, qsizetype& i, std::vector<Token>& out) {
    qsizetype units = 1;
    const char32_t c = codePointAt(s, i, &units);
    // Gives 0 past the end of the text, which is no number character, so callers need no bounds
    // check of their own.
    const auto peek = [&s](qsizetype at) -> char32_t {
        qsizetype n = 1;
        return at < s.size() ? codePointAt(s, at, &n) : 0;
    };
    const auto push = [&out](Token::Kind kind, QString text = QString(), double number = 0) {
        out.push_back(Token{kind, number, std::move(text)});
    };

    // A point starts a number only when a number character follows it: ".5" is a number, while a
    // lone "." falls through to the switch and fails.
    if (isNumber(c) || (c == U'.' && i + 1 < s.size() && isNumber(peek(i + 1)))) {
        const qsizetype start = i;
        while (i < s.size()) {
            const char32_t d = codePointAt(s, i, &units);
            if (!isNumber(d) && d != U'.')
                break;
            i += units;
        }
        // The exponent belongs to the number only when a digit follows the "e" and its optional
        // sign, so i moves on only after that check. "2e+3" is one token; "2e+" leaves 2 as the
        // number and "e" to start an identifier.
        if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
            qsizetype j = i + 1;
            if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
                ++j;
            if (j < s.size() && isNumber(peek(j))) {
                i = j;
                while (i < s.size() && isNumber(codePointAt(s, i, &units)))
                    i += units;
            }
        }
        // Two points, digits of other scripts and values beyond a double fail here.
        const std::optional<double> v = numberValue(s.mid(start, i - start));
        if (!v || !std::isfinite(*v))
            return false;
        push(Token::Kind::number, QString(), *v);
        return true;
    }
    if (c == U'"') {
        QString text;
        // Starts after the opening quote. A doubled quote stands for one quote in the text, so
        // "a""b" yields a"b; a single one ends the token, and a text that is never closed fails.
        for (++i;; ++i) {
            if (i >= s.size())
                return false;
            if (s[i] == u'"') {
                if (i + 1 < s.size() && s[i + 1] == u'"') {
                    text += u'"';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            text += s[i];
        }
        push(Token::Kind::string, std::move(text));
        return true;
    }
    if (c == U'\'') {
        // The first apostrophe after the opening one closes the name, and "!" must follow at once.
        // Both are left out of the token's text, hence the step of two past the closing
        // apostrophe.
        const qsizetype close = s.indexOf(u'\'', i + 1);
        if (close < 0 || close + 1 >= s.size() || s[close + 1] != u'!')
            return false;
        push(Token::Kind::sheet, s.mid(i + 1, close - i - 1).toString());
        i = close + 2;
        return true;
    }
    // Function names, TRUE and FALSE, cell addresses and unquoted sheet names are all read here;
    // "$" is accepted so that "$B$3" stays one token for parseCellAddress.
    if (isLetter(c) || c == U'_' || c == U'$') {
        const qsizetype start = i;
        while (i < s.size()) {
            const char32_t d = codePointAt(s, i, &units);
            // Marks continue the character before them, so a decomposed letter stays one letter.
            if (!(isLetter(d) || isNumber(d) || isMark(d) || d == U'_' || d == U'.' || d == U'$'))
                break;
            i += units;
        }
        const QString name = s.mid(start, i - start).toString();
        // Only a "!" directly after the name makes it a sheet: "Sheet2!A1" gives a sheet token
        // "Sheet2" and then an identifier "A1".
        if (i < s.size() && s[i] == u'!') {
            ++i;
            push(Token::Kind::sheet, name);
        } else {
            push(Token::Kind::identifier, name);
        }
        return true;
    }
    // Steps past the character before the switch, so that s[i] below is the one after it, as the
    // two-character operators need.
    i += units;
    switch (c) {
    case U'(':
        push(Token::Kind::lparen);
        return true;
    case U')':
        push(Token::Kind::rparen);
        return true;
    case U',':
    case U';':
        push(Token::Kind::comma);
        return true;
    case U':':
        push(Token::Kind::colon);
        return true;
    case U'<':
        if (i < s.size() && (s[i] == u'=' || s[i] == u'>')) {
            // The text is chosen before i moves on, because the choice still reads s[i].
            push(Token::Kind::op, s[i] == u'=' ? QStringLiteral("<=") : QStringLiteral("<>"));
            ++i;
        } else {
            push(Token::Kind::op, QStringLiteral("<"));
        }
        return true;
    case U'>':
        if (i < s.size() && s[i] == u'=') {
            push(Token::Kind::op, QStringLiteral(">="));
            ++i;
        } else {
            push(Token::Kind::op, QStringLiteral(">"));
        }
        return true;
    default:
        // The range check comes before the narrowing to 16 bits; without it U+1002B would be cut
        // to U+002B and pass for "+".
        if (c > 0xFFFF || !singleOperators.contains(QChar(char16_t(c))))
            return false;
        push(Token::Kind::op, singleOperator(c));
        return true;
    }
}

// Recursive descent over the tokens, one token of look-ahead (two for calls and
// sheet references). Each level returns nothing on failure; the failure then
// travels up unchanged.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    std::optional<FormulaExpression> top(bool comparisonAllowed) {
        std::optional<FormulaExpression> e = comparisonAllowed ? comparison() : concatenation();
        // Tokens left over mean failure. With comparisons not allowed, "A1>5" stops after A1 with
        // two tokens unread and so gives nothing.
        if (!e || pos_ != tokens_.size())
            return std::nullopt;
        return e;
    }

private:
    const Token* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
    bool peekOp(std::initializer_list<const char16_t*> ops) const {
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::op)
            return false;
        for (const char16_t* op : ops) {
            if (t->text == QStringView(op))
                return true;
        }
        return false;
    }
    bool peekKind(Token::Kind kind) const {
        const Token* t = peek();
        return t && t->kind == kind;
    }

    // The binary levels, loosest first: comparison, "&", "+" and "-", "*" and
    // "/", "^". Each is left-associative over the next; 0 when no binary
    // operator is next.
    int precedence() const {
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::op || t->text.isEmpty())
            return 0;
        // The first character is enough, as "<", "<=" and "<>" share one level. "%" lands on 0
        // because percented handles it as a suffix.
        switch (t->text[0].unicode()) {
        case u'=':
        case u'<':
        case u'>':
            return 1;
        case u'&':
            return 2;
        case u'+':
        case u'-':
            return 3;
        case u'*':
        case u'/':
            return 4;
        case u'^':
            return 5;
        default:
            return 0;
        }
    }

    // Operands joined by operators of at least `minimum` precedence. Climbing the
    // levels in one function keeps each nesting level to a few stack frames.
    std::optional<FormulaExpression> binary(int minimum) {
        std::optional<FormulaExpression> left = percented();
        for (int p = precedence(); left && p >= minimum; p = precedence()) {
            QString op = tokens_[pos_++].text;
            // The right side takes only tighter operators, which makes equal ones group to the
            // left: in 1-2-3 the call binary(4) returns just 2, and the loop then subtracts 3 from
            // 1-2. Nothing binds tighter than "^", so its right side is read directly, and 2^3^2
            // becomes (2^3)^2.
            std::optional<FormulaExpression> right = p == 5 ? percented() : binary(p + 1);
            if (!right)
                return std::nullopt;
            left = FormulaExpression::binary(std::move(op), std::move(*left), std::move(*right));
        }
        return left;
    }

    std::optional<FormulaExpression> comparison() { return binary(1); }
    std::optional<FormulaExpression> concatenation() { return binary(2); }

    // A unary operand wrapped once for each "%" after it.
    std::optional<FormulaExpression> percented() {
        // Signs are read below this level, so they bind tighter than "%" and "^": -2^2 is built as
        // (-2)^2.
        std::optional<FormulaExpression> e = unary();
        while (e && peekOp({u"%"})) {
            ++pos_;
            e = FormulaExpression::percent(std::move(*e));
        }
        return e;
    }

    std::optional<FormulaExpression> unary() {
        // Every nesting level passes here, so this one count bounds the recursion.
        if (depth_ >= maxNesting)
            return std::nullopt;
        ++depth_;
        std::optional<FormulaExpression> e;
        if (peekOp({u"-"})) {
            ++pos_;
            if (std::optional<FormulaExpression> operand = unary())
                e = FormulaExpression::unary(QStringLiteral("-"), std::move(*operand));
        } else if (peekOp({u"+"})) {
            // A plus sign leaves no node in the tree; only its operand is returned.
            ++pos_;
            e = unary();
        } else {
            e = primary();
        }
        // Reached whether or not the operand parsed, since nothing returns between the increment
        // and here, so the count stays balanced.
        --depth_;
        return e;
    }

    std::optional<FormulaExpression> primary() {
        const Token* t = peek();
        if (!t)
            return std::nullopt;
        // The token is consumed before it is known to fit. Failure does not step back, which is
        // fine because it ends the whole parse.
        ++pos_;
        switch (t->kind) {
        case Token::Kind::number:
            return FormulaExpression::number(t->number);
        case Token::Kind::string:
            return FormulaExpression::string(t->text);
        case Token::Kind::identifier:
            // The parenthesis is tested before the address, because names such as LOG10 are also
            // valid cell addresses.
            if (peekKind(Token::Kind::lparen)) {
                ++pos_;
                return call(formula_text::upper(t->text));
            }
            // An address holds digits, so it never upper-cases to TRUE or FALSE:
            // trying it first spares addresses the case mapping.
            if (const std::optional<CellAddress> a = parseCellAddress(t->text))
                return reference(std::nullopt, *a);
            // Only short names can upper-case to TRUE or FALSE.
            if (t->text.size() <= 10) {
                if (const QString u = formula_text::upper(t->text); u == u"TRUE" || u == u"FALSE")
                    return FormulaExpression::boolean(u == u"TRUE");
            }
            return std::nullopt;
        case Token::Kind::sheet: {
            const Token* address = peek();
            if (!address || address->kind != Token::Kind::identifier)
                return std::nullopt;
            const std::optional<CellAddress> a = parseCellAddress(address->text);
            if (!a)
                return std::nullopt;
            ++pos_;
            return reference(t->text, *a);
        }
        case Token::Kind::lparen: {
            // Comparisons are allowed inside parentheses whatever the top level permits. The
            // parentheses leave no node of their own; the shape of the tree keeps the grouping.
            std::optional<FormulaExpression> inner = comparison();
            if (!inner || !peekKind(Token::Kind::rparen))
                return std::nullopt;
            ++pos_;
            return inner;
        }
        default:
            return std::nullopt;
        }
    }

    // After "NAME(": the arguments up to the closing parenthesis.
    std::optional<FormulaExpression> call(QString name) {
        std::vector<FormulaExpression> arguments;
        // An empty argument list is accepted only here. After a comma an argument must follow, so
        // "F()" parses but "F(1,)" fails.
        if (peekKind(Token::Kind::rparen)) {
            ++pos_;
            return FormulaExpression::call(std::move(name), std::move(arguments));
        }
        for (;;) {
            std::optional<FormulaExpression> argument = comparison();
            if (!argument)
                return std::nullopt;
            arguments.push_back(std::move(*argument));
            if (peekKind(Token::Kind::comma)) {
                ++pos_;
                continue;
            }
            if (!peekKind(Token::Kind::rparen))
                return std::nullopt;
            ++pos_;
            return FormulaExpression::call(std::move(name), std::move(arguments));
        }
    }

    // A cell, or a range when a colon and a second address follow.
    std::optional<FormulaExpression> reference(std::optional<QString> sheet, CellAddress address) {
        FormulaCellRef first{sheet, address.row, address.column};
        if (!peekKind(Token::Kind::colon))
            return FormulaExpression::cell(std::move(first));
        ++pos_;
        // The second corner inherits the first one's sheet unless it names its own, so
        // Sheet2!A1:B2 lies wholly on Sheet2. The corners are passed on in the order written.
        std::optional<QString> secondSheet = sheet;
        if (peekKind(Token::Kind::sheet))
            secondSheet = tokens_[pos_++].text;
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::identifier)
            return std::nullopt;
        const std::optional<CellAddress> second = parseCellAddress(t->text);
        if (!second)
            return std::nullopt;
        ++pos_;
        return FormulaExpression::range(std::move(first), FormulaCellRef{secondSheet, second->row, second->column});
    }

    const std::vector<Token>& tokens_;
    // Index of the next unread token; it only moves forward.
    size_t pos_ = 0;
    // Number of unary calls now active.
    int depth_ = 0;
};

std::optional<FormulaExpression> parseTop(QStringView text, bool comparisonAllowed) {
    const std::optional<std::vector<Token>> tokens = tokenize(text);
    // Empty text and text of white space alone give no tokens and therefore no expression.
    if (!tokens || tokens->empty())
        return std::nullopt;
    return Parser(*tokens).top(comparisonAllowed);
}

// Deliberately narrower than formula_text::isLetter: the column arithmetic in parseCellAddress
// works only for A to Z.
bool isAsciiLetter(QChar c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isAsciiDigit(QChar c) noexcept { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<std::vector<Token>> tokenize(QStringView text) {
    std::vector<Token> tokens;
    tokens.reserve(size_t(text.size() / 2 + 1));
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype units = 1;
        // Line breaks count as white space here, unlike in formula_text::isBlank. Spaces inside
        // quoted texts and sheet names do not reach this test, as readToken takes those tokens
        // whole.
        if (isSpace(codePointAt(text, i, &units))) {
            i += units;
            continue;
        }
        if (!readToken(text, i, tokens))
            return std::nullopt;
    }
    return tokens;
}

std::optional<FormulaExpression> parse(QStringView text) { return parseTop(text, false); }

std::optional<FormulaExpression> parseExpression(QStringView text) { return parseTop(text, true); }

std::optional<CellAddress> parseCellAddress(QStringView s) {
    qsizetype i = 0;
    if (i < s.size() && s[i] == u'$')
        ++i;
    qint64 column = 0;
    const qsizetype lettersStart = i;
    while (i < s.size() && isAsciiLetter(s[i])) {
        if (i - lettersStart == 3)
            return std::nullopt;
        // Letters count from 1, not 0, so that "A" and "AA" differ: "AB" is 1 * 26 + 2 = 28,
        // returned as the zero-based column 27.
        column = column * 26 + (s[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    if (i == lettersStart)
        return std::nullopt;
    if (i < s.size() && s[i] == u'$')
        ++i;
    qint64 row = 0;
    const qsizetype digitsStart = i;
    while (i < s.size() && isAsciiDigit(s[i])) {
        // An eighth digit fails even when it follows leading zeros; the limit also keeps the row
        // far from overflow.
        if (i - digitsStart == 7)
            return std::nullopt;
        row = row * 10 + (s[i].unicode() - u'0');
        ++i;
    }
    // Refuses an address without digits, one with anything after them, and row 0.
    if (i == digitsStart || i != s.size() || row < 1)
        return std::nullopt;
    return CellAddress{row - 1, column - 1};
}

}  // namespace scrivlet::FormulaParser
