/*
 * Writes a table's cells and row records as the sheetData element, in ascending row and column
 * order. For each cell the value is first fitted to the format's limits, then turned into a type
 * and content, and only then is the tag written, since the type is an attribute of it. On the way,
 * texts are interned in the shared strings, styles are resolved in the registry and losses go to
 * the warning sink. Rows collect in a buffer that is passed on in pieces. A full rectangle of
 * cells is walked directly, while other tables are sorted first and merged with the row records.
 */
#include "SheetXLSX/Worksheet/SheetData.h"

#include "SheetXLSX/Worksheet/SharedStringTable.h"
#include "SheetXLSX/Writing/PieceBuffer.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WarningSink.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Table.h"
#include "RazadUved/XML/XMLEscape.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace sheetxlsx::WorkbookWriter {

namespace {

// The longest 64-bit value takes 20 characters, so the buffer suffices. to_chars writes no
// terminator, which is why the end pointer bounds the append.
void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Column letters then the row, without a temporary string per cell.
void appendReference(std::string& out, std::int64_t row, std::int64_t column) {
    // Letters come out last first and are then reversed. The digits run from 1 to 26 with no zero,
    // hence the c - 1: column 28 gives 'B' (27 % 26 = 1), then 27 / 26 = 1 gives 'A', so "AB". A
    // column of 0 or less gives no letters.
    char letters[8];
    int count = 0;
    for (std::int64_t c = column; c > 0 && count < 8; c = (c - 1) / 26) letters[count++] = char('A' + (c - 1) % 26);
    while (count > 0) out += letters[--count];
    appendInteger(out, row);
}

// Always with a fraction part: "0.0" at midnight, "0.5" at noon.
// The serial a temporal value was read from, while it still reads as that
// value in this workbook's date system.
std::optional<double> keptSerialNaming(const razad::DateEpoch& epoch, const razad::CellValue& value) {
    // Without a kept serial the answer is none, and the caller works the serial out from the
    // value.
    return value.keptSerial() ? razad::serialOfCellValue(epoch, value) : std::nullopt;
}

// The time as a fraction of a day: 06:00 is 21600 / 86400, "0.25". A text with neither a point nor
// an exponent gets ".0" added, so midnight does not look like an integer.
std::string timeText(const razad::TimeOfDay& time) {
    const double fraction =
        (double(time.hour) * 3600 + double(time.minute) * 60 + double(time.second) + double(time.nanosecond) / 1e9) /
        86400;
    std::string text = razad::shortestNumberText(fraction);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The value is not escaped here; callers pass numbers or text that is already escaped.
void appendAttribute(std::string& out, const char* name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// Counted in UTF-16 code units, not in bytes or code points.
constexpr std::int64_t cellTextLimit = 32'767;

// The error codes a cell of the format may hold.
bool isFileErrorCode(std::string_view code) {
    static constexpr std::string_view codes[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                 "#NAME?", "#NUM!",   "#N/A",    "#GETTING_DATA"};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// Text runs cut to the limit, in order; the run that crosses it keeps its beginning.
std::vector<razad::TextRun> cutRuns(const std::vector<razad::TextRun>& runs, std::int64_t limit) {
    // The limit left over shrinks by what each run used. With a limit of 10, runs of 6, 3 and 5
    // units keep 6, 3 and 1; later runs are dropped. Font and hyperlink stay with a shortened run.
    std::vector<razad::TextRun> kept;
    for (const auto& run : runs) {
        if (limit <= 0) break;
        const std::string_view part = prefixWithinUTF16(run.text, limit);
        limit -= razad::text::utf16Length(part);
        kept.push_back(razad::TextRun{std::string(part), run.font, run.hyperlink});
    }
    return kept;
}

}  // namespace

// None means the value can be written as it is. Otherwise the result holds the replacement
// together with the loss to report.
std::optional<FittedValue> fittedValue(const razad::CellValue& value) {
    using Kind = razad::CellValue::Kind;
    if (value.kind() == Kind::text || value.kind() == Kind::richText) {
        const std::optional<std::string_view> text = value.textPayload();
        // The byte count is a cheap first test that spares most short texts the conversion. It can
        // only clear a text, not condemn it: 20,000 letters of two bytes each are 40,000 bytes but
        // 20,000 units, and pass the exact test below.
        std::size_t bytes = text ? text->size() : 0;
        if (!text)
            for (const auto& run : *value.runs()) bytes += run.text.size();
        // A UTF-16 code unit never takes less than one byte of UTF-8.
        if (std::int64_t(bytes) <= cellTextLimit) return std::nullopt;
        const std::string whole = text ? std::string(*text) : *value.plainText();
        const std::int64_t length = razad::text::utf16Length(whole);
        if (length <= cellTextLimit) return std::nullopt;
        auto cut = text ? razad::CellValue::text(std::string(prefixWithinUTF16(*text, cellTextLimit)))
                        : razad::CellValue::richText(cutRuns(*value.runs(), cellTextLimit));
        return FittedValue{std::move(cut),
                           {razad::ConversionWarning::Kind::truncated,
                            "text of " + std::to_string(length) +
                                " characters is cut to the 32767 characters a cell holds in this format"}};
    }
    // An unknown error code becomes plain text that still shows the code, because a cell of type
    // "e" may hold only the listed ones.
    if (value.kind() == Kind::error && !isFileErrorCode(*value.errorCode())) {
        return FittedValue{razad::CellValue::text(*value.errorCode()),
                           {razad::ConversionWarning::Kind::substituted,
                            "the error " + *value.errorCode() +
                                " is written as text: this format holds only the errors #NULL!, #DIV/0!, #VALUE!, "
                                "#REF!, #NAME?, #NUM!, #N/A and #GETTING_DATA"}};
    }
    return std::nullopt;
}

CellValueXML cellValueXML(const razad::CellValue& value, const razad::DateEpoch& epoch, SharedStringTable& strings,
                          bool inlineText, const std::optional<razad::PhoneticText>& phonetic) {
    using Kind = razad::CellValue::Kind;
    // The replacement goes through the same function. A cut text now fits and a replaced error is
    // a text, so the recursion ends. The loss is set afterwards, on the finished result.
    if (auto fitted = fittedValue(value)) {
        CellValueXML out = cellValueXML(fitted->value, epoch, strings, inlineText, phonetic);
        out.loss = std::move(fitted->loss);
        return out;
    }
    CellValueXML out;
    out.hasValue = true;
    switch (value.kind()) {
        case Kind::text:
        case Kind::richText:
            if (inlineText) {
                // Type "str" puts the text in the cell itself and has no place for runs, so rich
                // text is reduced to its plain text. Formula results take this way.
                out.type = "str";
                out.content = xstringText(value.plainText().value_or(""));
            } else {
                out.type = "s";
                // The content is the position in the shared strings, so the call may add an entry
                // to the table.
                appendInteger(out.content, strings.intern(value, phonetic));
            }
            break;
        case Kind::integer:
            appendInteger(out.content, *value.integerValue());
            break;
        case Kind::number: {
            const auto decimal = *value.decimalValue();
            // XML numbers of a cell cannot express NaN, so an error stands in for it and the
            // change is reported as a loss.
            if (decimal.isNaN()) {
                out.type = "e";
                out.content = "#NUM!";
                out.loss = ValueLoss{razad::ConversionWarning::Kind::substituted,
                                     "a number that is not a number is written as the error #NUM!"};
            } else {
                out.content = decimal.text();
            }
            break;
        }
        case Kind::boolean:
            out.type = "b";
            out.content = *value.boolValue() ? "1" : "0";
            break;
        case Kind::date: {
            const razad::CivilDateTime date = *value.dateValue();
            // A serial that still names this date wins over a computed one, so an unchanged cell
            // keeps the number it was read with.
            if (const auto kept = keptSerialNaming(epoch, value)) {
                out.content = razad::XML::number(*kept);
                break;
            }
            const double serial = epoch.serial(date);
            // The 1900 system's serials begin at 1, the 1904 system's at 0.
            if (serial >= (epoch.isSystem1900() ? 1 : 0)) {
                out.content = razad::XML::number(serial);
                break;
            }
            // Below 1 a serial reads back as a time of day, or names no day
            // at all; the ISO form keeps the date for readers that take it.
            out.type = "d";
            out.content = *razad::isoCellValueText(value);
            const auto first = razad::dateTimeFromSerial(epoch, 1)->dateValue()->date;
            out.loss = ValueLoss{razad::ConversionWarning::Kind::degraded,
                                 "the date " + date.date.iso8601Text() + " lies before " + first.iso8601Text() +
                                     ", where this format's date numbers begin; it is written as ISO 8601 date text, "
                                     "which not every spreadsheet application reads as a date"};
            break;
        }
        case Kind::time:
            if (const auto kept = keptSerialNaming(epoch, value)) {
                out.content = razad::XML::number(*kept);
                break;
            }
            out.content = timeText(*value.timeValue());
            break;
        case Kind::duration:
            if (const auto kept = keptSerialNaming(epoch, value)) {
                out.content = razad::XML::number(*kept);
                break;
            }
            // Durations count in days and may pass 1: 36 hours are 129600 / 86400 = 1.5.
            out.content = razad::XML::number(value.durationValue()->totalSeconds() / 86400);
            break;
        case Kind::error:
            out.type = "e";
            out.content = xmlText(*value.errorCode());
            break;
        case Kind::formula:
            // A formula is not a value in itself; valueCell then writes an empty cell, and cellXML
            // leaves out the v element.
            out.hasValue = false;
            break;
    }
    return out;
}

// A returned reason means the formula must not be written, and its text becomes the warning. None
// means the formula can go into the file.
std::optional<std::string> cachedOnlyReason(const razad::FormulaExpr& formula) {
    // An unparsed formula in the xlsx dialect passes, as its text needs no translation.
    if (formula.isUnparsed() && formula.dialect() != razad::SheetFormat::xlsx) {
        return "formula in " + std::string(razad::rawValue(formula.dialect())) +
               " dialect could not be translated; cached value written";
    }
    if (const auto name = formula.firstDataTypeFunction()) {
        return *name +
               " fetches live data and Excel has no such function; the cached value is written, the way Numbers "
               "itself exports it";
    }
    return std::nullopt;
}

// Finds cells that have a cell or value metadata index but are not stored in the table. They need
// an empty c element to carry the index, and writeSheetData expects them as its metadataOnly list.
std::vector<razad::CellRef> metadataOnlyCells(const razad::Table& table, const CellMetadataEntry& cellMetadata) {
    std::vector<razad::CellRef> out;
    for (const auto& [ref, metadata] : cellMetadata) {
        if ((metadata.cell || metadata.value) && !table.cells().contains(ref)) out.push_back(ref);
    }
    return out;
}

namespace {

// Holds references for the length of one writeSheetData call and owns nothing. The methods are
// const, yet they still change the registry, the shared strings and the warnings through those
// references.
struct RowWriter {
    const razad::Table& table;
    StyleRegistry& styles;
    const CellMetadataEntry& cellMetadata;
    WarningSink& warnings;
    const std::string& sheetName;
    const razad::DateEpoch& epoch;
    SharedStringTable& strings;

    void rowStart(std::string& out, std::int64_t row) const {
        out += "<row r=\"";
        appendInteger(out, row);
        out += '"';
        // A row without a record gets just its number.
        if (const auto found = table.rowDimensions.find(row); found != table.rowDimensions.end()) {
            const auto& d = found->second;
            if (d.height) {
                appendAttribute(out, "ht", razad::XML::number(*d.height));
                // Without customHeight a reader may treat the height as automatic and compute its
                // own.
                out += " customHeight=\"1\"";
            }
            if (d.hidden) out += " hidden=\"1\"";
            if (d.outlineLevel > 0) appendAttribute(out, "outlineLevel", std::to_string(d.outlineLevel));
            if (d.collapsed) out += " collapsed=\"1\"";
            if (d.style) {
                appendAttribute(out, "s", std::to_string(styles.cellFormatIndex(*d.style)));
                // The style index of a row takes effect only together with customFormat.
                out += " customFormat=\"1\"";
            }
            if (d.thickTop) out += " thickTop=\"1\"";
            if (d.thickBottom) out += " thickBot=\"1\"";
        }
        out += '>';
    }

    // r, s, cm, vm, then t when given; the tag left open.
    void cellStart(std::string& out, const razad::CellRef& ref, const razad::Cell& cell, const char* type) const {
        out += "<c r=\"";
        appendReference(out, ref.row, ref.column);
        out += '"';
        // Style 0 is the default of the attribute, so it is left out to keep the cells short.
        if (const std::int64_t style = styles.cellStyleIndex(cell.styleRef()); style != 0) {
            out += " s=\"";
            appendInteger(out, style);
            out += '"';
        }
        if (const auto found = cellMetadata.find(ref); found != cellMetadata.end()) {
            if (found->second.cell) appendAttribute(out, "cm", xmlAttributeValue(*found->second.cell));
            if (found->second.value) appendAttribute(out, "vm", xmlAttributeValue(*found->second.value));
        }
        if (type) appendAttribute(out, "t", type);
    }

    void warnOfLoss(const razad::CellRef& ref, const std::optional<ValueLoss>& loss) const {
        if (loss) warnings.add({loss->kind, WarningSink::Subject::other, sheetName, ref, loss->message, std::nullopt});
    }

    void valueCell(std::string& out, const razad::CellRef& ref, const razad::Cell& cell, const razad::CellValue& value,
                   const std::optional<razad::PhoneticText>& phonetic) const {
        // The value is converted before the tag is opened, because the tag needs the type that the
        // conversion finds.
        const auto written = cellValueXML(value, epoch, strings, false, phonetic);
        warnOfLoss(ref, written.loss);
        cellStart(out, ref, cell, written.type);
        if (!written.hasValue) {
            out += "/>";
            return;
        }
        out += "><v>";
        out += written.content;
        out += "</v></c>";
    }

    // Four outcomes: an empty cell with style and metadata, a plain value, a formula replaced by
    // its cached value, or a formula with its cached result beside it.
    void cellXML(std::string& out, const razad::CellRef& ref, const razad::Cell& cell) const {
        const auto& value = cell.value();
        if (!value) {
            // A cell without a value is still written, since it may carry a style or metadata.
            cellStart(out, ref, cell, nullptr);
            out += "/>";
            return;
        }
        const auto* formula = value->formulaExpr();
        if (!formula) {
            valueCell(out, ref, cell, *value, cell.phonetic());
            return;
        }
        const auto* cached = value->cachedValue();
        if (const auto reason = cachedOnlyReason(*formula)) {
            // The warning is added whether or not there is a cached value; without one, an empty
            // cell remains.
            warnings.add(
                {WarningSink::Kind::degraded, WarningSink::Subject::formulas, sheetName, ref, *reason, std::nullopt});
            if (cached) {
                // The cached value now counts as the cell's own, so its text goes to the shared
                // strings like any other.
                valueCell(out, ref, cell, *cached, std::nullopt);
            } else {
                cellStart(out, ref, cell, nullptr);
                out += "/>";
            }
            return;
        }
        CellValueXML result;
        // The result of a formula stays inline, because the format gives a formula's text result
        // the type "str" and not a shared string index.
        if (cached) result = cellValueXML(*cached, epoch, strings, true, std::nullopt);
        warnOfLoss(ref, result.loss);
        cellStart(out, ref, cell, result.type);
        out += "><f";
        // An array formula is looked up by this cell's reference, and its ref attribute names the
        // whole range the formula fills.
        if (const auto array = table.arrayFormulas.find(ref); array != table.arrayFormulas.end()) {
            out += " t=\"array\" ref=\"" + array->second.description() + "\"";
        }
        out += '>';
        // Formula text can contain '<', '>' and '&' as operators, so it has to be escaped.
        out += xmlText(razad::storedFormulaText(razad::SheetFormat::xlsx, *formula));
        out += "</f>";
        // The schema wants f before v.
        if (result.hasValue) {
            out += "<v>";
            out += result.content;
            out += "</v>";
        }
        out += "</c>";
    }
};

}  // namespace

// The caller must write the shared strings and the styles after this call, since both may gain
// entries while the cells are written. Nothing is flushed here; the last piece is appended to
// `pieces`.
void writeSheetData(PieceBuffer& pieces, const razad::Table& table, StyleRegistry& styles,
                    const CellMetadataEntry& cellMetadata, WarningSink& warnings, const std::string& sheetName,
                    const razad::DateEpoch& epoch, SharedStringTable& strings,
                    const std::vector<razad::CellRef>& metadataOnly, SheetDataPath path) {
    // Static, so that pointers to it stay valid; it stands in for cells that are not in the table.
    static const razad::Cell emptyCell;
    const RowWriter writer{table, styles, cellMetadata, warnings, sheetName, epoch, strings};

    // Rows that carry only a record (height, hidden, style ...) are written too.
    std::vector<std::int64_t> recordRows;
    // Both branches below pass through this list once from front to back, so its rows must ascend;
    // it takes the order of rowDimensions.
    for (const auto& [row, dimension] : table.rowDimensions) {
        if (!dimension.isDefault()) recordRows.push_back(row);
    }

    std::string buffer = "<sheetData>";
    // The room above the threshold lets one more row of ordinary size fit without a reallocation.
    buffer.reserve(PieceBuffer::threshold + 4096);
    auto endRow = [&] {
        buffer += "</row>";
        // The size is tested between rows, so a piece can grow past the threshold by the length of
        // one row.
        if (buffer.size() >= PieceBuffer::threshold) {
            pieces.append(buffer);
            buffer.clear();
        }
    };

    const auto used = table.usedRange();
    // A used range of 3 rows and 4 columns is dense when exactly 12 cells are stored.
    // Metadata-only cells rule this path out, because they are not in the table's storage and the
    // walk would miss them.
    const bool dense = path == SheetDataPath::automatic && used && metadataOnly.empty() &&
                       std::int64_t(table.cells().size()) ==
                           (used->maxRow - used->minRow + 1) * (used->maxColumn - used->minColumn + 1);
    if (dense) {
        // Every cell of the used range is stored: walk it row by row instead
        // of sorting the storage, with record-only rows around it.
        auto records = recordRows.begin();
        // Writes the record-only rows before the given row. Records inside the used range are
        // passed over, because the main loop's rowStart already writes their attributes; writing
        // them here would repeat the row. With used rows 3 to 5 and records for 1, 4 and 9, row 1
        // comes first, 4 is skipped, and 9 follows at the end.
        auto recordOnly = [&](std::int64_t before) {
            for (; records != recordRows.end() && *records < before; ++records) {
                if (*records >= used->minRow && *records <= used->maxRow) continue;
                writer.rowStart(buffer, *records);
                endRow();
            }
        };
        for (std::int64_t row = used->minRow; row <= used->maxRow; ++row) {
            recordOnly(row);
            writer.rowStart(buffer, row);
            for (std::int64_t column = used->minColumn; column <= used->maxColumn; ++column) {
                const razad::CellRef ref{row, column};
                writer.cellXML(buffer, ref, table.cells().at(ref));
            }
            endRow();
        }
        // No row limit, so the records below the used range are written now.
        recordOnly(INT64_MAX);
    } else {
        std::vector<std::pair<razad::CellRef, const razad::Cell*>> cells;
        cells.reserve(table.cells().size() + metadataOnly.size());
        // Pointers spare copying the cells; the table must not change until the loop below is
        // done.
        for (const auto& [ref, cell] : table.cells()) cells.emplace_back(ref, &cell);
        for (const auto& ref : metadataOnly) cells.emplace_back(ref, &emptyCell);
        // Cells of a row must stand together and in column order, both for the format and for the
        // inner loop below.
        std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t i = 0;
        auto records = recordRows.begin();
        while (i < cells.size() || records != recordRows.end()) {
            // A merge of two ascending lists, where INT64_MAX marks the exhausted one so that the
            // other wins. Cells in rows 2 and 5 with records for 3 and 5 give rows 2, 3 and 5,
            // each once.
            const std::int64_t cellRow = i < cells.size() ? cells[i].first.row : INT64_MAX;
            const std::int64_t recordRow = records != recordRows.end() ? *records : INT64_MAX;
            const std::int64_t row = std::min(cellRow, recordRow);
            // A record for a row that also has cells is used up here, or the row would be written
            // a second time.
            if (recordRow == row) ++records;
            writer.rowStart(buffer, row);
            for (; i < cells.size() && cells[i].first.row == row; ++i) {
                writer.cellXML(buffer, cells[i].first, *cells[i].second);
            }
            endRow();
        }
    }
    // Written even when there are no rows, since a worksheet must have a sheetData element.
    buffer += "</sheetData>";
    pieces.append(buffer);
}

}  // namespace sheetxlsx::WorkbookWriter
