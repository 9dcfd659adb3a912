// Every file of the corpus (written by libxlsxwriter, openpyxl and
// LibreOffice, and re-packed by Python's zipfile) reads to the values,
// formulas, styles, merges, links, names, tables, validations and
// conditional formats that openpyxl reports for it (data/corpus/expected.tsv,
// made by data/openpyxl_dump.py), with three documented differences:
//   - formulas compare as the formula language reads and prints them, so a
//     quote the printer need not write, or the "_xlfn." prefix the file format
//     wants before a newer function, is no difference;
//   - the style of a cell a merged range covers (other than its first) is
//     left out: openpyxl rebuilds it from the range's outer border, the model
//     applies its own merge rules;
//   - sheets without a grid (a chart sheet) are listed by the reader, as kept
//     sheets, and not by openpyxl.
#include "SheetXLSX/Package/PackageReader.h"
#include "SheetXLSX/Package/StreamingReader.h"
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/Formulas/FormulaParser.h"
#include "RazadUved/Formulas/FormulaPrinter.h"
#include "RazadUved/Model/DateCellValues.h"
#include "RazadUved/Model/ShortestNumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

using namespace sheetxlsx;
using namespace sheetxlsx::testing;
using razad::CellValue;
using razad::Color;

namespace {

using Records = std::multiset<std::string>;

// Records are single lines with tab-separated fields, so a tab or line break inside a cell's text
// would split one. The backslash is doubled too, which keeps the text "\n" typed as two characters
// distinct from a real line break.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// A tab is added when the line already has text, so the first field must not be empty. Callers put
// the record's tag there, such as "value" or "merge".
std::string join(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
    return line;
}

// Numbers compare by value: both sides are printed from the double.
std::string numberText(double value) {
    // Called without a precision, to_chars gives the shortest text that reads back as the same
    // double, so 0.10 and 0.1 both end up as "0.1". No terminator is written, hence the use of the
    // end pointer.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Undoes escaped() in one pass from the left, so a doubled backslash followed by n gives a
// backslash and an n, not a line break. A single backslash at the very end is kept as it is.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // The last branch returns the character itself, which is how a doubled backslash becomes
        // one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Parses and prints the expected formula with the same printer that ourRecords uses, so spelling
// differences vanish. The result is escaped again because it goes back into a record line.
std::string printedFormula(std::string_view text) {
    return escaped(razad::formulaText(razad::parseFormula(text, razad::SheetFormat::xlsx), razad::SheetFormat::xlsx));
}

// Brings an expected line into the form that ourRecords produces. Number values and formulas are
// rewritten, and other lines are split and joined again.
std::string normalised(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    // A value record has six fields: tag, file, sheet, address, kind and text. With "number" as
    // the kind, a text of "1.50" becomes "1.5".
    if (fields.size() == 6 && fields[0] == "value" && fields[4] == "number") {
        fields[5] = numberText(std::strtod(fields[5].c_str(), nullptr));
    }
    // A formula record has five fields with the formula last. It has to be unescaped before
    // parsing, or an escaped line break would reach the parser as a backslash and a letter.
    if (fields.size() == 5 && fields[0] == "formula") fields[4] = printedFormula(unescaped(fields[4]));
    return join(fields);
}

// Maps a value to the kind name and text used in the expected data. Integers and decimals share
// "number", and plain and rich text share "text". A formula gives nothing, since the caller
// records formulas separately and passes their cached value here.
std::optional<std::pair<std::string, std::string>> kindAndText(const CellValue& value) {
    using Kind = CellValue::Kind;
    switch (value.kind()) {
    case Kind::text:
    case Kind::richText: return std::pair{std::string("text"), escaped(*value.plainText())};
    case Kind::integer:
    case Kind::number: return std::pair{std::string("number"), numberText(*value.doubleValue())};
    case Kind::boolean: return std::pair{std::string("bool"), std::string(*value.boolValue() ? "true" : "false")};
    case Kind::date: {
        const auto dt = *value.dateValue();
        razad::CivilDateTime whole = dt;
        // Fractions of a second are cut off, not rounded: 10:00:00.9 is recorded as 10:00:00.
        whole.time.nanosecond = 0;
        return std::pair{std::string("date"), whole.iso8601Text()};
    }
    case Kind::time: return std::pair{std::string("time"), value.timeValue()->description()};
    case Kind::duration:
        // Durations are rounded to whole seconds, so 89.6 seconds is recorded as "90".
        return std::pair{std::string("duration"), std::to_string(std::llround(value.durationValue()->totalSeconds()))};
    case Kind::error: return std::pair{std::string("error"), *value.errorCode()};
    case Kind::formula: return std::nullopt;
    }
    return std::nullopt;
}

// An automatic colour gives the same result as no colour, so neither leaves a key in a style
// record.
std::optional<std::string> colorText(const std::optional<Color>& color) {
    if (!color) return std::nullopt;
    switch (color->form()) {
    case Color::Form::rgb: return "rgb:" + color->rgbText();
    case Color::Form::theme: return "theme:" + std::to_string(color->index());
    case Color::Form::indexed: return "indexed:" + std::to_string(color->index());
    case Color::Form::automatic: return std::nullopt;
    }
    return std::nullopt;
}

// Python prints a whole float with ".0", so 12 becomes "12.0" here, while 10.5 and texts with an
// exponent stay as they are.
std::string pythonFloat(double value) {
    const std::string text = numberText(value);
    return text.find_first_of(".e") == std::string::npos ? text + ".0" : text;
}

// Lists what departs from a plain cell, so an unstyled cell yields no keys and no record. The
// order of the checks is part of the result, because the keys are joined into one line and
// compared as text; a new key must take the same place in the expected data.
std::vector<std::string> styleKeys(const razad::CellStyle& style) {
    std::vector<std::string> keys;
    const razad::Font& font = style.font;
    if (font.bold) keys.push_back("bold=1");
    if (font.italic) keys.push_back("italic=1");
    if (font.underline) keys.push_back("underline=" + std::string(razad::rawValue(*font.underline)));
    // An absent size and the size 11 both count as the default, as do an absent font name and
    // "Calibri" on the next line.
    if (font.size && *font.size != 11.0) keys.push_back("size=" + pythonFloat(*font.size));
    if (font.name && *font.name != "Calibri") keys.push_back("font=" + *font.name);
    // Theme colour 1 and opaque black are treated as the default text colour and leave no key.
    if (const auto c = colorText(font.color); c && *c != "theme:1" && *c != "rgb:FF000000") keys.push_back("color=" + *c);
    if (style.fill.patternType() == razad::PatternFill::PatternType::solid) {
        // A solid fill whose foreground colour is absent or automatic still counts as a fill and
        // is recorded as "fill=None".
        keys.push_back("fill=" + colorText(style.fill.patternFill()->foregroundColor).value_or("None"));
    }
    if (style.numberFormat != "General") keys.push_back("numfmt=" + style.numberFormat);
    if (style.alignment.horizontal) keys.push_back("halign=" + std::string(razad::rawValue(*style.alignment.horizontal)));
    if (style.alignment.vertical) keys.push_back("valign=" + std::string(razad::rawValue(*style.alignment.vertical)));
    if (style.alignment.wrapsText) keys.push_back("wrap=1");
    const std::pair<const char*, const razad::Side*> sides[] = {
        {"left", &style.border.left}, {"right", &style.border.right}, {"top", &style.border.top},
        {"bottom", &style.border.bottom}};
    for (const auto& [name, side] : sides) {
        if (side->style) keys.push_back(std::string("border-") + name + "=" + std::string(razad::rawValue(*side->style)));
    }
    return keys;
}

// Reads one corpus file and flattens the workbook into record lines of the same shape as the
// expected ones. A multiset is used so that a record given twice does not pass for one given once.
// The options let the worker test repeat the read with another concurrency.
Records ourRecords(const std::string& file, const razad::ReadOptions& options = {}) {
    Records out;
    const auto add = [&](std::vector<std::string> fields) { out.insert(join(fields)); };
    const PackageRead read = readPackage(std::make_shared<razad::FileByteSource>(corpusPath(file)), options);
    const razad::Workbook& book = read.workbook;
    add({"file", file});
    for (const razad::Sheet& sheet : book.sheets) {
        // Sheets without a grid are skipped before their sheet record is added, so they leave no
        // trace in the comparison.
        if (sheet.contentState() == razad::SheetContentState::nonGrid) continue;
        const std::string name = sheet.name;
        add({"sheet", file, name, std::string(razad::rawValue(sheet.state))});
        // True for cells inside a merge other than its top-left one. For a merge of B2:C3 that is
        // C2, B3 and C3, but not B2.
        const auto covered = [&](const razad::CellRef& ref) {
            for (const razad::CellRange& merge : sheet.merges()) {
                if (merge.contains(ref.row, ref.column) && !(merge.topLeft() == ref)) return true;
            }
            return false;
        };
        std::vector<razad::CellRef> refs;
        for (const auto& [ref, cell] : sheet.cellStorage()) refs.push_back(ref);
        std::sort(refs.begin(), refs.end());
        for (const razad::CellRef& ref : refs) {
            const razad::Cell& cell = sheet.cellStorage().at(ref);
            const std::string a1 = ref.a1Text();
            std::optional<CellValue> value = cell.value();
            // A formula cell can give two records: the formula text, then its cached value under
            // the "value" tag. With no cached value the optional becomes empty and the second
            // record is left out.
            if (value && value->kind() == CellValue::Kind::formula) {
                add({"formula", file, name, a1, escaped(razad::formulaText(*value->formulaExpr(), razad::SheetFormat::xlsx))});
                value = value->resolvedValue();
            }
            if (value) {
                if (const auto kt = kindAndText(*value)) add({"value", file, name, a1, kt->first, kt->second});
            }
            std::vector<std::string> keys = styleKeys(cell.style());
            // Font names and number formats are free text, so the keys are escaped before the tag
            // and address fields go in front of them.
            for (std::string& key : keys) key = escaped(key);
            if (!keys.empty() && !covered(ref)) {
                keys.insert(keys.begin(), {"style", file, name, a1});
                add(keys);
            }
            if (const auto link = cell.hyperlink()) add({"link", file, name, a1, link->target});
        }
        for (const auto& [anchor, range] : sheet.primaryTable().arrayFormulas) {
            add({"array", file, name, anchor.a1Text(), range.description()});
        }
        for (const razad::CellRange& merge : sheet.merges()) add({"merge", file, name, merge.description()});
        for (const auto& table : sheet.structuredTables) add({"table", file, name, table.name, table.ref.description()});
        for (const auto& v : sheet.dataValidations) {
            add({"validation", file, name, v.ranges.description(), std::string(razad::rawValue(v.kind))});
        }
        // One record for each block of ranges, followed by the kinds of its rules in order, so two
        // rules that change places show up as a difference.
        for (const auto& block : sheet.conditionalFormatting) {
            std::vector<std::string> fields{"format", file, name, block.ranges.description()};
            for (const auto& rule : block.rules) fields.emplace_back(razad::rawValue(rule.kind));
            add(fields);
        }
        // Names that belong to a sheet are tagged "local" and carry the sheet's name; names of the
        // whole workbook are tagged "name" below.
        for (const auto& [local, text] : sheet.definedNames) add({"local", file, name, local, text});
    }
    for (const auto& [name, text] : book.definedNames) add({"name", file, name, text});
    return out;
}

// Whether an expected style line names a cell that a merge of its sheet covers.
bool coveredStyleLine(const std::string& line, const Records& records) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    // Field 3 is the address in a style record. The at() call throws on a line that is too short,
    // so callers pass style lines alone.
    const auto ref = razad::CellRef::fromA1(fields.at(3));
    for (const std::string& other : records) {
        // The tab that ends the prefix matters: without it, a search for sheet "S1" would also
        // take the merges of sheet "S10".
        if (!other.starts_with("merge\t" + fields[1] + "\t" + fields[2] + "\t")) continue;
        // The range is the last field of a merge record, so it is whatever follows the last tab.
        const auto range = razad::CellRange::fromA1(other.substr(other.rfind('\t') + 1));
        if (ref && range && range->contains(ref->row, ref->column) && !(range->topLeft() == *ref)) return true;
    }
    return false;
}

// Splits the one expected file into a set of records per corpus file. A line tagged "file" starts
// a new set, and the lines after it belong to that set until the next such line.
std::map<std::string, Records> expectedRecords() {
    std::map<std::string, Records> files;
    std::ifstream in(corpusPath("expected.tsv"));
    std::string current;
    for (std::string line; std::getline(in, line);) {
        // The number 5 skips "file" and its tab. The line itself is stored too, and matches the
        // "file" record that ourRecords adds first.
        if (line.starts_with("file\t")) current = line.substr(5);
        files[current].insert(normalised(line));
    }
    return files;
}

}  // namespace

