#include "RazadUved/Formulas/FormulaLexer.h"

#include "RazadUved/Formulas/FormulaCharacters.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Formulas/FunctionNames.h"
#include "RazadUved/Formulas/TokenizeInto.h"
#include "RazadUved/IO/SheetError.h"


namespace razad {

using formula::asciiInteger;
using formula::Character;
using Kind = FormulaToken::Kind;

namespace {

// Column letters (one to three ASCII letters, either case) to their number.
std::int64_t asciiColumn(std::string_view letters) {
    std::int64_t column = 0;
    for (char c : letters) column = column * 26 + ((c | 0x20) - 'a' + 1);
    return column;
}

class Lexer {
public:
    Lexer(std::string_view text, SheetFormat dialect, std::vector<Character>& chars, std::vector<FormulaToken>& tokens)
        : src_(text), chars_(chars), dialect_(dialect), tokens_(tokens) {
        formula::splitCharactersInto(text, chars_);
        tokens_.clear();
    }

    void run() {
        while (pos_ < chars_.size()) step();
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

    // Appends a token of the kind, for the caller to fill in.
    FormulaToken& add(Kind kind) {
        if (kind == Kind::lparen) {
            openParens_.push_back(tokens_.size());
        } else if (kind == Kind::rparen) {
            std::ptrdiff_t match = -1;
            if (!openParens_.empty()) {
                match = std::ptrdiff_t(openParens_.back());
                openParens_.pop_back();
            }
            lastRparenMatch_ = match;
        }
        FormulaToken& t = tokens_.emplace_back();
        t.kind = kind;
        return t;
    }
    void addOp(std::string_view symbol) { add(Kind::op).text = symbol; }

    // --- The main loop: one rule per call ---
    void step() {
        const Character& c = chars_[pos_];
        if (formula::isWhitespace(c)) {
            const bool intersect = xlsxProper() && spaceIsIntersection();
            pos_ = skipWhitespace(pos_);
            if (intersect) addOp(" ");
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
            std::optional<std::string> noSheet;
            if (scanRowReference(noSheet)) return;
            return scanNumber();
        }
        // A combining mark stands alone only after a line break or tab or at
        // the start: a name starting with one would join whatever precedes
        // it once written (" " or "("), so it starts none.
        const bool mark = c.first >= 0x80 && formula::isMarkCodePoint(c.first);
        if ((formula::isLetter(c) && !mark) || c.is('_') || c.is('\\') || c.is('$')) return scanReferenceOrName();
        fail(pos_, "unexpected character " + std::string(slice(pos_, pos_ + 1)));
    }

    void one(Kind kind) {
        add(kind);
        ++pos_;
    }
    void oneOp(std::string_view symbol) {
        addOp(symbol);
        ++pos_;
    }
    void twoOp(std::string_view symbol) {
        addOp(symbol);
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

    // Reads quoted text whose opening quote stands at `from`, up to the
    // closing quote before `end`; a doubled quote stands for one. Gives the
    // index after the closing quote, or none when `end` comes first.
    std::optional<std::size_t> readQuoted(std::size_t from, std::size_t end, char32_t quote, std::string& out) const {
        for (std::size_t i = from + 1; i < end; ++i) {
            if (!chars_[i].is(quote)) {
                out += slice(i, i + 1);
            } else if (i + 1 < end && chars_[i + 1].is(quote)) {
                out += slice(i, i + 1);
                ++i;
            } else {
                return i + 1;
            }
        }
        return std::nullopt;
    }

    // --- Literals ---
    void scanString() {
        std::string text;
        const auto after = readQuoted(pos_, size(), '"', text);
        if (!after) fail(size(), "unterminated string");
        pos_ = *after;
        add(Kind::string).text = std::move(text);
    }

    void scanErrorLiteral() {
        for (std::string_view literal : formulaErrorLiterals()) {
            std::size_t k = 0;
            while (k < literal.size() && at(pos_ + k, char32_t(literal[k]))) ++k;
            if (k == literal.size()) {
                add(Kind::error).text = literal;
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
        add(Kind::number).number = *value;
    }

    // --- References and names ---
    bool lastTwoAre(Kind first, Kind second) const {
        return tokens_.size() >= 2 && tokens_[tokens_.size() - 2].kind == first && tokens_.back().kind == second;
    }

    // Appends a `row` token carrying `sheet` and returns true, or returns
    // false with `pos_` where it was. Only `firstEnd` false lets it end a
    // row range the tokens so far open.
    bool scanRowReference(std::optional<std::string>& sheet, bool firstEnd = false) {
        std::size_t i = pos_;
        bool abs = false;
        if (at(i, '$')) {
            abs = true;
            ++i;
        }
        const std::size_t digitsEnd = skipDigits(i);
        if (digitsEnd == i) return false;
        const auto number = asciiInteger(slice(i, digitsEnd));
        if (!number || *number < 1) return false;
        bool found = false;
        if (!firstEnd && lastTwoAre(Kind::row, Kind::colon))  // the second end of 1:3
            found = digitsEnd >= size() || !(chars_[digitsEnd].is('.') || formula::isLetter(chars_[digitsEnd]));
        if (!found) {  // a first end: ":", an optional "$", a digit
            std::size_t j = digitsEnd;
            found = at(j, ':') && (digitAt(j + 1) || (at(j + 1, '$') && digitAt(j + 2)));
        }
        if (!found) return false;
        FormulaToken& t = add(Kind::row);
        t.cell.row = *number;
        t.abs = abs;
        t.sheet = std::move(sheet);
        pos_ = digitsEnd;  // a first end leaves pos_ on the ":"
        return true;
    }

    // Appends a `ref` or `column` token carrying `sheet` and returns true,
    // or returns false with `pos_` where it was. Only `firstEnd` false lets
    // it end a column range the tokens so far open.
    bool scanCellOrColumnReference(std::optional<std::string>& sheet, bool firstEnd = false) {
        std::size_t i = pos_;
        bool absCol = false, absRow = false;
        if (at(i, '$')) {
            absCol = true;
            ++i;
        }
        const std::size_t lettersFrom = i;
        while (i < size() && i - lettersFrom < 3 && formula::isAsciiLetter(chars_[i])) ++i;
        if (i == lettersFrom) return false;
        const std::int64_t column = asciiColumn(slice(lettersFrom, i));  // at most ZZZ
        if (at(i, '$')) {
            absRow = true;
            ++i;
        }
        const std::size_t digitsEnd = skipDigits(i);
        const bool followed = nameCharAt(digitsEnd) || at(digitsEnd, '(');
        if (digitsEnd > i) {
            if (followed) return false;  // LOG10( and R1C1 are a function and a name
            const auto row = asciiInteger(slice(i, digitsEnd));
            if (!row || *row < 1) return false;
            FormulaToken& t = add(Kind::ref);
            t.cell = CellRef{*row, column};
            t.sheet = std::move(sheet);
            t.absRow = absRow;
            t.absCol = absCol;
            pos_ = digitsEnd;
            return true;
        }
        if (absRow) return false;
        bool found = !firstEnd && lastTwoAre(Kind::column, Kind::colon) && !followed;  // the second end of A:C
        if (!found && at(digitsEnd, ':')) {
            // A first end: ":", an optional "$", one to three letters that
            // neither a digit nor a name character follows.
            std::size_t j = digitsEnd + 1;
            if (at(j, '$')) ++j;
            const std::size_t secondFrom = j;
            while (j < size() && j - secondFrom < 3 && formula::isAsciiLetter(chars_[j])) ++j;
            found = j > secondFrom && !digitAt(j) && !nameCharAt(j);
        }
        if (!found) return false;
        FormulaToken& t = add(Kind::column);
        t.cell.column = column;
        t.sheet = std::move(sheet);
        t.abs = absCol;
        pos_ = digitsEnd;  // a first end leaves pos_ on the ":"
        return true;
    }

    // A sheet name at `i`: quoted (two apostrophes in a row stand for one)
    // or a run of name characters. The name and the index after it; none
    // when there is no name or the quote is not closed.
    std::optional<std::pair<std::string, std::size_t>> sheetNameAt(std::size_t i) const {
        if (at(i, '\'')) {
            std::string name;
            const auto after = readQuoted(i, size(), '\'', name);
            if (!after) return std::nullopt;
            return std::pair{std::move(name), *after};
        }
        const std::size_t end = skipNameChars(i);
        if (end == i) return std::nullopt;
        return std::pair{std::string(slice(i, end)), end};
    }

    void scanReferenceOrName() {
        const std::size_t start = pos_;
        const bool quoted = chars_[pos_].is('\'');
        // The first name, built only when a sheet prefix follows it: most
        // runs here are cell references and function names.
        std::string quotedName;
        std::size_t firstEnd = skipNameChars(pos_);
        if (quoted) {
            const auto after = readQuoted(pos_, size(), '\'', quotedName);
            if (!after) fail(size(), "quoted sheet name must be followed by !");
            firstEnd = *after;
        }
        const auto firstName = [&] { return quoted ? quotedName : std::string(slice(start, firstEnd)); };
        // A name before ":" that another name and "!" follow starts a span,
        // even one that reads as a cell or column: sheets are called Jan, Q1
        // or FY2024, and other programs write Jan:Mar!B2 unquoted.
        if (firstEnd > start && at(firstEnd, ':')) {
            // The first and the last sheet of a span, either name quoted on
            // its own (LibreOffice writes Sheet1:'Q 4'!A1).
            if (auto last = sheetNameAt(firstEnd + 1); last && at(last->second, '!')) {
                pos_ = last->second + 1;
                std::optional<std::string> first = firstName();
                if (scanSheetSpan(first, std::move(last->first))) return;
                pos_ = start;  // no reference follows: read on as before
            }
        }
        std::optional<std::string> sheet;
        if (quoted) {
            if (!at(firstEnd, '!')) fail(firstEnd, "quoted sheet name must be followed by !");
            pos_ = firstEnd + 1;
            // No sheet title holds ":", so a quoted prefix with one names the
            // first and the last sheet of a span ('Q 1:Q 4'!A1).
            if (const std::size_t colon = quotedName.find(':'); colon != std::string::npos) {
                std::optional<std::string> first = quotedName.substr(0, colon);
                if (scanSheetSpan(first, quotedName.substr(colon + 1))) return;
            }
            sheet = std::move(quotedName);
        } else if (firstEnd > start && at(firstEnd, '!')) {
            sheet = firstName();
            pos_ = firstEnd + 1;
        }
        if (scanRowReference(sheet) || scanCellOrColumnReference(sheet)) return;
        const std::size_t nameEnd = skipNameChars(pos_);
        if (nameEnd == pos_) fail(pos_, "expected a reference or name at " + std::to_string(start));
        std::string name(slice(pos_, nameEnd));
        pos_ = nameEnd;
        if (at(pos_, '(') && !sheet) {
            add(Kind::function).text = std::move(name);
            return;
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
        FormulaToken& t = add(Kind::name);
        t.text = std::move(name);
        t.sheet = std::move(sheet);
    }

    // After a prefix naming the first and the last sheet of a span
    // (Sheet1:Sheet3!): the cell, range, columns or rows it covers, as two
    // ends joined by a colon, the first end on the first sheet and the
    // second on the last. A single cell stands for both ends. Appends them
    // and returns true, or returns false with `pos_` and the tokens as they
    // were when no reference follows.
    bool scanSheetSpan(std::optional<std::string>& first, std::string last) {
        std::optional<std::string> lastSheet(std::move(last));
        // The prefix starts a reference of its own: a range before it (F:A:)
        // does not make its first end a column or a row.
        if (!scanRowReference(first, true) && !scanCellOrColumnReference(first, true)) return false;
        if (tokens_.back().kind != Kind::ref) {
            // A first whole row or column leaves pos_ on the ":" before the second.
            add(Kind::colon);
            ++pos_;
            if (scanRowReference(lastSheet) || scanCellOrColumnReference(lastSheet)) return true;
            fail(pos_, "expected a reference or name at " + std::to_string(pos_));
        }
        const std::size_t count = tokens_.size(), colonAt = pos_;
        if (at(pos_, ':')) {
            add(Kind::colon);
            ++pos_;
            if (scanCellOrColumnReference(lastSheet) && tokens_.back().kind == Kind::ref) return true;
            tokens_.resize(count);
            pos_ = colonAt;
        }
        const FormulaToken cell = tokens_.back();
        add(Kind::colon);
        FormulaToken& end = add(Kind::ref);
        end.cell = cell.cell;
        end.absRow = cell.absRow;
        end.absCol = cell.absCol;
        end.sheet = std::move(lastSheet);
        return true;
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
                rest = readQuoted(begin, end, '\'', name).value_or(end);  // unclosed: no "." follows
                sheet = std::move(name);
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
            addOdsCell(cellText, std::move(sheet), after);
            if (p == 0 && pieces.size() == 2) add(Kind::colon);
        }
        pos_ = after;
    }

    void addOdsCell(std::string_view cellText, std::optional<std::string> sheet, std::size_t after) {
        const bool absCol = !cellText.empty() && cellText.front() == '$';
        const bool absRow = (absCol ? cellText.substr(1) : cellText).find('$') != std::string_view::npos;
        if (auto cell = CellRef::fromA1(cellText)) {
            FormulaToken& t = add(Kind::ref);
            t.cell = *cell;
            t.sheet = std::move(sheet);
            t.absRow = absRow;
            t.absCol = absCol;
            return;
        }
        std::string bare;
        for (char c : cellText)
            if (c != '$') bare.push_back(c);
        if (auto column = CellRef::columnIndex(bare)) {
            FormulaToken& t = add(Kind::column);
            t.cell.column = *column;
            t.sheet = std::move(sheet);
            t.abs = absCol;
            return;
        }
        std::string_view digits = bare;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        const auto row = asciiInteger(digits);
        if (!row || negative || *row < 1) fail(after, "bad ODS cell " + std::string(cellText));
        FormulaToken& t = add(Kind::row);
        t.cell.row = *row;
        t.sheet = std::move(sheet);
        t.abs = absCol;
    }

    std::string_view src_;
    std::vector<Character>& chars_;
    SheetFormat dialect_;
    std::size_t pos_ = 0;
    std::vector<FormulaToken>& tokens_;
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
    std::vector<Character> chars;
    std::vector<FormulaToken> tokens;
    Lexer(text, dialect, chars, tokens).run();
    return tokens;
}

namespace formula {

void tokenizeInto(std::string_view text, SheetFormat dialect, std::vector<Character>& characters,
                  std::vector<FormulaToken>& tokens) {
    Lexer(text, dialect, characters, tokens).run();
}

}  // namespace formula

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
