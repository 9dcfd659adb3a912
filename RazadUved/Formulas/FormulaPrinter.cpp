#include "RazadUved/Formulas/FormulaPrinter.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/Formulas/FormulaCharacters.h"
#include "RazadUved/Formulas/FunctionNames.h"
#include "RazadUved/Model/UnicodeText.h"

#include <charconv>

namespace razad {
namespace {

using Kind = FormulaExpr::Kind;

bool isReferenceLeaf(const FormulaExpr& e) {
    return e.kind() == Kind::ref || e.kind() == Kind::column || e.kind() == Kind::row;
}

bool sameSheet(const std::optional<std::string>& sheet, const std::optional<std::string>& context) {
    return sheet && context && formula::canonicallyEqual(*sheet, *context);
}

// Whether the tokenizer reads the name back as a bare sheet prefix: it must
// consist of name characters and, where the tokenizer starts a reference at
// it (all but the last sheet of a span), start with a letter or "_". (A "_"
// or "." carrying a combining mark is neither, as the tokenizer compares
// whole characters.)
bool readsBackBare(std::string_view name, bool startsAReference = true) {
    const auto chars = formula::splitCharacters(name);
    if (chars.empty()) return false;
    if (startsAReference && !(formula::isLetter(chars.front()) || chars.front().is('_'))) return false;
    for (const auto& c : chars)
        if (!formula::isNameCharacter(c)) return false;
    return true;
}

// Whether the name may stand bare as the first or the last sheet of a span:
// the tokenizer takes any name before ":" that a name and "!" follow for a
// span, even one that reads as a cell or columns (Jan:Mar!B2, Q1:Q4!B2),
// and any name characters after the colon (Jan:2024!B2). LibreOffice reads
// only that bare form: 'Jan:Mar'!B2 is #NAME? there.
bool readsBackAsSpanSheet(std::string_view name, bool last = false) {
    return !name.empty() && !sheetNameNeedsQuotes(name) && readsBackBare(name, !last);
}

// Whether the name may stand bare before "!": a name that reads as a cell
// reference or column letters is quoted, as other programs expect.
bool readsBackAsSheetPrefix(std::string_view name) {
    return readsBackAsSpanSheet(name) && !CellRef::fromA1(name) && !splitA1Text(name);
}

void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void appendColumnLetters(std::string& out, std::int64_t column) {
    if (column <= 0) return;
    char buffer[16];
    char* p = buffer + sizeof buffer;
    for (std::uint64_t c = std::uint64_t(column); c > 0; c = (c - 1) / 26) *--p = char('A' + (c - 1) % 26);
    out.append(p, buffer + sizeof buffer);
}

// Doubles each quote that stands as a character of its own: the tokenizer
// reads whole characters, so a quote carrying a combining mark is text, and
// doubled it would close the quotes ("a""\u064E" ends after a).
void appendQuoted(std::string& out, std::string_view text, char quote) {
    out.push_back(quote);
    if (text.find(quote) == std::string_view::npos) {
        out.append(text);
    } else {
        for (const auto& c : formula::splitCharacters(text)) {
            out.append(text.substr(c.begin, c.end - c.begin));
            if (c.is(char32_t(quote))) out.push_back(quote);
        }
    }
    out.push_back(quote);
}

bool odsSheetNameNeedsQuotes(std::string_view name) {
    // An empty name is quoted too: bare, it would read back as no sheet.
    if (name.empty()) return true;
    for (char32_t c : text::scalars(name))
        if (!formula::isAlphanumericCodePoint(c) && c != U'_') return true;
    return false;
}

class Printer {
public:
    Printer(SheetFormat dialect, std::string& out) : ods_(dialect == SheetFormat::ods), dialect_(dialect), out_(out) {}

