/*
 * Computes the formulas of Markdown pipe tables with a small tokenizer, parser and evaluator of
 * its own, which know operators, cell references and literals; a function call parses but
 * evaluates to "#NAME?". evaluate() finds the tables, turns their cells into contents, and builds
 * one evaluator per table, so a formula reads cells of its own table. A formula text passes
 * through tokenize() and Parser into a tree of shared, constant nodes, which the evaluator walks
 * on demand and caches cell by cell. Failures travel as null trees while parsing and as error
 * values while computing.
 */
#include "ScrivletCore/FormulasStandIn/MarkdownFormulas.h"

#include "ScrivletCore/Document/NumberText.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace scrivlet::MarkdownFormulas {

namespace {

// ---- Values ------------------------------------------------------------------

struct Value {
    // The kind decides which of the fields below carries the value. A default Value is blank,
    // which is what an empty cell holds.
    enum class Kind { number, string, boolean, error, blank };
    Kind kind = Kind::blank;
    double number = 0;
    QString text;  // a string, or an error's display text
    bool boolean = false;

    static Value ofNumber(double v) { return {Kind::number, v, {}, false}; }
    static Value ofString(QString s) { return {Kind::string, 0, std::move(s), false}; }
    static Value ofBoolean(bool b) { return {Kind::boolean, 0, {}, b}; }
    static Value ofError(const char* display) { return {Kind::error, 0, QString::fromLatin1(display), false}; }
};

std::optional<double> parseNumber(QStringView raw) {
    QStringView text = text::trimmedBlanks(raw);
    if (text.isEmpty())
        return std::nullopt;
    if (text.endsWith(u'%')) {
        // The sign is cut off and the rest read on its own: "12.5%" becomes 12.5 / 100 = 0.125.
        const std::optional<double> v = number_text::readStrictDouble(text::trimmedBlanks(text.chopped(1)));
        if (!v || !std::isfinite(*v))
            return std::nullopt;
        return *v / 100;
    }
    // Words such as "nan" or "inf" and hexadecimal forms are turned away here, whatever the number
    // reader would make of them, and so stay text.
    for (QChar c : text) {
        if (!c.isNumber() && c != u'+' && c != u'-' && c != u'.' && c != u'e' && c != u'E')
            return std::nullopt;
    }
    const std::optional<double> v = number_text::readStrictDouble(text);
    // A text like "1e999" passes the character test but has no finite value, so it is not a number
    // either.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

Value literalValue(QStringView raw) {
    const QStringView text = text::trimmedBlanks(raw);
    if (text.isEmpty())
        return {};
    // The number reading comes first and TRUE or FALSE second; what fits neither is kept as a
    // string without its outer blanks.
    if (const std::optional<double> n = parseNumber(text))
        return Value::ofNumber(*n);
    const QString upper = text.toString().toUpper();
    if (upper == u"TRUE" || upper == u"FALSE")
        return Value::ofBoolean(upper == u"TRUE");
    return Value::ofString(text.toString());
}

QString formatNumber(double x) {
    // Negative zero compares equal to zero, so it shows as "0" and not "-0".
    if (x == 0)
        return QStringLiteral("0");
    if (!std::isfinite(x))
        return QString::fromLatin1(std::isnan(x) ? "nan" : "inf").prepend(std::signbit(x) ? u"-" : u"");
    char buffer[400];
    // Whole numbers below 1e21 are written with all their digits, so 1e20 shows as 1 and twenty
    // zeros, not in exponent form.
    if (x == std::trunc(x) && std::fabs(x) < 1e21) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 0);
        return QString::fromLatin1(buffer, r.ptr - buffer);
    }
    // Without a format, to_chars gives the shortest text that reads back as the same double, which
    // may be in exponent form.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
    QString text = QString::fromLatin1(buffer, r.ptr - buffer);
    // Between 1e-7 and 1e21 plain digits are wanted: 0.00001 comes out as "1e-05" above and is
    // written again as "0.00001".
    if (text.contains(u'e') && std::fabs(x) >= 1e-7 && std::fabs(x) < 1e21) {
        r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
        return QString::fromLatin1(buffer, r.ptr - buffer);
    }
    // to_chars writes at least two exponent digits; dropping the leading zero turns "1e-08" into
    // "1e-8".
    text.replace(QStringLiteral("e-0"), QStringLiteral("e-"));
    text.replace(QStringLiteral("e+0"), QStringLiteral("e+"));
    return text;
}

