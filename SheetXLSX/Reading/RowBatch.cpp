#include "SheetXLSX/Reading/RowBatch.h"

#include "RazadUved/Formulas/FormulaParser.h"
#include "SheetXLSX/Reading/AttributeReading.h"
#include "SheetXLSX/Reading/CellValueReading.h"
#include "SheetXLSX/Reading/SharedStrings.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sheetxlsx {

namespace {

constexpr std::array<std::string_view, 8> rowAttributeNames{"r",        "ht",       "hidden",       "collapsed",
                                                             "thickTop", "thickBot", "outlineLevel", "s"};

inline bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Where the scanner ends an element name.
inline bool endsName(char c) noexcept { return isSpace(c) || c == '/' || c == '>'; }

// One run of rows. Every step returns false for what it leaves to the
// general reader; the run then ends at the start of the row it was in.
class RowReader {
public:
    RowReader(std::string_view text, const RowBatchContext& context, RowBatch& out)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), context_(context), out_(out) {}

    void run() {
        for (;;) {
            const char* rowStart = p_;
            if (!skipText()) return stopAt(rowStart);
            if (p_ == end_) return stopAt(end_);
            if (!startsElement("row")) return stopAt(rowStart);
            const std::size_t rows = out_.rows.size(), cells = out_.cells.size();
            const std::size_t dimensions = out_.dimensions.size(), extras = out_.extras.size();
            const bool anyInline = out_.anyInlineString;
            bool read = false;
            try {
                read = row();
            } catch (...) {
                read = false;  // a formula that does not parse, or no memory: the general reader decides
            }
            if (!read) {
                out_.rows.resize(rows);
                out_.cells.resize(cells);
                out_.dimensions.resize(dimensions);
                out_.extras.resize(extras);
                out_.anyInlineString = anyInline;
                return stopAt(rowStart);
            }
        }
    }

private:
    void stopAt(const char* at) { out_.readBytes = static_cast<std::size_t>(at - begin_); }

    // Text the reader ignores, up to the next "<" or the end; a reference in
    // it could be an error, so it goes to the general reader.
    bool skipText() {
        if (p_ < end_ && *p_ == '<') return true;
        const void* lt = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
        const char* to = lt ? static_cast<const char*>(lt) : end_;
        if (std::memchr(p_, '&', static_cast<std::size_t>(to - p_))) return false;
        p_ = to;
        return true;
    }

    // At "<": whether a start tag of that name follows; if so, past the name.
    bool startsElement(std::string_view name) {
        const std::size_t n = name.size();
        if (end_ - p_ < static_cast<std::ptrdiff_t>(n + 2) || std::memcmp(p_ + 1, name.data(), n) != 0 ||
            !endsName(p_[n + 1])) {
            return false;
        }
        p_ += n + 1;
        return true;
    }

    // At "<" of a start tag: its name, p_ past it; empty when not a start tag.
    std::string_view elementName() {
        const char* from = p_ + 1;
        const char* q = from;
        while (q < end_ && !endsName(*q)) ++q;
        if (q == end_ || *from == '/' || *from == '!' || *from == '?') return {};
        p_ = q;
        return std::string_view(from, static_cast<std::size_t>(q - from));
    }

    // From just after an element name to just after its tag, calling
    // each(name, value) in order; `empty` tells "/>". Values with references
    // or white-space characters (which the general reader rewrites) stop it.
    template <typename Each>
    bool attributes(bool& empty, Each&& each) {
        for (;;) {
            while (p_ < end_ && isSpace(*p_)) ++p_;
            if (p_ >= end_) return false;
            const char c = *p_;
            if (c == '>') {
                ++p_;
                empty = false;
                return true;
            }
            if (c == '/') {
                if (p_ + 1 >= end_ || p_[1] != '>') return false;
                p_ += 2;
                empty = true;
                return true;
            }
            const char* nameFrom = p_;
            while (p_ < end_ && *p_ != '=' && !endsName(*p_)) ++p_;
            const char* nameTo = p_;
            if (nameTo == nameFrom) return false;
            while (p_ < end_ && isSpace(*p_)) ++p_;
            if (p_ >= end_ || *p_ != '=') return false;
            ++p_;
            while (p_ < end_ && isSpace(*p_)) ++p_;
            if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char quote = *p_++;
            const char* valueFrom = p_;
            while (p_ < end_ && *p_ != quote) {
                const char v = *p_;
                if (v == '&' || v == '\t' || v == '\n' || v == '\r') return false;
                ++p_;
            }
            if (p_ >= end_) return false;
            each(std::string_view(nameFrom, static_cast<std::size_t>(nameTo - nameFrom)),
                 std::string_view(valueFrom, static_cast<std::size_t>(p_ - valueFrom)));
            ++p_;
        }
    }