    void write(const FormulaExpr& e) {
        switch (e.kind()) {
        case Kind::number: out_ += e.decimal().text(); break;
        case Kind::string: appendQuoted(out_, e.text(), '"'); break;
        case Kind::boolean:
            out_ += e.booleanValue() ? "TRUE" : "FALSE";
            wordEnd_ = out_.size();
            break;
        case Kind::error:
        case Kind::unparsed: out_ += e.text(); break;
        case Kind::ref:
        case Kind::column:
        case Kind::row: writeReference(e, std::nullopt); break;
        case Kind::name:
            if (e.sheet()) out_ += xlsxSheetPrefix(*e.sheet());
            out_ += e.text();
            if (!e.sheet()) wordEnd_ = out_.size();  // after a prefix, "!" is read as an operator
            break;
        case Kind::range: writeRange(e); break;
        case Kind::unary:
            if (e.op() == FormulaOp::percent) {
                writeOperand(e.operand(), FormulaOp::percent, false);
                out_ += '%';
            } else {
                out_ += formulaOpSymbol(e.op());
                writeOperand(e.operand(), e.op(), true);
            }
            break;
        case Kind::binary:
            if (e.op() == FormulaOp::union_ && !ods_) {
                out_ += '(';
                writeUnionList(e);
                out_ += ')';
                break;
            }
            writeOperand(e.left(), e.op(), false);
            // OpenDocument text reads a word right before "!" as a sheet
            // (Sheet1!MyName), so p:B2o!2 would be p:(B2o!2); a space keeps
            // the intersection, as the tokenizer skips it there.
            if (ods_ && e.op() == FormulaOp::intersect && wordEnd_ == out_.size()) out_ += ' ';
            out_ += operatorText(e.op());
            writeOperand(e.right(), e.op(), true);
            break;
        case Kind::call: {
            out_ += FormulaFunctionNames::writtenName(e.text(), dialect_);
            out_ += '(';
            bool first = true;
            for (const auto& a : e.arguments()) {
                if (!first) out_ += ods_ ? ';' : ',';
                first = false;
                write(a);
            }
            out_ += ')';
            break;
        }
        case Kind::array: {
            out_ += '{';
            bool firstRow = true;
            for (const auto& row : e.rows()) {
                if (!firstRow) out_ += ods_ ? '|' : ';';
                firstRow = false;
                bool first = true;
                for (const auto& x : row) {
                    if (!first) out_ += ods_ ? ';' : ',';
                    first = false;
                    write(x);
                }
            }
            out_ += '}';
            break;
        }
        case Kind::missing: break;
        }
    }

private:
    std::string_view operatorText(FormulaOp op) const {
        if (ods_ && op == FormulaOp::intersect) return "!";
        if (ods_ && op == FormulaOp::union_) return "~";
        return formulaOpSymbol(op);
    }

    // The operands of an xlsx union inside its one pair of parentheses. A
    // union on the left joins the list, as (A1,B1,C1) reads as ((A1,B1),C1).
    void writeUnionList(const FormulaExpr& e) {
        if (e.left().kind() == Kind::binary && e.left().op() == FormulaOp::union_) writeUnionList(e.left());
        else write(e.left());
        out_ += ',';
        write(e.right());
    }

    // OpenDocument writes a union without parentheses of its own, so there
    // it takes part in the precedence rules like any operator.
    bool isBareBinary(const FormulaExpr& e) const {
        return e.kind() == Kind::binary && (ods_ || e.op() != FormulaOp::union_);
    }

    void writeOperand(const FormulaExpr& child, FormulaOp parent, bool rightSide) {
        const int p = formulaOperatorPrecedence(parent);
        bool parens = false;
        if (child.kind() == Kind::unary) {
            parens = formulaOperatorPrecedence(child.op()) < p;
        } else if (isBareBinary(child)) {
            const int c = formulaOperatorPrecedence(child.op());
            parens = rightSide ? c <= p : c < p;
        }
        writeGrouped(child, parens);
    }

    void writeGrouped(const FormulaExpr& e, bool parens) {
        if (parens) out_ += '(';
        write(e);
        if (parens) out_ += ')';
    }