QString asText(const Value& v) {
    switch (v.kind) {
    case Value::Kind::number: return formatNumber(v.number);
    case Value::Kind::string:
    case Value::Kind::error: return v.text;
    case Value::Kind::boolean: return v.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // A blank gives the empty text, so joining an empty cell with "&" adds nothing.
    case Value::Kind::blank: return {};
    }
    return {};
}

// ---- Tokens and expressions ------------------------------------------------------

struct Token {
    enum class Kind { number, string, identifier, op, lparen, rparen, comma, colon };
    Kind kind;
    // Filled for number tokens. The text below holds a string without its quotes, an identifier as
    // typed, or the operator.
    double number = 0;
    QString text;
};

std::optional<std::vector<Token>> tokenize(QStringView s) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    const auto isDigit = [](QChar c) { return c.isNumber(); };
    while (i < s.size()) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (isDigit(c) || (c == u'.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
            qsizetype j = i;
            // Digits and dots are taken in one run, so "1.2.3" reaches the number reader whole
            // instead of falling apart into two numbers.
            while (j < s.size() && (isDigit(s[j]) || s[j] == u'.'))
                ++j;
            if (j < s.size() && (s[j] == u'e' || s[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < s.size() && (s[k] == u'+' || s[k] == u'-'))
                    ++k;
                // The exponent is taken in only when a digit follows, as in "2E3" or "2e-3".
                // Otherwise j stays before the "e", which then starts an identifier.
                if (k < s.size() && isDigit(s[k])) {
                    while (k < s.size() && isDigit(s[k]))
                        ++k;
                    j = k;
                }
            }
            const std::optional<double> v = number_text::readStrictDouble(s.mid(i, j - i));
            if (!v)
                return std::nullopt;
            tokens.push_back({Token::Kind::number, *v, {}});
            i = j;
        } else if (c == u'"') {
            QString text;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= s.size())
                    return std::nullopt;
                if (s[j] == u'"') {
                    // A doubled quote stands for one quote inside the text: "a""b" is read as a"b.
                    // Text that ends before the closing quote makes the whole formula fail.
                    if (j + 1 < s.size() && s[j + 1] == u'"') {
                        text += u'"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += s[j++];
            }
            tokens.push_back({Token::Kind::string, 0, text});
            i = j + 1;
        } else if (c.isLetter() || c == u'_' || c == u'$') {
            qsizetype j = i;
            // Digits, "$" and "." belong to the run, so "$B$3" is one identifier; whether it is an
            // address is settled later by cellAddress().
            while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j] == u'$' || s[j] == u'.'))
                ++j;
            tokens.push_back({Token::Kind::identifier, 0, s.mid(i, j - i).toString()});
            i = j;
        } else if (c == u'(' || c == u')' || c == u',' || c == u':') {
            tokens.push_back({c == u'(' ? Token::Kind::lparen
                              : c == u')' ? Token::Kind::rparen
                              : c == u',' ? Token::Kind::comma
                                          : Token::Kind::colon,
                              0, {}});
            ++i;
        } else {
            // The two-character operators must come before "<", ">" and "=", since the first match
            // wins: with "<" in front, "<=" would be read as two operators.
            static const QStringList ops{QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"),
                                         QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("="),
                                         QStringLiteral("+"),  QStringLiteral("-"),  QStringLiteral("*"),
                                         QStringLiteral("/"),  QStringLiteral("^"),  QStringLiteral("&"),
                                         QStringLiteral("%")};
            bool matched = false;
            for (const QString& op : ops) {
                if (s.mid(i).startsWith(op)) {
                    tokens.push_back({Token::Kind::op, 0, op});
                    i += op.size();
                    matched = true;
                    break;
                }
            }
            if (!matched)
                return std::nullopt;
        }
    }
    return tokens;
}

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
    // A literal uses value; a cell uses row and column, a range the second pair as well. Negate
    // and percent have one child, binary two, and a call has its arguments. The op holds the
    // operator or the upper-case function name.
    enum class Kind { literal, cell, range, negate, percent, binary, call };
    Kind kind = Kind::literal;
    Value value;
    qint64 row = 0, column = 0, row2 = 0, column2 = 0;
    QString op;
    std::vector<ExprPtr> children;
};