    bool skipAttributes(bool& empty) {
        return attributes(empty, [](std::string_view, std::string_view) {});
    }

    // At "</": the end tag of `name`, p_ past it.
    bool endTag(std::string_view name) {
        const std::size_t n = name.size();
        if (end_ - p_ < static_cast<std::ptrdiff_t>(n + 3) || p_[1] != '/' ||
            std::memcmp(p_ + 2, name.data(), n) != 0) {
            return false;
        }
        const char* q = p_ + 2 + n;
        while (q < end_ && isSpace(*q)) ++q;
        if (q >= end_ || *q != '>') return false;
        p_ = q + 1;
        return true;
    }

    // The text of an element up to its first "<", appended to `into` when it
    // already holds text or the run needs decoding; else `view` is the run.
    bool elementText(std::string_view& view, std::string& into, bool& owned) {
        const void* lt = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
        if (!lt) return false;
        const char* to = static_cast<const char*>(lt);
        const std::string_view run(p_, static_cast<std::size_t>(to - p_));
        p_ = to;
        bool plain = true;
        for (const char c : run) {
            if (c == '&') {
                plain = false;
            } else if (c == '\r') {
                return false;  // line ends the general reader normalises
            }
        }
        if (plain && !owned) {
            if (view.empty()) {
                view = run;
                return true;
            }
            into.assign(view);
            owned = true;
        } else if (!owned) {
            into.assign(view);
            owned = true;
        }
        return plain ? (into.append(run), true) : decodeInto(run, into);
    }

    // The five named entities; any other reference goes to the general reader.
    static bool decodeInto(std::string_view run, std::string& into) {
        std::size_t at = 0;
        while (at < run.size()) {
            const std::size_t amp = run.find('&', at);
            if (amp == std::string_view::npos) {
                into.append(run.substr(at));
                break;
            }
            into.append(run.substr(at, amp - at));
            const std::size_t semi = run.find(';', amp);
            if (semi == std::string_view::npos) return false;
            const std::string_view name = run.substr(amp + 1, semi - amp - 1);
            if (name == "lt") into.push_back('<');
            else if (name == "gt") into.push_back('>');
            else if (name == "amp") into.push_back('&');
            else if (name == "quot") into.push_back('"');
            else if (name == "apos") into.push_back('\'');
            else return false;
            at = semi + 1;
        }
        return true;
    }

    // After "<row".
    bool row() {
        RowAttributes attributes;
        bool empty = false;
        if (!this->attributes(empty, [&](std::string_view n, std::string_view v) { attributes.take(n, v); })) {
            return false;
        }
        RowBatch::Row record;
        if (attributes.r) {
            record.number = parseRowIndex(*attributes.r);
            if (!record.number) return false;  // the general reader reports it
        }
        razad::RowDimension dimension = attributes.dimension(context_.styles);
        if (!dimension.isDefault()) {
            record.dimension = static_cast<std::int32_t>(out_.dimensions.size());
            out_.dimensions.push_back(std::move(dimension));
        }
        if (!empty) {
            for (;;) {
                if (!skipText() || p_ == end_) return false;
                if (p_ + 1 < end_ && p_[1] == '/') {
                    if (!endTag("row")) return false;
                    break;
                }
                if (!startsElement("c") || !cell()) return false;
            }
        }
        record.cellsEnd = out_.cells.size();
        out_.rows.push_back(std::move(record));
        return true;
    }