    // A range end that is itself an operation needs parentheses to stay one
    // end; so does a range on the right (A1:(B1:C1)), as ranges chain leftwards.
    bool endNeedsParentheses(const FormulaExpr& end, bool rightSide) const {
        return end.kind() == Kind::unary || isBareBinary(end) || (rightSide && end.kind() == Kind::range);
    }

    // A name of one to three letters or a whole number directly before ":"
    // reads back as a column or a row when letters or digits follow the
    // colon (A:B, 1:3); a space after the colon keeps them a name or a number
    // (A: B, 1: 3), as the tokenizer takes a column or row only when the end
    // follows the colon at once. The space goes after the colon, where the
    // tokenizer skips it: before it, the space would end the operand of an
    // intersection that starts with digits (xffo 1: 3). Parentheses would
    // not do either, as they end an intersection's operand too. The space
    // is written only where needed.
    static const FormulaExpr* lineLikeBeforeColon(const FormulaExpr& start) {
        if (readsAsLine(start)) return &start;
        if (start.kind() == Kind::range && readsAsLine(start.rangeEnd())) return &start.rangeEnd();
        return nullptr;
    }

    // Whether the text after the colon completes a column or row range with
    // the name or number before it.
    static bool completesLine(const FormulaExpr& before, std::string_view after) {
        const auto chars = formula::splitCharacters(after);
        std::size_t i = !chars.empty() && chars[0].is('$') ? 1 : 0;
        if (before.kind() == Kind::number || isRowNumberName(before)) return i < chars.size() && formula::isDigit(chars[i]);
        const std::size_t from = i;
        while (i < chars.size() && i - from < 3 && formula::isAsciiLetter(chars[i])) ++i;
        if (i == from) return false;
        return i == chars.size() || !(formula::isDigit(chars[i]) || formula::isNameCharacter(chars[i]));
    }

    // A name after a sheet that is a row number (Data!10, read so where no
    // row range follows): before ":" and digits it would be a row again.
    static bool isRowNumberName(const FormulaExpr& e) {
        if (e.kind() != Kind::name || !e.sheet()) return false;
        const auto row = formula::asciiInteger(e.text());
        return row && *row >= 1;
    }

    static bool readsAsLine(const FormulaExpr& end) {
        auto all = [](std::string_view text, auto test) {
            for (char c : text)
                if (!test(c)) return false;
            return true;
        };
        if (end.kind() == Kind::name) {
            const std::string& name = end.text();
            return (!name.empty() && name.size() <= 3 &&
                    all(name, [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; })) ||
                   isRowNumberName(end);
        }
        if (end.kind() == Kind::number) {
            // Only a row number the tokenizer accepts joins a colon into a
            // row range: 0:1 stays two numbers.
            const auto row = formula::asciiInteger(end.decimal().plainText());
            return row && *row >= 1;
        }
        return false;
    }

    // A spilled range that ends a range is written as the call the file
    // stores, but for where its cell takes part in what the tokenizer reads
    // before the colon: after a column that needs letters behind the colon
    // (d!C:mB!A1#, A:d$1#) and as the last end of a span (1:w:d:1!D1#,
    // QAA:d:d!D1#). There the "A1#" form, which the xlsx dialect reads, is
    // the only text that reads back as the tree.
    void writeRange(const FormulaExpr& e) {
        const FormulaExpr& start = e.rangeStart();
        const FormulaExpr* spilled = spilledReference(e.rangeEnd());
        if (spilled && !endsWithColumnFirstEnd(start) && !oneSpan(start, *spilled) && !splitSpanApplies(start, *spilled))
            spilled = nullptr;
        writeRangeOf(start, spilled ? *spilled : e.rangeEnd());
        if (spilled) out_ += '#';
    }