// "A1", "$B$3": zero-based row and column.
std::optional<std::pair<qint64, qint64>> cellAddress(QStringView text) {
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'$')
        ++i;
    qint64 column = 0;
    const qsizetype letters = i;
    while (i < text.size() && text[i].toUpper() >= u'A' && text[i].toUpper() <= u'Z' && i - letters < 4)
        column = column * 26 + (text[i++].toUpper().unicode() - u'A' + 1);
    if (i == letters)
        return std::nullopt;
    if (i < text.size() && text[i] == u'$')
        ++i;
    const qsizetype digits = i;
    qint64 row = 0;
    // At most nine digits here and four letters above keep both numbers well below 32 bits, which
    // the evaluator's cache key relies on. A longer run leaves characters over and is refused
    // below.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - digits < 9)
        row = row * 10 + (text[i++].unicode() - u'0');
    // Row 0 does not exist in this notation, and characters left after the digits mean the text is
    // no address.
    if (i == digits || i != text.size() || row < 1)
        return std::nullopt;
    return std::pair{row - 1, column - 1};
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    ExprPtr parseAll(bool comparisonAtTop) {
        if (tokens_.empty())
            return nullptr;
        // Starting at concat() leaves a top-level comparison unread: for "A1=2" one of three
        // tokens is used, and the test below refuses the formula. Inside parentheses a comparison
        // is still accepted.
        ExprPtr e = comparisonAtTop ? comparison() : concat();
        return e && at_ == tokens_.size() ? e : nullptr;
    }