    // After "<c".
    bool cell() {
        std::optional<std::string_view> r, t, s, cm, vm;
        bool empty = false;
        const bool read = attributes(empty, [&](std::string_view n, std::string_view v) {
            if (n.size() == 1) {
                switch (n[0]) {
                case 'r': r = v; break;
                case 't': t = v; break;
                case 's': s = v; break;
                default: break;
                }
            } else if (n == "cm") {
                cm = v;
            } else if (n == "vm") {
                vm = v;
            }
        });
        if (!read) return false;
        RowBatch::Cell& cell = out_.cells.emplace_back();
        if (r) {
            if (const auto ref = cellPositionFromA1(*r)) {
                // A cell past the grid is the general reader's to drop and name.
                if (ref->row > razad::CellRef::rowLimit || ref->column > razad::CellRef::columnLimit) return false;
                cell.hasReference = true;
                cell.row = ref->row;
                cell.column = ref->column;
            }
        }
        const CellKind kind = t ? cellKindOf(*t) : CellKind::number;
        cell.style = s ? parseInteger(*s).value_or(0) : 0;
        RowBatch::Extra* extra = nullptr;
        const auto extraOf = [&]() -> RowBatch::Extra& {
            if (!extra) {
                cell.extra = static_cast<std::int32_t>(out_.extras.size());
                extra = &out_.extras.emplace_back();
            }
            return *extra;
        };
        if (cm) extraOf().cellMetadata = std::string(*cm);
        if (vm) extraOf().valueMetadata = std::string(*vm);

        std::string_view vText;
        bool vOwned = false, hadIs = false;
        vBuffer_.clear();
        isText_.clear();
        if (!empty) {
            for (;;) {
                if (!skipText() || p_ == end_) return false;
                if (p_ + 1 < end_ && p_[1] == '/') {
                    if (!endTag("c")) return false;
                    break;
                }
                const std::string_view name = elementName();
                bool childEmpty = false;
                if (name == "v") {
                    if (!skipAttributes(childEmpty)) return false;
                    if (!childEmpty && !(elementText(vText, vBuffer_, vOwned) && endTag("v"))) return false;
                } else if (name == "f") {
                    RowBatch::Extra& formula = extraOf();
                    if (formula.hasFormula) return false;
                    formula.hasFormula = true;
                    std::optional<std::string_view> type, ref, si;
                    const bool tag = attributes(childEmpty, [&](std::string_view n, std::string_view v) {
                        if (n == "t") type = v;
                        else if (n == "ref") ref = v;
                        else if (n == "si") si = v;
                    });
                    if (!tag) return false;
                    if (type) formula.formulaType = std::string(*type);
                    if (ref) formula.formulaRef = std::string(*ref);
                    if (si) formula.sharedFormulaIndex = std::string(*si);
                    if (!childEmpty) {
                        std::string_view text;
                        bool owned = true;  // always into formulaText
                        if (!(elementText(text, formula.formulaText, owned) && endTag("f"))) return false;
                    }
                } else if (name == "is") {
                    if (hadIs || !skipAttributes(childEmpty)) return false;
                    hadIs = true;
                    if (!childEmpty && !inlineText()) return false;
                } else {
                    return false;
                }
            }
        }

        if (hadIs) out_.anyInlineString = true;
        if (kind == CellKind::inlineString) {
            // Without its "is" the value comes from what the last one left behind.
            if (!hadIs) return false;
            cell.value = textValue(isText_);
        } else {
            const std::string_view v = vOwned ? std::string_view(vBuffer_) : vText;
            if (kind == CellKind::sharedString) {
                if (const auto index = sharedStringIndex(v, context_.sst.size(), context_.sstIndices))
                    cell.sharedString = *index;
            } else {
                NumberNotes notes;
                cell.value = plainCellValue(PlainValueContext{context_.sst, context_.styles, context_.epoch, context_.sstIndices}, kind, v,
                                            cell.style, nullptr, &notes);
                // The general reader names the cell in its warning.
                if (notes.any()) return false;
            }
        }
        if (extra && extra->hasFormula && context_.readFormulas && !extra->formulaText.empty()) {
            extra->parsed = razad::parseFormula(extra->formulaText, razad::SheetFormat::xlsx);
        }
        return true;
    }