    void writeRangeOf(const FormulaExpr& start, const FormulaExpr& end) {
        const auto context = start.referenceSheet();
        if (ods_ && isReferenceLeaf(start) && isReferenceLeaf(end)) {
            out_ += '[';
            writeOdsReference(start, std::nullopt);
            out_ += ':';
            writeOdsReference(end, context);
            out_ += ']';
            return;
        }
        if (oneSpan(start, end)) return writeSheetSpan(start, end);
        if (splitSpanApplies(start, end)) return writeSplitSpan(start, end);
        // In OpenDocument a bracket pair holds plain references only: other
        // ends are written apart, joined by the range operator.
        writeRangeStart(start);
        // Letters before ":" read as the first end of a column range only
        // when letters follow, so C:d!B holds the column C while C:'d'!B
        // holds the name C: after such a column a sheet of one to three
        // letters stays bare, even the column's own before all but a column
        // (d!C:d!1, not d!C:1). (Not before a cell when the column is a bare
        // word: C:d!A1 is a span.)
        const bool bareBefore = wordEnd_ == out_.size();
        const bool shortSheetAfterColumn =
            !ods_ && endsWithColumnFirstEnd(start) && (isReferenceLeaf(end) || end.kind() == Kind::name) &&
            end.sheet() && isColumnLetters(*end.sheet()) &&
            !(end.kind() == Kind::column && sameSheet(end.sheet(), context)) && !(end.kind() == Kind::ref && bareBefore);
        // A bare word before ":" and a sheet prefix after it would read as
        // the first and the last sheet of a span (Data:'A'!A1, A1:Sheet2!B2);
        // a space after the colon, where the tokenizer skips it, keeps them
        // apart.
        const bool spanLike = !ods_ && !shortSheetAfterColumn && wordEnd_ == out_.size() && isReferenceLeaf(end) &&
                              end.sheet() && !sameSheet(end.sheet(), context);
        if (const FormulaExpr* before = lineLikeBeforeColon(start)) {
            std::string after;
            Printer endPrinter(dialect_, after);
            endPrinter.writeRangeEnd(end, context, true);
            out_ += completesLine(*before, after) || spanLike ? ": " : ":";
            out_ += after;
            if (endPrinter.wordEnd_ == after.size()) wordEnd_ = out_.size();
            return;
        }
        // After C:d!B, a colon and letters or digits would make d!B the first
        // end of a span from C to d (C:d!B:E); the space keeps it the end.
        out_ += spanLike || out_.size() == shortSheetLineEnd_ ? ": " : ":";
        // After a row, digits read as the row that ends it (1:1); a whole
        // number stays a number written with a fraction (1:1.0), as a row
        // end is never followed by ".".
        if (endsWithRow(start) && readsAsLine(end) && end.kind() == Kind::number) {
            out_ += end.decimal().plainText();
            out_ += ".0";
            return;
        }
        if (shortSheetAfterColumn) {
            out_ += *end.sheet();
            out_ += '!';
            if (end.kind() == Kind::name) {
                out_ += end.text();
            } else {
                writeCoordinates(end);
                if (end.kind() == Kind::column && bareBefore) shortSheetLineEnd_ = out_.size();
            }
            return;
        }
        writeRangeEnd(end, context, true);
    }

    // A span written with one prefix naming both sheets: its ends are of
    // one kind, or the prefix could not hold them ('B:d'!A1:A would read as
    // the cell A1 on both sheets followed by ":A"), but for a column before
    // a cell whose letters stand before a "$" (Jan:Feb!F:A$1, F:$A$1),
    // which lets the tokenizer read the column's end there too.
    static bool writtenAsOneSpan(const FormulaExpr& e) {
        return e.kind() == Kind::range && oneSpan(e.rangeStart(), e.rangeEnd());
    }
    static bool oneSpan(const FormulaExpr& start, const FormulaExpr& end) {
        return isReferenceLeaf(start) && isReferenceLeaf(end) && spanKindsFit(start, end) && start.sheet() &&
               end.sheet() && !formula::canonicallyEqual(*start.sheet(), *end.sheet());
    }
    static bool spanKindsFit(const FormulaExpr& start, const FormulaExpr& end) {
        return start.kind() == end.kind() ||
               (start.kind() == Kind::column && end.kind() == Kind::ref && end.absRow());
    }