private:
    // Deeper nesting than any table formula needs is refused rather than followed.
    static constexpr int maxDepth = 200;

    bool isOp(const char* op) const {
        return at_ < tokens_.size() && tokens_[at_].kind == Token::Kind::op && tokens_[at_].text == QLatin1String(op);
    }
    bool is(Token::Kind kind) const { return at_ < tokens_.size() && tokens_[at_].kind == kind; }

    static ExprPtr binary(QString op, ExprPtr l, ExprPtr r) {
        // A missing operand makes the whole node null, so a failure deep in the formula reaches
        // parseAll() as null.
        if (!l || !r)
            return nullptr;
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Kind::binary;
        e->op = std::move(op);
        e->children = {std::move(l), std::move(r)};
        return e;
    }

    template <typename Next>
    ExprPtr level(std::initializer_list<const char*> ops, Next next) {
        // Reads a chain of operators of equal rank and groups it from the left: 8-3-2 becomes
        // (8-3)-2 = 3. The next argument is the method for the operators that bind tighter.
        ExprPtr left = (this->*next)();
        for (;;) {
            const char* found = nullptr;
            for (const char* op : ops) {
                // isOp() compares the whole token text, so "<" does not match a "<=" token and at
                // most one entry is found.
                if (isOp(op))
                    found = op;
            }
            if (!left || !found)
                return left;
            ++at_;
            left = binary(QString::fromLatin1(found), left, (this->*next)());
        }
    }

    // The methods from here to unary() are the ranks, loosest first. Each hands its operands to
    // the next, so in 1+2*3 the product is complete before additive() joins it.
    ExprPtr comparison() { return level({"=", "<>", "<", "<=", ">", ">="}, &Parser::concat); }
    ExprPtr concat() { return level({"&"}, &Parser::additive); }
    ExprPtr additive() { return level({"+", "-"}, &Parser::multiplicative); }
    ExprPtr multiplicative() { return level({"*", "/"}, &Parser::power); }
    // Operands come from unary(), so a sign binds tighter than the power: -2^2 is (-2)^2 = 4. The
    // grouping is from the left here too, and 2^3^2 is 8^2 = 64.
    ExprPtr power() { return level({"^"}, &Parser::unary); }

    ExprPtr unary() {
        // Parentheses, arguments and repeated signs all come back through here, so one counter
        // bounds the recursion. The early return leaves it raised, which does no harm because null
        // ends the parse.
        if (++depth_ > maxDepth)
            return nullptr;
        ExprPtr result;
        if (isOp("-") || isOp("+")) {
            const bool negate = isOp("-");
            ++at_;
            ExprPtr operand = unary();
            if (operand && negate) {
                auto e = std::make_shared<Expr>();
                e->kind = Expr::Kind::negate;
                e->children = {operand};
                result = e;
            } else {
                // A plus sign adds no node, so a text behind it stays text; a failed operand
                // passes through as null.
                result = operand;
            }
        } else {
            result = primary();
            // Percent signs follow their operand and may repeat: 50%% is 0.005. As they are read
            // before a leading minus is applied, -50% negates 0.5.
            while (result && isOp("%")) {
                ++at_;
                auto e = std::make_shared<Expr>();
                e->kind = Expr::Kind::percent;
                e->children = {result};
                result = e;
            }
        }
        --depth_;
        return result;
    }

    ExprPtr primary() {
        if (at_ >= tokens_.size())
            return nullptr;
        // The token is consumed before its kind is known; on a mismatch null ends the parse, so
        // stepping back is not needed.
        const Token t = tokens_[at_++];
        auto e = std::make_shared<Expr>();
        switch (t.kind) {
        case Token::Kind::number: e->value = Value::ofNumber(t.number); return e;
        case Token::Kind::string: e->value = Value::ofString(t.text); return e;
        case Token::Kind::lparen: {
            ExprPtr inner = comparison();
            if (!inner || !is(Token::Kind::rparen))
                return nullptr;
            ++at_;
            return inner;
        }
        case Token::Kind::identifier: break;
        default: return nullptr;
        }
        const QString upper = t.text.toUpper();
        // The parenthesis is looked for before the TRUE and FALSE test, so TRUE() is a call and
        // TRUE alone a boolean.
        if (is(Token::Kind::lparen)) {
            ++at_;
            e->kind = Expr::Kind::call;
            e->op = upper;
            if (is(Token::Kind::rparen)) {
                ++at_;
                return e;
            }
            for (;;) {
                // An argument must follow the opening parenthesis or a comma: F() was dealt with
                // above, while F(1,) fails here on the closing parenthesis.
                ExprPtr arg = comparison();
                if (!arg)
                    return nullptr;
                e->children.push_back(arg);
                if (is(Token::Kind::comma)) {
                    ++at_;
                    continue;
                }
                if (!is(Token::Kind::rparen))
                    return nullptr;
                ++at_;
                return e;
            }
        }
        if (upper == u"TRUE" || upper == u"FALSE") {
            e->value = Value::ofBoolean(upper == u"TRUE");
            return e;
        }
        const auto first = cellAddress(t.text);
        // An identifier that is neither a call, a boolean nor an address has no meaning here and
        // fails the parse.
        if (!first)
            return nullptr;
        e->kind = Expr::Kind::cell;
        e->row = first->first;
        e->column = first->second;
        if (is(Token::Kind::colon)) {
            ++at_;
            if (!is(Token::Kind::identifier))
                return nullptr;
            const auto second = cellAddress(tokens_[at_++].text);
            if (!second)
                return nullptr;
            // The corners are kept as written and not put in order.
            e->kind = Expr::Kind::range;
            e->row2 = second->first;
            e->column2 = second->second;
        }
        return e;
    }

    std::vector<Token> tokens_;
    // The next unread token; the parser moves forward and does not go back, so one instance serves
    // one parse.
    size_t at_ = 0;
    int depth_ = 0;
};

