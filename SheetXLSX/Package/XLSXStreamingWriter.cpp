/*
 * Streams rows into a worksheet entry of a ZIP file and builds the rest of the package at the end.
 * A constructor starts the first sheet; appendRow turns cells into XML in pending_, flush passes
 * that text to the ZIP writer, and beginSheet ends one entry before opening the next. Two things
 * collected on the way are needed by close(): sheets_, from which the workbook part, relationships
 * and content types are made, and the style registry, whose indexes the written cells already
 * carry. After close() succeeds or cancel() is called, further rows and sheets are refused.
 */
#include "SheetXLSX/Package/XLSXStreamingWriter.h"

#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/Sheet/Sheet.h"
#include "SheetXLSX/Worksheet/DocumentPropertyParts.h"
#include "SheetXLSX/Worksheet/SharedStringTable.h"
#include "SheetXLSX/Worksheet/SheetData.h"
#include "SheetXLSX/Writing/PackageLayout.h"
#include "SheetXLSX/Writing/PartAssembly.h"
#include "SheetXLSX/Writing/StyleElements.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/ThemePart.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include <algorithm>
#include <charconv>

namespace sheetxlsx {

namespace {

// Compared after a whole row has been added, so a row is not split and the buffer can exceed this
// size: 65,000 bytes pending plus a row of 1,000 are written as one piece of 66,000.
constexpr std::size_t flushThreshold = 65'536;
constexpr const char* finishedText = "this writer is finished; rows cannot be added to it";

// Folds the ASCII letters alone, byte by byte, so the bytes of multi-byte UTF-8 characters pass
// through unchanged. "Data" and "DATA" both become "data".
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// xml:space="preserve" where a reader would otherwise drop or fold spaces.
const char* spaceAttribute(std::string_view text) {
    const auto edgeSpace = [](std::string_view t, bool front) {
        if (t.empty()) return false;
        if ((front ? t.front() : t.back()) == ' ') return true;
        // The ideographic space is three bytes in UTF-8, so it is matched as a sequence and not
        // through front() or back().
        constexpr std::string_view ideographic = "\xE3\x80\x80";
        return front ? t.starts_with(ideographic) : t.ends_with(ideographic);
    };
    // " a", "a " and a text with an inner line break or tab get the attribute; "a b" does not.
    const bool preserve = edgeSpace(text, true) || edgeSpace(text, false) ||
                          text.find_first_of("\n\t") != std::string_view::npos;
    return preserve ? " xml:space=\"preserve\"" : "";
}

// Spaces are judged on the raw text, before escaping. Rich text calls this once per run, so in
// "Hello " followed by "world" the first run keeps its trailing space.
void appendInlineText(std::string& out, std::string_view text) {
    out += "<t";
    out += spaceAttribute(text);
    out += '>';
    out += xstringText(text);
    out += "</t>";
}

// The type attribute and content of a value that is not a formula, and what
// the format could not hold of it.
std::optional<WorkbookWriter::ValueLoss> appendValue(std::string& type, std::string& content,
                                                     const razad::CellValue& value, const razad::DateEpoch& epoch) {
    using Kind = razad::CellValue::Kind;
    // A value that does not fit is replaced and written through one more call, whose own loss is
    // discarded in favour of the one found here. The recursion ends because fittedValue is
    // expected to return nothing for a value it has already fitted.
    if (auto fitted = WorkbookWriter::fittedValue(value)) {
        appendValue(type, content, fitted->value, epoch);
        return std::move(fitted->loss);
    }
    if (value.kind() == Kind::text) {
        type = " t=\"inlineStr\"";
        content = "<is>";
        appendInlineText(content, *value.textPayload());
        content += "</is>";
        return std::nullopt;
    }
    if (value.kind() == Kind::richText) {
        type = " t=\"inlineStr\"";
        content = "<is>";
        for (const razad::TextRun& run : *value.runs()) {
            content += "<r>";
            // The font properties have to precede the text element inside a run; a run without a
            // font gets none.
            if (run.font) content += fontPropertiesXML(*run.font, "rPr", "rFont");
            appendInlineText(content, run.text);
            content += "</r>";
        }
        content += "</is>";
        return std::nullopt;
    }
    // Type and content stay empty here; appendRow writes the formula itself and passes in just its
    // cached value.
    if (value.kind() == Kind::formula) return std::nullopt;
    // Numbers, dates, times, durations, booleans and errors as the worksheet writer writes them.
    SharedStringTable unused;
    // The call needs a string table, but both text kinds have returned above and close() adds no
    // shared string part, so this one is thrown away.
    const WorkbookWriter::CellValueXML xml = WorkbookWriter::cellValueXML(value, epoch, unused, true, std::nullopt);
    // The leading space lets appendRow attach the attribute directly after the reference or style
    // attribute.
    if (xml.type) type = std::string(" t=\"") + xml.type + "\"";
    if (xml.hasValue) content = "<v>" + xml.content + "</v>";
    return xml.loss;
}

// The longest 64-bit value takes 20 characters with its sign, so 24 are enough and the error
// result needs no check. to_chars writes no terminator, hence the append by range.
void appendNumber(std::string& out, std::int64_t number) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

}  // namespace

XLSXStreamingWriter::XLSXStreamingWriter(const std::filesystem::path& file, const std::string& firstSheetName,
                                         razad::DateEpoch epoch, bool macroEnabled)
    : zip_(file), styles_(std::make_unique<StyleRegistry>()), epoch_(epoch), macroEnabled_(macroEnabled) {
    // The destructor does not run for an object whose constructor throws, so a refused sheet name
    // has to close the file here.
    try {
        startSheet(firstSheetName);
    } catch (...) {
        zip_.close();
        throw;
    }
}

XLSXStreamingWriter::XLSXStreamingWriter(int descriptor, const std::string& name, const std::string& firstSheetName,
                                         razad::DateEpoch epoch, bool macroEnabled)
    : zip_(descriptor, name), styles_(std::make_unique<StyleRegistry>()), epoch_(epoch), macroEnabled_(macroEnabled) {
    try {
        startSheet(firstSheetName);
    } catch (...) {
        zip_.close();
        throw;
    }
}

XLSXStreamingWriter::~XLSXStreamingWriter() {
    // Closing without finish() leaves the package incomplete on purpose. This also covers a
    // close() that threw midway, since closed_ is set at its very end.
    if (!closed_ && !cancelled_) zip_.close();
}

void XLSXStreamingWriter::requireWriting() const {
    if (closed_ || cancelled_) throw razad::SheetError::invalidWorkbook(finishedText);
}

// Changes nothing, so beginSheet can call it while the current sheet is still open. Length is
// counted in UTF-16 units: a character outside the basic plane counts as two, so 16 of them make
// 32 and exceed the limit of 31.
void XLSXStreamingWriter::checkSheetName(const std::string& name) const {
    // Names other readers refuse or rename would make a file that does not
    // open as written.
    if (const std::optional<std::string> problem = razad::Sheet::validateTitle(name))
        throw razad::SheetError::invalidWorkbook("sheet name \"" + name + "\" cannot be used: " + *problem);
    // Rows already written may name the sheet, so it cannot be shortened.
    if (razad::text::utf16Length(name) > maximumSheetNameLength)
        throw razad::SheetError::invalidWorkbook("sheet name \"" + name + "\" cannot be used: this format holds at most " +
                                                 std::to_string(maximumSheetNameLength) +
                                                 " characters in a sheet name");
    // The new name is not yet in the list at this point, so it cannot collide with itself.
    for (const auto& [existing, path] : sheets_)
        if (folded(existing) == folded(name))
            throw razad::SheetError::invalidWorkbook("sheet name \"" + name + "\" is already in use in this file");
}

// The part path comes from the position, not from the name: the third sheet is always sheet3.xml.
// For the constructors this is the one place where the name is checked.
void XLSXStreamingWriter::startSheet(const std::string& name) {
    checkSheetName(name);
    const std::string path = "xl/worksheets/sheet" + std::to_string(sheets_.size() + 1) + ".xml";
    sheets_.emplace_back(name, path);
    row_ = 0;
    zip_.beginEntry(path);
    zip_.writeText(xmlDeclaration);
    zip_.writeText("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>");
    open_ = true;
}

void XLSXStreamingWriter::flush() {
    if (pending_.empty()) return;
    zip_.writeText(pending_);
    pending_.clear();
}

void XLSXStreamingWriter::endSheet() {
    // Buffered rows must go out before the closing tags; left in pending_, they would end up after
    // them or in the next sheet.
    flush();
    zip_.writeText("</sheetData></worksheet>");
    zip_.endEntry();
    open_ = false;
}

void XLSXStreamingWriter::beginSheet(const std::string& name) {
    requireWriting();
    // A refused name leaves the open sheet open.
    checkSheetName(name);
    if (open_) endSheet();
    startSheet(name);
}

void XLSXStreamingWriter::appendRow(const std::vector<razad::Cell>& cells) {
    requireWriting();
    if (!open_) throw razad::SheetError::invalidWorkbook("no worksheet is open; begin a sheet before adding rows");
    // row_ counts the rows already written, so at 1,048,575 one more row is still accepted.
    if (row_ >= maximumRows)
        throw razad::SheetError::invalidWorkbook("a worksheet holds at most 1048576 rows; this row has nowhere to go");
    // Searches from the right for the last cell with a value or a non-default style. For 1, empty,
    // 3, empty, empty the result is 3, so unused trailing cells neither cost output nor trip the
    // column limit below.
    std::int64_t last = 0;
    for (std::size_t p = cells.size(); p > 0; --p)
        if (cells[p - 1].value() || !(cells[p - 1].style() == razad::CellStyle::standard())) {
            last = std::int64_t(p);
            break;
        }
    if (last > maximumColumns)
        throw razad::SheetError::invalidWorkbook("a row holds at most 16384 columns; this one reaches column " +
                                                 std::to_string(last));
    // The row is built in a local string, and row_ and pending_ change after its last cell. If a
    // cell throws, no half row is left in the buffer and the number is free for the next row.
    const std::int64_t row = row_ + 1;
    std::string text = "<row r=\"";
    appendNumber(text, row);
    text += "\">";
    std::string type, content;
    for (std::int64_t p = 1; p <= last; ++p) {
        const razad::Cell& cell = cells[std::size_t(p - 1)];
        const razad::OptionalCellValue& value = cell.value();
        // A gap is harmless because each written cell names its position: column 28 in row 2 is
        // AB2. A row with nothing but gaps still writes an empty row element and uses up its
        // number.
        if (!value && cell.style() == razad::CellStyle::standard()) continue;
        text += "<c r=\"";
        text += razad::columnLetters(p);
        appendNumber(text, row);
        text += '"';
        // Registers the style on first use and returns its index. Index 0 is what a cell without
        // the attribute means, so it is not written.
        if (const std::int64_t s = styles_->cellStyleIndex(cell.styleRef()); s != 0) {
            text += " s=\"";
            appendNumber(text, s);
            text += '"';
        }
        if (!value) {
            text += "/>";
            continue;
        }
        // Both strings are reused from cell to cell. Without clearing, a formula that has no
        // cached value would inherit the type and content of the cell before it.
        type.clear();
        content.clear();
        const razad::FormulaExpr* formula = value->formulaExpr();
        // For a formula this is the cached result, which may be null; otherwise it is the value
        // itself.
        if (const razad::CellValue* cached = formula ? value->cachedValue() : value.operator->()) {
            if (auto loss = appendValue(type, content, *cached, epoch_)) {
                warnings_.push_back({loss->kind, razad::ConversionWarning::Subject::other, sheets_.back().first,
                                     razad::CellRef{row, p}, std::move(loss->message), std::nullopt});
            }
        }
        text += type;
        text += '>';
        // The formula element must come before the value. Its text is requested in the xlsx form
        // for macro-enabled workbooks too.
        if (formula) {
            text += "<f>";
            text += xmlText(razad::storedFormulaText(razad::SheetFormat::xlsx, *formula));
            text += "</f>";
        }
        text += content;
        text += "</c>";
    }
    text += "</row>";
    row_ = row;
    pending_ += text;
    if (pending_.size() >= flushThreshold) flush();
}

void XLSXStreamingWriter::appendValues(const std::vector<std::optional<razad::CellValue>>& values) {
    // A missing value still becomes a cell, so later values keep their column: 1, nothing, 3 fills
    // A and C.
    std::vector<razad::Cell> cells;
    cells.reserve(values.size());
    // A cell made from a value takes its kind's default temporal format.
    for (const std::optional<razad::CellValue>& value : values) cells.emplace_back(value);
    appendRow(cells);
}

void XLSXStreamingWriter::close() {
    if (closed_ || cancelled_) return;
    // The open worksheet entry has to end before the other parts can be added to the archive.
    if (open_) endSheet();
    namespace Layout = PackageLayout;
    const std::string r(officeRelationships);
    const std::size_t n = sheets_.size();

    // These parts and the worksheets added below need their own content type, since the default
    // for the xml extension is the generic one.
    std::map<std::string, std::string> overrides = {
        {"xl/workbook.xml", std::string(macroEnabled_ ? Layout::ContentType::macroWorkbook : Layout::ContentType::workbook)},
        {"xl/styles.xml", std::string(Layout::ContentType::styles)},
        {"xl/theme/theme1.xml", std::string(Layout::ContentType::theme)},
        {"docProps/core.xml", std::string(Layout::ContentType::coreProperties)},
        {"docProps/app.xml", std::string(Layout::ContentType::extendedProperties)},
    };
    for (const auto& [name, path] : sheets_) overrides[path] = std::string(Layout::ContentType::worksheet);
    zip_.add("[Content_Types].xml",
             razad::asBytes(Layout::contentTypesXML({{"rels", std::string(Layout::ContentType::relationships)},
                                                     {"xml", std::string(Layout::ContentType::xml)}},
                                                    overrides)));
    zip_.add("_rels/.rels", razad::asBytes(Layout::packageRelationshipsXML({}, false)));
    zip_.add("docProps/core.xml",
             razad::asBytes(std::string(xmlDeclaration) + corePropertiesXML(razad::DocumentProperties{})));
    zip_.add("docProps/app.xml", razad::asBytes(Layout::extendedPropertiesXML()));

    std::string workbook = std::string(xmlDeclaration) +
                           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr" +
                           (epoch_.isSystem1900() ? "" : " date1904=\"1\"") +
                           "/><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    std::vector<razad::Relationship> relationships;
    // The id built here must match in the sheet element and in its relationship. Sheets take rId1
    // to rIdn, and styles and theme follow: with three sheets they are rId4 and rId5.
    for (std::size_t i = 1; i <= n; ++i) {
        const auto& [name, path] = sheets_[i - 1];
        workbook += "<sheet name=\"" + xstringAttributeValue(name) + "\" sheetId=\"" + std::to_string(i) +
                    "\" r:id=\"rId" + std::to_string(i) + "\"/>";
        relationships.push_back({"rId" + std::to_string(i), r + "/worksheet", relationshipTarget(path, "xl"), std::nullopt});
    }
    workbook += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    relationships.push_back({"rId" + std::to_string(n + 1), r + "/styles", "styles.xml", std::nullopt});
    relationships.push_back({"rId" + std::to_string(n + 2), r + "/theme", "theme/theme1.xml", std::nullopt});
    zip_.add("xl/workbook.xml", razad::asBytes(workbook));
    zip_.add("xl/_rels/workbook.xml.rels",
             razad::asBytes(std::string(xmlDeclaration) + relationshipsPartXML(relationships)));
    zip_.add("xl/theme/theme1.xml", razad::asBytes(std::string(xmlDeclaration) + defaultThemePartText()));
    // Written after the last row, when the registry holds every style that the cells refer to by
    // index.
    zip_.add("xl/styles.xml", razad::asBytes(std::string(xmlDeclaration) + styles_->stylesXML()));
    zip_.finish();
    closed_ = true;
}

// Has no effect after a successful close(), so a finished file stays as it is. Otherwise the
// archive is closed without finish(), and the flag keeps the destructor from closing it again.
void XLSXStreamingWriter::cancel() noexcept {
    if (closed_ || cancelled_) return;
    cancelled_ = true;
    zip_.close();
}

}  // namespace sheetxlsx
