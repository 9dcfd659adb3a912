/*
 * Turns one sheet into worksheet XML in two stages. The first builds the text around the rows at
 * once and warns about content that is left out; the second is a stored step that sorts the cells
 * and streams them row by row into a piece buffer. Text cells are interned into the shared string
 * table during the second stage, so this code adds a sheet's strings only when its rows run. The
 * sheet, style registry, string table and warning sink are held by reference and must outlive the
 * stored step.
 */
#include "SheetXLSX/Writing/WorksheetStandIn/WorksheetWriter.h"

#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/XML/XMLEscape.h"

#include <algorithm>
#include <charconv>

namespace sheetxlsx::WorkbookWriter {

// Calling an empty std::function would throw std::bad_function_call, so a part without a rows step
// is written as head and tail alone.
void SheetPart::write(PieceBuffer& pieces) const {
    pieces.append(head);
    if (rows) rows(pieces);
    pieces.append(tail);
}

namespace {

// The longest 64-bit value takes 20 characters with its sign, so the buffer suffices and the
// result needs no error check. to_chars writes no terminator, hence the append by end pointer.
void appendInteger(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Column letters then the row, without a temporary string per cell.
void appendReference(std::string& out, std::int64_t row, std::int64_t column) {
    // Column letters count in base 26 without a zero, which is why 1 is taken off before each
    // division. Column 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A"; the letters come out last
    // first and are appended in reverse as "AB". Column 26 gives "Z" and stops at 0.
    char letters[8];
    int count = 0;
    for (std::int64_t c = column; c > 0 && count < 8; c = (c - 1) / 26) letters[count++] = char('A' + (c - 1) % 26);
    while (count > 0) out += letters[--count];
    appendInteger(out, row);
}

// A time of day is stored as a fraction of 86400 seconds: 06:00 is 21600 / 86400 = 0.25. A text
// with neither point nor exponent gets ".0", so "0" for midnight becomes "0.0".
std::string timeText(const razad::TimeOfDay& time) {
    const double fraction = (double(time.hour) * 3600 + double(time.minute) * 60 + double(time.second) +
                             double(time.nanosecond) / 1e9) / 86400;
    std::string text = razad::shortestNumberText(fraction);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

struct ValueXML {
    const char* type = nullptr;  // the t attribute, none when null
    std::string content;         // the v text, none when empty and hasValue false
    bool hasValue = false;
};

// Gives the type attribute and the content of the v element for one value. The content is ready to
// insert: free text is escaped here, and callers must not escape it again. With inlineText the
// string itself is the content (t="str"), as a formula's result needs; otherwise the string goes
// into the shared table and its index is the content (t="s").
ValueXML valueXML(const razad::CellValue& value, const razad::DateEpoch& epoch, SharedStringTable& strings,
                  bool inlineText, const std::optional<razad::PhoneticText>& phonetic) {
    using Kind = razad::CellValue::Kind;
    ValueXML out;
    out.hasValue = true;
    switch (value.kind()) {
    case Kind::text:
    case Kind::richText:
        if (inlineText) {
            out.type = "str";
            out.content = xmlText(value.plainText().value_or(""));
        } else {
            out.type = "s";
            appendInteger(out.content, strings.intern(value, phonetic));
        }
        break;
    case Kind::integer: appendInteger(out.content, *value.integerValue()); break;
    case Kind::number: {
        const auto decimal = *value.decimalValue();
        // A number cell has no spelling for NaN, so it is written as an error value instead.
        if (decimal.isNaN()) {
            out.type = "e";
            out.content = "#NUM!";
        } else {
            out.content = decimal.plainText();
        }
        break;
    }
    case Kind::boolean:
        out.type = "b";
        out.content = *value.boolValue() ? "1" : "0";
        break;
    // Dates have no type attribute; they are plain serial numbers counted from the workbook's
    // epoch, so the epoch passed in must be the one the workbook part declares.
    case Kind::date: out.content = razad::XML::number(epoch.serial(*value.dateValue())); break;
    case Kind::time: out.content = timeText(*value.timeValue()); break;
    // Durations are in days, so 36 hours are 129600 / 86400 = 1.5 and may exceed 1, unlike a time
    // of day.
    case Kind::duration: out.content = razad::XML::number(value.durationValue()->totalSeconds() / 86400); break;
    case Kind::error:
        out.type = "e";
        out.content = xmlText(*value.errorCode());
        break;
    // A formula is not a value that can be cached, so no v element results.
    case Kind::formula: out.hasValue = false; break;
    }
    return out;
}

// Appends one c element, its attributes in the order r, s, t. The type attribute depends on the
// value, so valueXML must run before the start tag is closed.
void appendCell(std::string& out, const razad::CellRef& ref, const razad::Cell& cell, const SheetWriteInputs& in,
                const razad::Table& table) {
    out += "<c r=\"";
    appendReference(out, ref.row, ref.column);
    out += '"';
    // Index 0 is the format's default for a missing s attribute, so it is omitted.
    const std::int64_t style = in.styles.cellStyleIndex(cell.styleRef());
    if (style != 0) {
        out += " s=\"";
        appendInteger(out, style);
        out += '"';
    }
    const auto& value = cell.value();
    // A cell without a value is still written, as its style would otherwise be lost.
    if (!value) {
        out += "/>";
        return;
    }
    if (const auto* formula = value->formulaExpr()) {
        ValueXML cached;
        // The cached result is written inline and leaves the shared string table untouched.
        // Without one the cell has only its f element.
        if (const auto* result = value->cachedValue()) cached = valueXML(*result, in.epoch, in.strings, true, {});
        if (cached.type) {
            out += " t=\"";
            out += cached.type;
            out += '"';
        }
        out += "><f";
        // Only a cell found as a key in arrayFormulas gets the array attributes; ref then names
        // the whole range the formula fills.
        if (const auto array = table.arrayFormulas.find(ref); array != table.arrayFormulas.end()) {
            out += " t=\"array\" ref=\"" + array->second.description() + "\"";
        }
        out += '>';
        out += xmlText(razad::storedFormulaText(razad::SheetFormat::xlsx, *formula));
        out += "</f>";
        if (cached.hasValue) out += "<v>" + cached.content + "</v>";
        out += "</c>";
        return;
    }
    const ValueXML written = valueXML(*value, in.epoch, in.strings, false, cell.phonetic());
    if (written.type) {
        out += " t=\"";
        out += written.type;
        out += '"';
    }
    out += "><v>";
    out += written.content;
    out += "</v></c>";
}

// Writes the sheetData element, holding at most about one threshold plus one row of text at a
// time. A sheet without cells gives an empty element.
void writeRows(PieceBuffer& pieces, const SheetWriteInputs& in) {
    const razad::Table& table = in.sheet.primaryTable();
    std::vector<std::pair<razad::CellRef, const razad::Cell*>> cells;
    cells.reserve(table.cells().size());
    for (const auto& [ref, cell] : table.cells()) cells.emplace_back(ref, &cell);
    // The format wants rows and cells in ascending order, and the grouping below needs the cells
    // of a row side by side; otherwise one row would be opened twice.
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string buffer = "<sheetData>";
    buffer.reserve(PieceBuffer::threshold + 4096);
    // The inner loop advances the index past the whole row, so the outer loop has no step of its
    // own.
    for (std::size_t i = 0; i < cells.size();) {
        const std::int64_t row = cells[i].first.row;
        buffer += "<row r=\"";
        appendInteger(buffer, row);
        buffer += "\">";
        for (; i < cells.size() && cells[i].first.row == row; ++i) {
            appendCell(buffer, cells[i].first, *cells[i].second, in, table);
        }
        buffer += "</row>";
        // The size is tested between rows only, so one very long row can take the buffer well past
        // the threshold.
        if (buffer.size() >= PieceBuffer::threshold) {
            pieces.append(buffer);
            buffer.clear();
        }
    }
    buffer += "</sheetData>";
    pieces.append(buffer);
}

}  // namespace

namespace {

// What this stand-in leaves out of a sheet that has it, so that the loss is
// told rather than silent.
std::vector<std::string> leftOut(const razad::Sheet& sheet, bool keptSource) {
    std::vector<std::string> out;
    if (!sheet.structuredTables.empty()) out.push_back("named tables");
    if (!sheet.pivotTables.empty()) out.push_back("pivot tables");
    if (!sheet.cellNotes().empty() || !sheet.cellThreads().empty()) out.push_back("notes");
    if (!sheet.images.empty() || !sheet.charts.empty() || !sheet.shapes.empty()) out.push_back("pictures, charts and shapes");
    if (!sheet.dataValidations.empty() || sheet.hasUnmodelledValidations) out.push_back("data validations");
    if (!sheet.conditionalFormatting.empty() || sheet.hasUnmodelledConditionalFormats) {
        out.push_back("conditional formats");
    }
    if (sheet.autoFilter || sheet.hasUnmodelledFilters) out.push_back("filters");
    // Kept fragments are reported only when keptSource is set.
    if (keptSource && !sheet.preserved.fragments.empty()) out.push_back("elements kept from the source file");
    return out;
}

}  // namespace

SheetPart writeSheet(const SheetWriteInputs& inputs) {
    const razad::Sheet& sheet = inputs.sheet;
    // All items go into one warning per sheet, such as "not written by this version: notes,
    // filters". It is raised here and not in the rows step, so it is known before any row is
    // written.
    if (const auto missing = leftOut(sheet, inputs.keptSource); !missing.empty()) {
        std::string list;
        for (const auto& item : missing) list += (list.empty() ? "" : ", ") + item;
        inputs.warnings.add(WarningSink::Kind::dropped, WarningSink::Subject::objects, sheet.name,
                            "not written by this version: " + list);
    }
    // An empty sheet has no used range and gets the dimension "A1".
    const auto used = sheet.primaryTable().usedRange();
    SheetPart part;
    part.head = "<worksheet" +
                rootAttributesXML({}, {{"xmlns", std::string(spreadsheetNamespace)},
                                       {"xmlns:r", std::string(officeRelationships)}}) +
                "><dimension ref=\"" + (used ? used->description() : std::string("A1")) + "\"/>" +
                "<sheetViews><sheetView" + (inputs.isActiveSheet ? " tabSelected=\"1\"" : "") +
                " workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // The copy keeps the plain members alive after this call, but the reference and pointer
    // members still point at the caller's objects.
    part.rows = [inputs](PieceBuffer& pieces) { writeRows(pieces, inputs); };
    const auto merges = mergeCellsXML(sheet.merges());
    // The element is left out when there are no merges, since the format requires at least one
    // mergeCell inside it. It has to follow sheetData, hence its place in the tail.
    if (!merges.empty()) {
        part.tail = "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
        for (const auto& merge : merges) part.tail += merge;
        part.tail += "</mergeCells>";
    }
    part.tail += "</worksheet>";
    return part;
}

// Answers without touching the string table, by looking for the first text or rich text cell. A
// formula with a text result does not count, because appendCell writes that result inline. A
// foreign sheet counts as having none, whatever its cells hold.
bool sheetUsesSharedStrings(const razad::Sheet& sheet) {
    if (sheet.preserved.foreignSheet) return false;
    for (const auto& [ref, cell] : sheet.cellStorage()) {
        const auto& value = cell.value();
        if (!value) continue;
        const auto kind = value->kind();
        if (kind == razad::CellValue::Kind::text || kind == razad::CellValue::Kind::richText) return true;
    }
    return false;
}

}  // namespace sheetxlsx::WorkbookWriter