ExprPtr parseFormula(QStringView text, bool comparisonAtTop) {
    std::optional<std::vector<Token>> tokens = tokenize(text);
    // Null stands for every failure, whether a character fits no token or the tokens form no
    // expression. An empty formula gives null as well.
    if (!tokens)
        return nullptr;
    return Parser(std::move(*tokens)).parseAll(comparisonAtTop);
}

// ---- Evaluation of one table ---------------------------------------------------

struct Content {
    // Decides which of the next two fields is read.
    bool isFormula = false;
    Value literal;
    ExprPtr expression;  // null for a formula that does not parse
};

class Evaluator {
public:
    // The contents are held by reference, so they must outlive the evaluator and stay unchanged
    // once values have been cached.
    explicit Evaluator(const QList<QList<Content>>& cells) : cells_(cells) {}

    Value value(qint64 row, qint64 column) {
        // The row fills the upper half and the column the lower: (2, 3) becomes 2 × 2^32 + 3, so
        // positions within the limits of cellAddress() have distinct keys.
        const quint64 key = (quint64(row) << 32) ^ quint64(column);
        if (const auto it = cache_.constFind(key); it != cache_.constEnd())
            return *it;
        // A reference outside the table reads as blank and so counts as 0 in arithmetic.
        if (row < 0 || column < 0 || row >= cells_.size() || column >= cells_[row].size())
            return {};
        const Content& content = cells_[row][column];
        Value result;
        if (!content.isFormula) {
            result = content.literal;
        } else if (!content.expression) {
            result = Value::ofError("#ERROR!");
        } else if (inProgress_.contains(key) || inProgress_.size() >= maxChain) {
            // A chain longer than maxChain is reported like a cycle rather than
            // followed down the stack.
            return Value::ofError("#CYCLE!");
        } else {
            // The mark must be set before the expression is evaluated and removed after it. With
            // A1 holding "=B1" and B1 holding "=A1", asking for A1 reaches it a second time while
            // marked; that inner call returns the cycle error uncached, and both cells then store
            // it as their own result.
            inProgress_.insert(key);
            result = scalar(*content.expression);
            inProgress_.remove(key);
            // A formula does not show as empty: "=B1" over an empty B1 gives 0.
            if (result.kind == Value::Kind::blank)
                result = Value::ofNumber(0);
        }
        // Stored unrounded, and errors too, so a cell that many formulas refer to is computed
        // once.
        cache_.insert(key, result);
        return result;
    }

private:
    static constexpr qsizetype maxChain = 1000;

    static std::optional<double> numberOf(const Value& v) {
        switch (v.kind) {
        case Value::Kind::number: return v.number;
        case Value::Kind::boolean: return v.boolean ? 1.0 : 0.0;
        case Value::Kind::blank: return 0.0;
        // Text that reads as a number takes part in arithmetic, so "5%" counts as 0.05. Other
        // text, the empty one included, gives none and leads to "#VALUE!".
        case Value::Kind::string: return parseNumber(v.text);
        case Value::Kind::error: return std::nullopt;
        }
        return std::nullopt;
    }