TEST(Corpus, EveryFileReadsAsOpenpyxlReportsIt) {
    const auto expected = expectedRecords();
    // Guards against a missing or cut-off expected.tsv: an empty map would run the loop zero times
    // and the test would pass without comparing anything.
    ASSERT_GE(expected.size(), 15u);
    for (const auto& [file, records] : expected) {
        SCOPED_TRACE(file);
        Records ours;
        // A file that throws is reported as a failure, and the loop goes on with the next, so one
        // bad file does not hide the results of the others.
        try {
            ours = ourRecords(file);
        } catch (const std::exception& e) {
            ADD_FAILURE() << file << ": " << e.what();
            continue;
        }
        Records wanted;
        for (const std::string& line : records) {
            // An expected style line is dropped when it is absent from our records and its cell is
            // covered by a merge. Other style differences stay in and are reported.
            if (!line.starts_with("style\t") || ours.count(line) || !coveredStyleLine(line, records)) wanted.insert(line);
        }
        std::vector<std::string> missing, extra;
        // set_difference needs both ranges in the same order, which the multisets give. It also
        // counts repeats: a record expected twice and found once leaves one entry in missing.
        std::set_difference(wanted.begin(), wanted.end(), ours.begin(), ours.end(), std::back_inserter(missing));
        std::set_difference(ours.begin(), ours.end(), wanted.begin(), wanted.end(), std::back_inserter(extra));
        std::string report;
        for (const auto& m : missing) report += "  openpyxl only: " + m + "\n";
        for (const auto& e : extra) report += "  ours only:     " + e + "\n";
        EXPECT_TRUE(report.empty()) << file << "\n" << report;
    }
}