    // Whether the text of a range start ends with a column the tokenizer
    // reads as the first end of a column range: one that does not follow a
    // column and a colon (A:C).
    static bool endsWithColumnFirstEnd(const FormulaExpr& start) {
        return lastLeaf(start).kind() == Kind::column &&
               !(start.kind() == Kind::range && lastLeaf(start.rangeStart()).kind() == Kind::column);
    }

    // The cell of a spilled range (ANCHORARRAY of one cell), where the text
    // may write it as "A1#": the xlsx dialect reads that form, the others do not.
    const FormulaExpr* spilledReference(const FormulaExpr& e) const {
        if (dialect_ != SheetFormat::xlsx || e.kind() != Kind::call || e.arguments().size() != 1) return nullptr;
        if (FormulaFunctionNames::storedName(e.text(), SheetFormat::xlsx) != "_xlfn.ANCHORARRAY") return nullptr;
        const FormulaExpr& cell = e.arguments().front();
        return cell.kind() == Kind::ref ? &cell : nullptr;
    }

    static bool isColumnLetters(std::string_view name) {
        if (name.empty() || name.size() > 3) return false;
        for (char c : name)
            if ((c | 0x20) < 'a' || (c | 0x20) > 'z') return false;
        return true;
    }

    // A span before ":" keeps both ends even over one cell, or the
    // tokenizer would take what follows the colon for its second end. A
    // whole number keeps its digits: after a space the tokenizer takes digits
    // and ":" for the right operand of an intersection (x 1E+25:y would not
    // read).
    void writeRangeStart(const FormulaExpr& start) {
        if (!ods_ && writtenAsOneSpan(start)) {
            writeSheetSpan(start.rangeStart(), start.rangeEnd(), false);
        } else if (std::string plain; !ods_ && start.kind() == Kind::number &&
                                      (plain = start.decimal().plainText()).find('.') == std::string::npos) {
            out_ += plain;
        } else {
            writeRangeEnd(start, std::nullopt, false);
        }
    }

    // Ranges chain leftwards, so A:Sheet1:Sheet2!B:C reads as (A:Sheet1!B):Sheet2!C,
    // the span's ends in two ranges. Written apart, a whole column or row on
    // a sheet would not read back ('Sheet1'!B:'Sheet2'!C holds the name B),
    // nor would cells after a bare column (N:Jan!B2 is a span from N), so
    // such an xlsx range whose end and the end of its start span two sheets
    // writes them as that span again: whether it does (then writeSplitSpan).
    bool splitSpanApplies(const FormulaExpr& start, const FormulaExpr& end) const {
        if (ods_ || start.kind() != Kind::range || writtenAsOneSpan(start) || !isReferenceLeaf(end)) return false;
        const FormulaExpr& split = start.rangeEnd();
        if (!spanKindsFit(split, end) || !split.sheet() || !end.sheet()) return false;
        const FormulaExpr& first = start.rangeStart();
        // A column or row before the span that is the first end of a range
        // would need letters or digits after its colon: letters come only
        // from a bare span whose first sheet reads as column letters
        // (N:ne:Two!3:4). As a second end (1:2:S1:S2!3:4) it needs nothing.
        const FormulaExpr& before = lastLeaf(first);
        const bool secondEnd = first.kind() == Kind::range && lastLeaf(first.rangeStart()).kind() == before.kind();
        const bool columnBefore = before.kind() == Kind::column && !secondEnd;
        if (before.kind() == Kind::row && !secondEnd) return false;
        if (columnBefore && !(isColumnLetters(*split.sheet()) && readsBackAsSpanSheet(*split.sheet()))) return false;
        // Ends on one sheet make no span, but after such a column they are
        // written as one all the same (QAA:d:d!D1), as only that keeps it;
        // so are whole rows or columns on one sheet after any other start
        // (T0:wo:wo!1:3): written apart, 'wo'!1 before ":" reads as a name.
        const bool linesOnOneSheet = (end.kind() == Kind::row || end.kind() == Kind::column) &&
                                     sameSheet(split.sheet(), end.sheet());
        if (!columnBefore && !linesOnOneSheet && !FormulaExpr::range(split, end).isSheetSpan()) return false;
        // Cells on two sheets read back written apart, but after a column
        // of their own first end (x:Jan:Feb!F:B$2), which needs the span.
        return end.kind() != Kind::ref || split.kind() == Kind::column || (columnBefore && columnWrittenBare(first));
    }