    static int compare(const Value& a, const Value& b) {
        const auto rank = [](const Value& v) {
            switch (v.kind) {
            case Value::Kind::number: return 0;
            case Value::Kind::string: return 1;
            case Value::Kind::boolean: return 2;
            default: return 3;
            }
        };
        Value l = a, r = b;
        // A blank takes on the type of the other side, so it equals both 0 and the empty text.
        // When both are blank, the left becomes 0 first and the right follows, which makes them
        // equal.
        if (l.kind == Value::Kind::blank)
            l = r.kind == Value::Kind::string ? Value::ofString({}) : Value::ofNumber(0);
        if (r.kind == Value::Kind::blank)
            r = l.kind == Value::Kind::string ? Value::ofString({}) : Value::ofNumber(0);
        // Different types are ordered by type alone: a number is below a text and a text below a
        // boolean, so 5 < "1" is true.
        if (rank(l) != rank(r))
            return rank(l) < rank(r) ? -1 : 1;
        switch (l.kind) {
        case Value::Kind::number: return l.number < r.number ? -1 : l.number > r.number ? 1 : 0;
        case Value::Kind::string: {
            const int c = QString::compare(l.text, r.text, Qt::CaseInsensitive);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case Value::Kind::boolean: return l.boolean == r.boolean ? 0 : (l.boolean ? 1 : -1);
        default: return 0;
        }
    }

    static Value apply(const QString& op, const Value& l, const Value& r) {
        // Errors are passed on before the operator is looked at; when both sides hold one, the
        // left one wins.
        if (l.kind == Value::Kind::error)
            return l;
        if (r.kind == Value::Kind::error)
            return r;
        if (op == u"&")
            return Value::ofString(asText(l) + asText(r));
        // Comparisons come before the conversion to numbers, so two texts are compared as texts
        // and do not end in "#VALUE!".
        if (op == u"=" || op == u"<>" || op == u"<" || op == u"<=" || op == u">" || op == u">=") {
            const int c = compare(l, r);
            const bool result = op == u"=" ? c == 0 : op == u"<>" ? c != 0 : op == u"<" ? c < 0
                              : op == u"<=" ? c <= 0 : op == u">" ? c > 0 : c >= 0;
            return Value::ofBoolean(result);
        }
        const std::optional<double> a = numberOf(l);
        const std::optional<double> b = numberOf(r);
        if (!a || !b)
            return Value::ofError("#VALUE!");
        if (op == u"+")
            return Value::ofNumber(*a + *b);
        if (op == u"-")
            return Value::ofNumber(*a - *b);
        if (op == u"*")
            return Value::ofNumber(*a * *b);
        // A blank divisor has become 0 by now and gives the same error as a written zero.
        if (op == u"/")
            return *b == 0 ? Value::ofError("#DIV/0!") : Value::ofNumber(*a / *b);
        if (op == u"^") {
            const double p = std::pow(*a, *b);
            // Catches powers without a real or finite result, such as (-8)^0.5 or 0^-1.
            return std::isfinite(p) ? Value::ofNumber(p) : Value::ofError("#NUM!");
        }
        return Value::ofError("#VALUE!");
    }

    Value scalar(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::literal: return e.value;
        // value() and scalar() call each other along a chain of references; the marks kept by
        // value() are what ends that recursion.
        case Expr::Kind::cell: return value(e.row, e.column);
        case Expr::Kind::range:
            // A range stands for one value only when both corners name the same cell, as in A1:A1.
            return e.row == e.row2 && e.column == e.column2 ? value(e.row, e.column) : Value::ofError("#VALUE!");
        case Expr::Kind::negate:
        case Expr::Kind::percent: {
            const Value v = scalar(*e.children[0]);
            if (v.kind == Value::Kind::error)
                return v;
            const std::optional<double> n = numberOf(v);
            if (!n)
                return Value::ofError("#VALUE!");
            return Value::ofNumber(e.kind == Expr::Kind::negate ? -*n : *n / 100);
        }
        case Expr::Kind::binary: {
            // Both sides are evaluated even if the left is an error, so the cells on the right are
            // computed and cached either way.
            const Value l = scalar(*e.children[0]);
            const Value r = scalar(*e.children[1]);
            return apply(e.op, l, r);
        }
        // The arguments are not evaluated, so cells named only in them are not visited through
        // this call.
        case Expr::Kind::call: return Value::ofError("#NAME?");
        }
        return {};
    }