    // After the "is" start tag: its "t" children's text, through "</is>".
    bool inlineText() {
        for (;;) {
            if (!skipText() || p_ == end_) return false;
            if (p_ + 1 < end_ && p_[1] == '/') return endTag("is");
            if (elementName() != "t") return false;
            bool empty = false;
            if (!skipAttributes(empty)) return false;
            if (empty) continue;
            std::string_view text;
            bool owned = true;  // always into isText_
            if (!(elementText(text, isText_, owned) && endTag("t"))) return false;
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    const RowBatchContext& context_;
    RowBatch& out_;
    std::string vBuffer_, isText_;
};

}  // namespace

void RowAttributes::take(std::string_view name, std::string_view value) noexcept {
    switch (tokenIndex(name, rowAttributeNames)) {
    case 0: r = value; break;
    case 1: ht = value; break;
    case 2: hidden = value; break;
    case 3: collapsed = value; break;
    case 4: thickTop = value; break;
    case 5: thickBot = value; break;
    case 6: outlineLevel = value; break;
    case 7: s = value; break;
    default: break;
    }
}

razad::RowDimension RowAttributes::dimension(const StylesParser& styles) const {
    razad::RowDimension dimension;
    dimension.height = parseDouble(ht);
    dimension.hidden = isTrueAttribute(hidden);
    dimension.collapsed = isTrueAttribute(collapsed);
    dimension.thickTop = isTrueAttribute(thickTop);
    dimension.thickBottom = isTrueAttribute(thickBot);
    dimension.outlineLevel = parseInteger(outlineLevel).value_or(0);
    if (const auto style = parseInteger(s); style && *style >= 1) dimension.style = styles.cellStyle(*style);
    return dimension;
}

void RowBatch::clear() {
    rows.clear();
    cells.clear();
    dimensions.clear();
    extras.clear();
    anyInlineString = false;
    cellsMade = false;
    made.clear();
    rowsMade = false;
    streamed.clear();
    readBytes = 0;
}

const RowBatch::Cell* RowBatch::lastCellOfLastRow() const noexcept {
    if (rows.empty()) return nullptr;
    const std::size_t end = rows.back().cellsEnd;
    const std::size_t begin = rows.size() > 1 ? rows[rows.size() - 2].cellsEnd : 0;
    return end > begin ? &cells[end - 1] : nullptr;
}

bool placedInReadingOrder(const RowBatch& batch) noexcept {
    for (const RowBatch::Row& row : batch.rows) {
        if (!row.number) return false;
    }
    std::int64_t row = 0, column = 0;
    for (const RowBatch::Cell& cell : batch.cells) {
        if (!cell.hasReference || cell.row < row || (cell.row == row && cell.column <= column) || cell.column < 1) {
            return false;
        }
        row = cell.row;
        column = cell.column;
    }
    return true;
}

void makeCells(const RowBatchContext& context, RowBatch& batch) {
    if (batch.cells.empty() || context.sharedStringsHavePhonetics || !batch.extras.empty() ||
        !placedInReadingOrder(batch)) {
        return;
    }
    razad::CellRange& bounds = batch.madeBounds;
    bounds = razad::CellRange{batch.cells.front().row, batch.cells.front().column, batch.cells.back().row,
                              batch.cells.front().column, std::nullopt};
    // The cells come row by row: each band of rows is counted first, tile by
    // tile, so that every tile's list is made at its size. Grown a cell at a
    // time, the lists were moved again and again into fresh memory.
    const auto rowBand = [](const RowBatch::Cell& read) { return razad::CellStore::tileOf({read.row, read.column}).rowBand; };
    const auto columnBand = [](const RowBatch::Cell& read) {
        return static_cast<std::size_t>(razad::CellStore::tileOf({read.row, read.column}).columnBand);
    };
    std::vector<std::size_t> counts;  // by column band; all 0 between bands
    // Neighbouring cells mostly share a style: its holder is looked up once per run.
    std::int64_t heldStyle = -1;
    razad::StyleRef style;
    const std::size_t n = batch.cells.size();
    for (std::size_t begin = 0, end = 0; begin < n; begin = end) {
        const std::int64_t band = rowBand(batch.cells[begin]);
        for (; end < n && rowBand(batch.cells[end]) == band; ++end) {
            const std::size_t at = columnBand(batch.cells[end]);
            if (at >= counts.size()) counts.resize(at + 1);
            ++counts[at];
        }
        for (std::size_t k = begin; k < end; ++k) {
            RowBatch::Cell& read = batch.cells[k];
            razad::Cell cell;
            if (read.style != heldStyle) {
                style = context.styles.sharedStyle(read.style);
                heldStyle = read.style;
            }
            cell.setStyleRef(style);
            if (read.sharedString >= 0) {
                cell.setValue(context.sst[static_cast<std::size_t>(read.sharedString)]);
            } else {
                cell.setValue(std::move(read.value));
            }
            batch.made.insert_or_assign(razad::CellRef{read.row, read.column}, std::move(cell),
                                        counts[columnBand(read)]);
            bounds.minColumn = std::min(bounds.minColumn, read.column);
            bounds.maxColumn = std::max(bounds.maxColumn, read.column);
        }
        for (std::size_t k = begin; k < end; ++k) counts[columnBand(batch.cells[k])] = 0;
    }
    batch.cellsMade = true;
}

void readRowBatch(std::string_view text, const RowBatchContext& context, RowBatch& out) {
    out.clear();
    // Room for the cells of a run of short cells at once ("<c r="A1"><v>1</v></c>"
    // and a little markup around), and a quarter more: a batch is used for
    // run after run, and a run a few bytes longer than the one before must
    // not move the list to fresh memory (in a fresh process, new pages for
    // every run in flight). Grown from nothing, the list was moved again and
    // again on the first runs of every read. (Twice the room cost the
    // streaming reader's fresh process more than it spared.)
    const std::size_t room = text.size() / 32;
    if (out.cells.capacity() < room) out.cells.reserve(room + room / 4);
    RowReader(text, context, out).run();
}

}  // namespace sheetxlsx