    void writeSplitSpan(const FormulaExpr& start, const FormulaExpr& end) {
        const FormulaExpr& split = start.rangeEnd();
        const FormulaExpr& first = start.rangeStart();
        const FormulaExpr& before = lastLeaf(first);
        const bool secondEnd = first.kind() == Kind::range && lastLeaf(first.rangeStart()).kind() == before.kind();
        const bool columnBefore = before.kind() == Kind::column && !secondEnd;
        writeRangeStart(first);
        std::string span;
        Printer(dialect_, span).writeSheetSpan(split, end, false, columnBefore);
        // A bare word before it would read as a sheet of the span
        // (Name:'S1:S2'!B:C); after C:d!B the span's first sheet would make
        // d!B the first end of a span (C:d!B:e:f!1:2); a short name or a
        // whole number would become the column or row the span's letters
        // or digits end ('e'!l:F:G!L:M).
        const FormulaExpr* lineLike = lineLikeBeforeColon(first);
        const bool spaced = (!columnBefore && wordEnd_ == out_.size()) || out_.size() == shortSheetLineEnd_ ||
                            (lineLike && completesLine(*lineLike, span));
        out_ += spaced ? ": " : ":";
        out_ += span;
    }

    // Whether the column ending this range start, the first end of a column
    // range, is written without a prefix: alone, when it names no sheet;
    // after a range start, when it names none or the sheet of that start.
    // (Found from the tree: printing the start to look would print it twice
    // at every level of a chain.)
    static bool columnWrittenBare(const FormulaExpr& first) {
        if (first.kind() != Kind::range) return !first.sheet();
        const FormulaExpr& column = first.rangeEnd();
        return !column.sheet() || sameSheet(column.sheet(), first.rangeStart().referenceSheet());
    }

    // The tree itself, or the end of the range it is (ranges chain leftwards).
    static const FormulaExpr& lastLeaf(const FormulaExpr& e) { return e.kind() == Kind::range ? e.rangeEnd() : e; }

    static bool spanWrittenBare(std::string_view first, std::string_view last) {
        return readsBackAsSpanSheet(first) && readsBackAsSpanSheet(last, true);
    }

    // Whether the text of a range start ends with a row: the start itself,
    // or the end of a range it continues (1:2:3 reads as (1:2):3).
    static bool endsWithRow(const FormulaExpr& start) {
        return start.kind() == Kind::row || (start.kind() == Kind::range && start.rangeEnd().kind() == Kind::row);
    }

    // One prefix names the first and the last sheet (Sheet1:Sheet3!A1:B2);
    // a single cell is written once where `once` allows: before a ":" the
    // tokenizer would take what follows for the second end.
    // After a column that needs letters behind its colon (1:A:A:' '!C3) the
    // first sheet stays bare and the last is quoted on its own, a form the
    // tokenizer reads too.
    void writeSheetSpan(const FormulaExpr& start, const FormulaExpr& end, bool once = true, bool bareFirst = false) {
        const std::string& first = *start.sheet();
        const std::string& last = *end.sheet();
        if (spanWrittenBare(first, last)) {
            out_ += first;
            out_ += ':';
            out_ += last;
        } else if (bareFirst) {
            out_ += first;
            out_ += ':';
            appendQuoted(out_, last, '\'');
        } else {
            appendQuoted(out_, first + ":" + last, '\'');
        }
        out_ += '!';
        writeCoordinates(start);
        const bool oneCell = start.kind() == Kind::ref && end.kind() == Kind::ref && start.cell() == end.cell() &&
                             start.absRow() == end.absRow() && start.absCol() == end.absCol();
        if (oneCell && once) return;
        out_ += ':';
        writeCoordinates(end);
    }