    const QList<QList<Content>>& cells_;
    QHash<quint64, Value> cache_;
    // The formula cells under evaluation right now; its size is therefore also the length of the
    // current chain.
    QSet<quint64> inProgress_;
};

Value rounded(Value v, qint64 precision) {
    // Zero has no logarithm for the step below, and values other than finite numbers are passed
    // through as they are.
    if (v.kind != Value::Kind::number || v.number == 0 || !std::isfinite(v.number))
        return v;
    const double x = v.number;
    // Scales so that precision + 1 digits stand before the point. With precision 4, 1234.567 has
    // floor(log10) = 3, so e = 10, and 12345.67 rounds to 12346 and goes back as 1234.6.
    const double e = std::pow(10.0, double(precision) - std::floor(std::log10(std::fabs(x))));
    // The constant is the largest double below one half: adding it lifts exact halves to the next
    // whole number but not values just under them. Working on the magnitude makes negative numbers
    // round like positive ones.
    const double r = std::trunc(std::fabs(x) * e + 0.49999999999999994) / e;
    return Value::ofNumber(std::copysign(r, x));
}

// ---- Tables in the document ---------------------------------------------------

struct StoredLink {
    qsizetype start = 0;   // of "["
    qsizetype length = 0;  // to the closing ")" included
    QString formula;
};

// The first stored-formula link of a cell: "[" … "](#" and the formula up to the
// ")" that balances the link's "(" (parentheses inside quoted texts ignored).
std::optional<StoredLink> storedLink(QStringView cell) {
    // The lazy part stops at the nearest "](#" after the first "[".
    static const QRegularExpression opening(QStringLiteral("\\[.*?\\]\\(#"));
    const QRegularExpressionMatch m = opening.match(cell);
    if (!m.hasMatch())
        return std::nullopt;
    const qsizetype formulaStart = m.capturedEnd();
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = formulaStart; i < cell.size(); ++i) {
        const QChar c = cell[i];
        // A doubled quote inside a text flips the state twice and leaves it as it was.
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'(')
            ++depth;
        else if (c == u')' && depth-- == 0)
            return StoredLink{m.capturedStart(), i + 1 - m.capturedStart(),
                              cell.mid(formulaStart, i - formulaStart).toString()};
    }
    // The closing parenthesis was not found, so the cell counts as having no link and is read as
    // typed text.
    return std::nullopt;
}

struct Cell {
    qsizetype start = 0;  // document offset of the cell's text
    QString content;
};

QList<Cell> splitTableRow(QStringView line, qsizetype lineStart) {
    QList<Cell> pieces;
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\' && i + 1 < line.size()) {
            // Steps over the character after a backslash, so an escaped pipe does not end the
            // cell.
            ++i;
        } else if (line[i] == u'|') {
            pieces.append({lineStart + pieceStart, line.mid(pieceStart, i - pieceStart).toString()});
            pieceStart = i + 1;
        }
    }
    pieces.append({lineStart + pieceStart, line.mid(pieceStart).toString()});
    // With fewer than two dividing pipes there is no cell; the first and last piece lie outside
    // the outer pipes and are cut off below.
    if (pieces.size() < 3)
        return {};
    return pieces.mid(1, pieces.size() - 2);
}

bool isTableLine(QStringView line) {
    const QStringView t = text::trimmedBlanks(line);
    // The size test refuses a single "|", which would be both start and end.
    return t.size() > 1 && t.startsWith(u'|') && t.endsWith(u'|');
}

std::optional<QString> sheetNameFromComment(QStringView line) {
    const qsizetype open = line.indexOf(u"<!--");
    if (open < 0)
        return std::nullopt;
    const qsizetype close = line.indexOf(u"-->", open + 4);
    if (close < 0)
        return std::nullopt;
    const QStringView name = text::trimmedBlanks(line.mid(open + 4, close - open - 4));
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name.toString());
}

QString columnLetters(qint64 column) {
    QString letters;
    // The n - 1 accounts for letters having no zero: column 26 starts with n = 27, gives "A", then
    // n = 26 / 26 = 1 gives "A" again, so the name is "AA".
    for (qint64 n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return letters;
}

}  // namespace