// The default concurrency serves as the reference, and each fixed number of workers must give the
// same records. This catches results that depend on how the work was shared out.
TEST(Corpus, OneTwoAndEightWorkersReadTheSame) {
    for (const auto& [file, records] : expectedRecords()) {
        const Records automatic = ourRecords(file);
        for (const std::int64_t workers : {1, 2, 8}) {
            razad::ReadOptions options;
            options.concurrency = workers;
            EXPECT_EQ(ourRecords(file, options), automatic) << file << " with " << workers << " workers";
        }
    }
}

// The streaming reader gives every value the full reader gives, with the
// documented differences: a shared formula's follower gives its cached value
// only, and a sheet without a grid has no rows.
TEST(Corpus, StreamedRowsHoldTheWholeReadsValues) {
    for (const auto& [file, records] : expectedRecords()) {
        SCOPED_TRACE(file);
        const PackageRead read = readPackage(std::make_shared<razad::FileByteSource>(corpusPath(file)), {});
        const auto reader = XLSXStreamingReader::open(corpusPath(file), {});
        // The streaming reader lists sheets without a grid as well, so the counts agree even for a
        // workbook with a chart sheet.
        ASSERT_EQ(reader->sheetNames().size(), read.workbook.sheets.size());
        for (const razad::Sheet& sheet : read.workbook.sheets) {
            std::map<razad::CellRef, CellValue> whole, streamed;
            for (const auto& [ref, cell] : sheet.cellStorage()) {
                // Cells that carry a style but no value are left out of both maps, since the
                // comparison is about values.
                if (cell.value()) whole.emplace(ref, *cell.value());
            }
            reader->forEachRow(sheet.name, 0, {}, [&](const razad::StreamedRow& row) {
                for (const auto& cell : row.cells) {
                    if (cell.value) streamed.emplace(cell.ref, *cell.value);
                }
            });
            // The loop takes a non-const reference because it rewrites entries of whole to the
            // form that streaming gives.
            for (auto& [ref, value] : whole) {
                const auto found = streamed.find(ref);
                // A follower is recognised by the mismatch itself: the full read has a formula
                // where the stream has a plain value. If both have a formula, the entry is left
                // alone and compared as a formula.
                const bool follower = value.kind() == CellValue::Kind::formula && found != streamed.end() &&
                                      found->second.kind() != CellValue::Kind::formula;
                // For a formula with the cached value 7, the entry becomes 7 and must equal the
                // streamed 7. Without a cached value the formula stays in place, and the
                // comparison then fails.
                if (follower) value = value.resolvedValue().value_or(value);
            }
            // All three conditions are needed: a formula that has a cached value but is missing
            // from the stream stays in whole and makes the comparison fail.
            std::erase_if(whole, [&](const auto& entry) {
                // A follower without a cached value streams as no value at all.
                return entry.second.kind() == CellValue::Kind::formula && !streamed.count(entry.first) &&
                       !entry.second.cachedValue();
            });
            // Equality of the maps works both ways, so a streamed cell that the full read lacks is
            // a failure too.
            EXPECT_EQ(streamed, whole) << sheet.name;
        }
    }
}
