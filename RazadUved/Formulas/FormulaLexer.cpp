#include "RazadUved/Formulas/FormulaLexer.h"

#include "RazadUved/Formulas/FormulaCharacters.h"
#include "RazadUved/Formulas/FunctionNames.h"
#include "RazadUved/IO/SheetError.h"

#include <charconv>

namespace razad {

using formula::Character;
using Kind = FormulaToken::Kind;

namespace {

// ASCII digits only, no overflow; nullopt otherwise.
std::optional<std::int64_t> asciiInteger(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

FormulaToken simple(Kind kind) {
    FormulaToken t;
    t.kind = kind;
    return t;
}

FormulaToken opToken(std::string_view symbol) {
    FormulaToken t;
    t.kind = Kind::op;
    t.text = symbol;
    return t;
}

class Lexer {
public:
    Lexer(std::string_view text, SheetFormat dialect)
        : src_(text), chars_(formula::splitCharacters(text)), dialect_(dialect) {
        tokens_.reserve(chars_.size() / 2 + 1);
    }

    std::vector<FormulaToken> run() {
        while (pos_ < chars_.size()) step();
        return std::move(tokens_);
    }

private:
    // --- Characters ---
    std::size_t size() const { return chars_.size(); }
    bool at(std::size_t i, char32_t c) const { return i < size() && chars_[i].is(c); }
    bool digitAt(std::size_t i) const { return i < size() && formula::isDigit(chars_[i]); }
    bool nameCharAt(std::size_t i) const { return i < size() && formula::isNameCharacter(chars_[i]); }
    // The source text of characters [from, to).
    std::string_view slice(std::size_t from, std::size_t to) const {
        if (from >= to) return {};
        return src_.substr(chars_[from].begin, chars_[to - 1].end - chars_[from].begin);
    }
    std::size_t skipDigits(std::size_t i) const {
        while (digitAt(i)) ++i;
        return i;
    }
    std::size_t skipNameChars(std::size_t i) const {
        while (nameCharAt(i)) ++i;
        return i;
    }
    std::size_t skipWhitespace(std::size_t i) const {
        while (i < size() && formula::isWhitespace(chars_[i])) ++i;
        return i;
    }

    bool xlsxProper() const { return dialect_ == SheetFormat::xlsx; }
    bool ods() const { return dialect_ == SheetFormat::ods; }

    [[noreturn]] void fail(std::size_t offset, std::string detail) const {
        throw SheetError::formulaSyntax(std::int64_t(offset), std::move(detail));
    }

    void push(FormulaToken token) {
        if (token.kind == Kind::lparen) {
            openParens_.push_back(tokens_.size());
        } else if (token.kind == Kind::rparen) {
            std::ptrdiff_t match = -1;
            if (!openParens_.empty()) {
                match = std::ptrdiff_t(openParens_.back());
                openParens_.pop_back();
            }
            lastRparenMatch_ = match;
        }
        tokens_.push_back(std::move(token));
    }

    // --- The main loop: one rule per call ---
    void step() {
        const Character& c = chars_[pos_];
        if (formula::isWhitespace(c)) {
            const bool intersect = xlsxProper() && spaceIsIntersection();
            pos_ = skipWhitespace(pos_);
            if (intersect) push(opToken(" "));
            return;
        }
        if (c.single) {
            switch (c.first) {
            case '(': return one(Kind::lparen);
            case ')': return one(Kind::rparen);
            case '{': return one(Kind::lbrace);
            case '}': return one(Kind::rbrace);
            case ':': return one(Kind::colon);
            case ',': return one(Kind::separator);
            case ';': return one(ods() ? Kind::separator : Kind::rowSeparator);
            case '|':
                if (ods()) return one(Kind::rowSeparator);
                break;
            case '~':
            case '!':
                if (ods()) return oneOp(c.first == '~' ? "~" : "!");
                break;
            case '+': return oneOp("+");
            case '-': return oneOp("-");
            case '*': return oneOp("*");
            case '/': return oneOp("/");
            case '^': return oneOp("^");
            case '&': return oneOp("&");
            case '%': return oneOp("%");
            case '=': return oneOp("=");
            case '<':
                if (at(pos_ + 1, '>')) return twoOp("<>");
                if (at(pos_ + 1, '=')) return twoOp("<=");
                return oneOp("<");
            case '>':
                if (at(pos_ + 1, '=')) return twoOp(">=");
                return oneOp(">");
            case '"': return scanString();
            case '#':
                if (xlsxProper() && !tokens_.empty() && tokens_.back().kind == Kind::ref) return one(Kind::spill);
                return scanErrorLiteral();
            case '[':
                if (ods()) return scanBracketReference();
                break;
            case '\'': return scanReferenceOrName();
            default: break;
            }
        }
        if (formula::isDigit(c) || (c.is('.') && digitAt(pos_ + 1))) {
            if (auto row = scanRowReference()) return push(std::move(*row));
            return scanNumber();
        }
        if (formula::isLetter(c) || c.is('_') || c.is('\\') || c.is('$')) return scanReferenceOrName();
        fail(pos_, "unexpected character " + std::string(slice(pos_, pos_ + 1)));
    }

    void one(Kind kind) {
        push(simple(kind));
        ++pos_;
    }
    void oneOp(std::string_view symbol) {
        push(opToken(symbol));
        ++pos_;
    }
    void twoOp(std::string_view symbol) {
        push(opToken(symbol));
        pos_ += 2;
    }

    // --- Intersection by space (xlsx) ---
    bool spaceIsIntersection() const {
        if (tokens_.empty()) return false;
        const Kind last = tokens_.back().kind;
        const bool referenceLike = last == Kind::ref || last == Kind::column || last == Kind::row ||
                                   last == Kind::name || last == Kind::spill ||
                                   (last == Kind::rparen && closesAnchorArrayCall());
        if (!referenceLike) return false;
        const std::size_t next = skipWhitespace(pos_);
        if (next >= size()) return false;
        const Character& c = chars_[next];
        if (formula::isLetter(c) || c.is('_') || c.is('\\') || c.is('$') || c.is('\'')) return true;
        if (formula::isDigit(c)) {
            const std::size_t after = skipDigits(next);
            return at(after, ':');
        }
        return false;
    }

    // The last token is ")": whether the "(" it closes opens a call of ANCHORARRAY.
    bool closesAnchorArrayCall() const {
        if (lastRparenMatch_ < 1) return false;
        const FormulaToken& before = tokens_[std::size_t(lastRparenMatch_ - 1)];
        return before.kind == Kind::function &&
               FormulaFunctionNames::storedName(before.text, SheetFormat::xlsx) == "_xlfn.ANCHORARRAY";
    }

    // --- Literals ---
    void scanString() {
        ++pos_;
        std::string text;
        while (true) {
            if (pos_ >= size()) fail(size(), "unterminated string");
            if (chars_[pos_].is('"')) {
                if (at(pos_ + 1, '"')) {
                    text.push_back('"');
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            text += slice(pos_, pos_ + 1);
            ++pos_;
        }
        FormulaToken t;
        t.kind = Kind::string;
        t.text = std::move(text);
        push(std::move(t));
    }

    void scanErrorLiteral() {
        for (std::string_view literal : formulaErrorLiterals()) {
            std::size_t k = 0;
            while (k < literal.size() && at(pos_ + k, char32_t(literal[k]))) ++k;
            if (k == literal.size()) {
                FormulaToken t;
                t.kind = Kind::error;
                t.text = literal;
                push(std::move(t));
                pos_ += literal.size();
                return;
            }
        }
        fail(pos_, "unknown error literal");
    }

    void scanNumber() {
        std::string copied;
        std::size_t end = skipDigits(pos_);
        copied += slice(pos_, end);
        pos_ = end;
        if (at(pos_, '.')) {
            end = skipDigits(pos_ + 1);
            copied += slice(pos_, end);
            pos_ = end;
        }
        if ((at(pos_, 'e') || at(pos_, 'E')) && pos_ + 1 < size()) {
            std::size_t digitsFrom = 0;
            if (digitAt(pos_ + 1)) digitsFrom = pos_ + 1;
            else if ((at(pos_ + 1, '+') || at(pos_ + 1, '-')) && digitAt(pos_ + 2)) digitsFrom = pos_ + 2;
            if (digitsFrom) {
                copied.push_back('e');
                if (digitsFrom == pos_ + 2) copied += slice(pos_ + 1, pos_ + 2);
                end = skipDigits(digitsFrom);
                copied += slice(digitsFrom, end);
                pos_ = end;
            }
        }
        auto value = Decimal::parse(copied);
        if (!value) fail(pos_, "bad number " + copied);
        FormulaToken t;
        t.kind = Kind::number;
        t.number = *value;
        push(std::move(t));
    }

    // --- References and names ---
    bool lastTwoAre(Kind first, Kind second) const {
        return tokens_.size() >= 2 && tokens_[tokens_.size() - 2].kind == first && tokens_.back().kind == second;
    }

    std::optional<FormulaToken> scanRowReference() {
        const std::size_t start = pos_;
        std::size_t i = pos_;
        bool abs = false;
        if (at(i, '$')) {
            abs = true;
            ++i;
        }
        const std::size_t digitsEnd = skipDigits(i);
        const auto number = asciiInteger(slice(i, digitsEnd));
        if (number && *number >= 1) {
            auto row = [&] {
                FormulaToken t;
                t.kind = Kind::row;
                t.cell.row = *number;
                t.abs = abs;
                return t;
            };
            if (lastTwoAre(Kind::row, Kind::colon)) {
                const bool endsHere = digitsEnd >= size() ||
                                      !(chars_[digitsEnd].is('.') || formula::isLetter(chars_[digitsEnd]));
                if (endsHere) {
                    pos_ = digitsEnd;
                    return row();
                }
            }
            std::size_t j = digitsEnd;
            if (at(j, ':')) {
                ++j;
                if (at(j, '$')) ++j;
                if (digitAt(j)) {
                    pos_ = digitsEnd;  // left on the ":"
                    return row();
                }
            }
        }
        pos_ = start;
        return std::nullopt;
    }

    std::optional<FormulaToken> scanCellOrColumnReference(const std::optional<std::string>& sheet) {
        const std::size_t start = pos_;
        std::size_t i = pos_;
        bool absCol = false, absRow = false;
        if (at(i, '$')) {
            absCol = true;
            ++i;
        }
        const std::size_t lettersFrom = i;
        while (i < size() && i - lettersFrom < 3 && formula::isAsciiLetter(chars_[i])) ++i;
        const std::string_view letters = slice(lettersFrom, i);
        if (letters.empty()) return std::nullopt;
        if (at(i, '$')) {
            absRow = true;
            ++i;
        }
        const std::size_t digitsEnd = skipDigits(i);
        const std::string_view digits = slice(i, digitsEnd);
        const bool followed = nameCharAt(digitsEnd) || at(digitsEnd, '(');
        const auto column = CellRef::columnIndex(letters);
        if (!digits.empty()) {
            if (followed) return std::nullopt;
            const auto row = asciiInteger(digits);
            if (!column || *column > maxLetterColumn || !row || *row < 1) return std::nullopt;
            FormulaToken t;
            t.kind = Kind::ref;
            t.cell = CellRef{*row, *column};
            t.sheet = sheet;
            t.absRow = absRow;
            t.absCol = absCol;
            pos_ = digitsEnd;
            return t;
        }
        if (absRow || !column) return std::nullopt;
        auto columnToken = [&] {
            FormulaToken t;
            t.kind = Kind::column;
            t.cell.column = *column;
            t.sheet = sheet;
            t.abs = absCol;
            return t;
        };
        if (lastTwoAre(Kind::column, Kind::colon) && !followed) {
            pos_ = digitsEnd;
            return columnToken();
        }
        std::size_t j = digitsEnd;
        if (at(j, ':')) {
            ++j;
            if (at(j, '$')) ++j;
            const std::size_t secondFrom = j;
            while (j < size() && j - secondFrom < 3 && formula::isAsciiLetter(chars_[j])) ++j;
            if (j > secondFrom && !digitAt(j) && !nameCharAt(j)) {
                pos_ = digitsEnd;  // left on the ":"
                return columnToken();
            }
        }
        pos_ = start;
        return std::nullopt;
    }

    void scanReferenceOrName() {
        const std::size_t start = pos_;
        std::optional<std::string> sheet;
        if (chars_[pos_].is('\'')) {
            std::string name;
            std::size_t i = pos_ + 1;
            while (true) {
                if (i >= size()) fail(size(), "quoted sheet name must be followed by !");
                if (chars_[i].is('\'')) {
                    if (at(i + 1, '\'')) {
                        name.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += slice(i, i + 1);
                ++i;
            }
            if (!at(i, '!')) fail(i, "quoted sheet name must be followed by !");
            sheet = std::move(name);
            pos_ = i + 1;
        } else {
            const std::size_t end = skipNameChars(pos_);
            if (end > pos_ && at(end, '!')) {
                sheet = std::string(slice(pos_, end));
                pos_ = end + 1;
            }
        }
        if (auto row = scanRowReference()) {
            row->sheet = std::move(sheet);
            return push(std::move(*row));
        }
        if (auto ref = scanCellOrColumnReference(sheet)) return push(std::move(*ref));
        const std::size_t nameEnd = skipNameChars(pos_);
        if (nameEnd == pos_) fail(pos_, "expected a reference or name at " + std::to_string(start));
        std::string name(slice(pos_, nameEnd));
        pos_ = nameEnd;
        FormulaToken t;
        if (at(pos_, '(') && !sheet) {
            t.kind = Kind::function;
            t.text = std::move(name);
            return push(std::move(t));
        }
        if (at(pos_, '[')) {
            // A structured reference (Table1[[#Headers],[Sales]]) stays whole.
            std::size_t i = pos_, depth = 0;
            for (; i < size(); ++i) {
                if (chars_[i].is('[')) ++depth;
                else if (chars_[i].is(']') && --depth == 0) {
                    ++i;
                    break;
                }
            }
            name += slice(pos_, i);
            pos_ = i;
        }
        t.kind = Kind::name;
        t.text = std::move(name);
        t.sheet = std::move(sheet);
        push(std::move(t));
    }

    // --- OpenDocument [Sheet.A1:.B2] ---
    struct Piece {
        std::optional<std::string> sheet;
        std::size_t restFrom;  // character index where the rest begins
    };

    void scanBracketReference() {
        std::size_t close = pos_ + 1;
        while (close < size() && !chars_[close].is(']')) ++close;
        if (close >= size()) fail(size(), "unterminated [ reference");
        const std::size_t after = close + 1;
        const std::size_t innerFrom = pos_ + 1;
        std::vector<std::pair<std::size_t, std::size_t>> pieces;
        std::size_t from = innerFrom;
        for (std::size_t i = innerFrom; i <= close; ++i) {
            if (i == close || chars_[i].is(':')) {
                pieces.emplace_back(from, i);
                from = i + 1;
            }
        }
        if (pieces.size() > 2) fail(after, "bad ODS reference " + std::string(slice(innerFrom, close)));
        std::optional<std::string> firstSheet;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            auto [begin, end] = pieces[p];
            const std::string_view original = slice(begin, end);
            if (begin < end && chars_[begin].is('$')) ++begin;
            std::optional<std::string> sheet;
            std::size_t rest = begin;
            if (begin < end && chars_[begin].is('\'')) {
                std::string name;
                std::size_t i = begin + 1;
                while (i < end) {
                    if (chars_[i].is('\'')) {
                        if (i + 1 < end && chars_[i + 1].is('\'')) {
                            name.push_back('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    name += slice(i, i + 1);
                    ++i;
                }
                sheet = std::move(name);
                rest = i;
            } else {
                std::size_t dot = begin;
                while (dot < end && !chars_[dot].is('.')) ++dot;
                if (dot < end) {
                    if (dot > begin) sheet = std::string(slice(begin, dot));
                    rest = dot;
                }
            }
            if (rest >= end || !chars_[rest].is('.'))
                fail(after, "ODS reference without . : " + std::string(original));
            const std::string_view cellText = slice(rest + 1, end);
            if (p == 0) firstSheet = sheet;
            else if (!sheet) sheet = firstSheet;
            push(odsCellToken(cellText, std::move(sheet), after));
            if (p == 0 && pieces.size() == 2) push(simple(Kind::colon));
        }
        pos_ = after;
    }

    FormulaToken odsCellToken(std::string_view cellText, std::optional<std::string> sheet, std::size_t after) const {
        FormulaToken t;
        t.sheet = std::move(sheet);
        const bool absCol = !cellText.empty() && cellText.front() == '$';
        const bool absRow = (absCol ? cellText.substr(1) : cellText).find('$') != std::string_view::npos;
        if (auto cell = CellRef::fromA1(cellText)) {
            t.kind = Kind::ref;
            t.cell = *cell;
            t.absRow = absRow;
            t.absCol = absCol;
            return t;
        }
        std::string bare;
        for (char c : cellText)
            if (c != '$') bare.push_back(c);
        t.abs = absCol;
        if (auto column = CellRef::columnIndex(bare)) {
            t.kind = Kind::column;
            t.cell.column = *column;
            return t;
        }
        std::string_view digits = bare;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        const auto row = asciiInteger(digits);
        if (!row || negative || *row < 1) fail(after, "bad ODS cell " + std::string(cellText));
        t.kind = Kind::row;
        t.cell.row = *row;
        return t;
    }

    std::string_view src_;
    std::vector<Character> chars_;
    SheetFormat dialect_;
    std::size_t pos_ = 0;
    std::vector<FormulaToken> tokens_;
    std::vector<std::size_t> openParens_;  // indices of "(" tokens not yet closed
    std::ptrdiff_t lastRparenMatch_ = -1;  // the "(" the last ")" closed, -1 for none
};

}  // namespace

const std::vector<std::string_view>& formulaErrorLiterals() {
    static const std::vector<std::string_view> literals{"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",         "#NAME?",
                                                        "#NUM!",  "#N/A",    "#GETTING_DATA", "#SPILL!", "#CALC!"};
    return literals;
}

std::string_view stripFormulaPrefix(std::string_view text, SheetFormat dialect) {
    if (dialect == SheetFormat::ods) {
        for (std::string_view prefix : {"of:=", "oooc:=", "msoxl:="}) {
            if (text.starts_with(prefix)) {
                text.remove_prefix(prefix.size());
                break;
            }
        }
    }
    while (!text.empty() && text.front() == '=') text.remove_prefix(1);
    return text;
}

std::vector<FormulaToken> tokenizeFormula(std::string_view text, SheetFormat dialect) {
    return Lexer(text, dialect).run();
}

bool FormulaToken::operator==(const FormulaToken& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::number: return number == o.number;
    case Kind::string:
    case Kind::error:
    case Kind::function:
    case Kind::op: return text == o.text;
    case Kind::name: return text == o.text && sheet == o.sheet;
    case Kind::ref: return cell == o.cell && sheet == o.sheet && absRow == o.absRow && absCol == o.absCol;
    case Kind::column: return cell.column == o.cell.column && sheet == o.sheet && abs == o.abs;
    case Kind::row: return cell.row == o.cell.row && sheet == o.sheet && abs == o.abs;
    default: return true;
    }
}

std::string FormulaToken::description() const {
    const std::string prefix = sheet ? *sheet + "!" : "";
    switch (kind) {
    case Kind::number: return "number(" + number.plainText() + ")";
    case Kind::string: return "string(" + text + ")";
    case Kind::error: return "error(" + text + ")";
    case Kind::ref:
        return "ref(" + prefix + (absCol ? "$" : "") + columnLetters(cell.column) + (absRow ? "$" : "") +
               std::to_string(cell.row) + ")";
    case Kind::column: return "column(" + prefix + (abs ? "$" : "") + columnLetters(cell.column) + ")";
    case Kind::row: return "row(" + prefix + (abs ? "$" : "") + std::to_string(cell.row) + ")";
    case Kind::name: return "name(" + prefix + text + ")";
    case Kind::function: return "function(" + text + ")";
    case Kind::op: return "op(" + text + ")";
    case Kind::lparen: return "(";
    case Kind::rparen: return ")";
    case Kind::lbrace: return "{";
    case Kind::rbrace: return "}";
    case Kind::colon: return ":";
    case Kind::separator: return "sep";
    case Kind::rowSeparator: return "rowsep";
    case Kind::spill: return "spill";
    case Kind::end: return "end";
    }
    return "?";
}

}  // namespace razad