std::optional<QString> formula(QStringView cellText) {
    const std::optional<StoredLink> link = storedLink(cellText);
    // False refuses a comparison at the top level, though evaluate() does compute a stored one.
    if (!link || !parseFormula(link->formula, false))
        return std::nullopt;
    return link->formula;
}

QList<FormulaResult> evaluate(const QString& document, const Options& options) {
    if (!document.contains(QStringLiteral("](#")))
        return {};
    struct Line {
        QStringView text;
        qsizetype start;
    };
    QList<Line> lines;
    for (const TextRange& r : text::lines(document))
        lines.append({text::withoutTerminator(QStringView(document).mid(r.location, r.length)), r.location});

    // Between two pipes there must be a dash with at least one character on either side, so
    // "|---|" qualifies.
    static const QRegularExpression separator(QStringLiteral("(?:\\|.+?[-]+.+?)+\\|"));
    QList<FormulaResult> results;
    int sheets = 0;
    for (qsizetype i = 0; i < lines.size();) {
        if (!isTableLine(lines[i].text)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < lines.size() && isTableLine(lines[end].text))
            ++end;
        const qsizetype first = i;
        // Moving on before the checks means a run that is no table is skipped as a whole and the
        // loop always advances.
        i = end;
        if (end - first < 3 || !separator.match(lines[first + 1].text).hasMatch())
            continue;
        std::optional<QString> name = first > 0 ? sheetNameFromComment(lines[first - 1].text) : std::nullopt;
        const QString sheet = name ? *name : QStringLiteral("Sheet") + QString::number(sheets);
        // Named tables are counted as well, so an unnamed table's number is its position among all
        // the tables.
        ++sheets;

        QList<qsizetype> rowLines;
        if (options.includeHeaderInCellEnumeration)
            rowLines.append(first);
        // Starts at first + 2 because the line after the header is the separator and holds no
        // cells.
        for (qsizetype l = first + 2; l < end; ++l)
            rowLines.append(l);
        QList<QList<Cell>> rows;
        QList<QList<Content>> contents;
        for (qsizetype l : rowLines) {
            // Rows and contents grow together, so one pair of indices finds a cell's document
            // offset here and its value in the evaluator.
            rows.append(splitTableRow(lines[l].text, lines[l].start));
            QList<Content> row;
            for (const Cell& cell : rows.back()) {
                Content content;
                const QStringView trimmed = text::trimmedBlanks(cell.content);
                if (const std::optional<StoredLink> link = storedLink(cell.content)) {
                    content.isFormula = true;
                    // A null tree is kept: the cell remains a formula, and formulas that refer to
                    // it receive "#ERROR!".
                    content.expression = parseFormula(link->formula, true);
                } else if (trimmed.startsWith(u'=') && trimmed.size() >= 2) {
                    content.isFormula = true;
                    content.expression = parseFormula(trimmed.mid(1), true);
                } else {
                    content.literal = literalValue(cell.content);
                }
                row.append(content);
            }
            contents.append(row);
        }
        Evaluator evaluator(contents);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            for (qsizetype c = 0; c < rows[r].size(); ++c) {
                const std::optional<StoredLink> link = storedLink(rows[r][c].content);
                // Cells typed with "=" but not stored as a link, and links that do not parse, give
                // no result of their own.
                if (!link || !parseFormula(link->formula, true))
                    continue;
                // Rounding is applied to the copy for display, so formulas that refer to this cell
                // go on computing with the full value.
                const Value v = rounded(evaluator.value(r, c), options.precisionRounding);
                results.append({{rows[r][c].start + link->start, link->length}, link->formula, asText(v),
                                v.kind == Value::Kind::error, sheet, columnLetters(c) + QString::number(r + 1)});
            }
        }
    }
    return results;
}

}  // namespace scrivlet::MarkdownFormulas