    void writeRangeEnd(const FormulaExpr& end, const std::optional<std::string>& context, bool rightSide) {
        if (isReferenceLeaf(end)) return writeReference(end, context);
        writeGrouped(end, endNeedsParentheses(end, rightSide));
    }

    void writeReference(const FormulaExpr& e, const std::optional<std::string>& context) {
        if (ods_) {
            out_ += '[';
            writeOdsReference(e, context);
            out_ += ']';
            return;
        }
        const bool prefixed = e.sheet() && !sameSheet(e.sheet(), context);
        if (prefixed) out_ += xlsxSheetPrefix(*e.sheet());
        writeCoordinates(e);
        // Letters the tokenizer starts reading afresh: before ":" and a
        // sheet they would name the first sheet of a span. A "$" in them
        // ends the name first ($A:mB!B2 is the column A).
        const bool dollar = e.kind() == Kind::ref ? e.absCol() || e.absRow() : e.isAbsolute();
        if (!prefixed && e.kind() != Kind::row && !dollar) wordEnd_ = out_.size();
    }

    void writeOdsReference(const FormulaExpr& e, const std::optional<std::string>& context) {
        if (e.sheet() && !sameSheet(e.sheet(), context)) {
            if (odsSheetNameNeedsQuotes(*e.sheet())) appendQuoted(out_, *e.sheet(), '\'');
            else out_ += *e.sheet();
        }
        out_ += '.';
        writeCoordinates(e);
    }

    void writeCoordinates(const FormulaExpr& e) {
        switch (e.kind()) {
        case Kind::ref:
            if (e.absCol()) out_ += '$';
            appendColumnLetters(out_, e.cell().column);
            if (e.absRow()) out_ += '$';
            appendInteger(out_, e.cell().row);
            break;
        case Kind::column:
            if (e.isAbsolute()) out_ += '$';
            appendColumnLetters(out_, e.index());
            break;
        case Kind::row:
            if (e.isAbsolute()) out_ += '$';
            appendInteger(out_, e.index());
            break;
        default: write(e); break;
        }
    }

    bool ods_;
    SheetFormat dialect_;
    std::string& out_;
    // Where the last name, TRUE/FALSE or (in xlsx) reference without a
    // prefix written ends in out_: while it is the end of out_, the text so
    // far ends with a bare word.
    std::size_t wordEnd_ = std::string::npos;
    // Where the last column or row written after a bare short sheet
    // (C:d!B) ends in out_.
    std::size_t shortSheetLineEnd_ = std::string::npos;
};

}  // namespace

bool sheetNameNeedsQuotes(std::string_view name) {
    for (char32_t c : text::scalars(name))
        if (!formula::isAlphanumericCodePoint(c) && c != U'_' && c != U'.') return true;
    return false;
}

std::string xlsxSheetPrefix(std::string_view name) {
    std::string out;
    if (readsBackAsSheetPrefix(name)) out = name;
    else appendQuoted(out, name, '\'');
    out += '!';
    return out;
}

std::string formulaText(const FormulaExpr& expr, SheetFormat dialect) {
    std::string out;
    out.reserve(64);
    Printer(dialect, out).write(expr);
    return out;
}

std::string storedFormulaText(SheetFormat dialect, const FormulaExpr& expr) {
    if (dialect == SheetFormat::ods) return "of:=" + formulaText(expr, SheetFormat::ods);
    return formulaText(expr, SheetFormat::xlsx);
}

std::string formulaTextWithEquals(const FormulaExpr& expr) { return "=" + formulaText(expr, SheetFormat::xlsx); }

}  // namespace razad
