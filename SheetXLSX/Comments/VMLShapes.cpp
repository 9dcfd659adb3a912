/*
 * Reads and writes the VML drawing that holds the box sizes of cell notes. For reading, the bytes
 * are first repaired to valid UTF-8; noteShape then cuts the text into shape bodies and finds cell
 * and size in each by markers, and readNotes puts the sizes on notes already in the map. Writing
 * gives one hidden shape per note, laid out so that the same markers find its values again.
 */
#include "SheetXLSX/Comments/VMLShapes.h"

#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/XML/UTF8Text.h"
#include "RazadUved/XML/XMLEscape.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace sheetxlsx::VMLShapes {
namespace {

constexpr std::string_view noteMarker = "ObjectType=\"Note\"";

// The run at the start of `text` of characters of the Unicode number
// categories, and of '.' when `withPoint`; valid UTF-8 is assumed (the
// callers repair it first).
std::string_view numericRun(std::string_view text, bool withPoint) {
    std::int32_t at = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's U8_NEXT works with 32-bit offsets, so a longer text is looked at only up to INT32_MAX
    // bytes.
    const std::int32_t length = std::int32_t(std::min<std::size_t>(text.size(), INT32_MAX));
    while (at < length) {
        std::int32_t next = at;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        const bool numeric = c >= 0 && (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
        if (!numeric && !(withPoint && c == '.')) break;
        // The offset moves only past an accepted character, so the run never ends inside one;
        // 12.5pt with the point allowed gives 12.5.
        at = next;
    }
    return text.substr(0, std::size_t(at));
}

// The number right after the first `marker` in `text`.
std::optional<std::int64_t> markedInteger(std::string_view text, std::string_view marker) {
    const std::size_t found = text.find(marker);
    if (found == std::string_view::npos) return std::nullopt;
    const std::string_view run = numericRun(text.substr(found + marker.size()), false);
    // Digits of other scripts are numbers too, but no decimal integer.
    return parseInteger(run.empty() ? std::optional<std::string_view>() : run);
}

std::size_t countOccurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace

std::optional<double> styleValue(std::string_view key, std::string_view text) {
    const std::size_t found = text.find(key);
    if (found == std::string_view::npos) return std::nullopt;
    std::string_view value = text.substr(found + key.size());
    // Cutting at the end of the declaration keeps the unit check below on this value:
    // 59.25pt;height:10px becomes 59.25pt, which gives 59.25 * 96 / 72 = 79 pixels.
    value = value.substr(0, value.find_first_of(";\""));
    const auto number = parseDouble(numericRun(value, true));
    if (!number) return std::nullopt;
    if (value.size() >= 2 && value.substr(value.size() - 2) == "pt") return *number * 96 / 72;
    return number;
}

std::vector<Note> noteShape(std::string_view text) {
    std::vector<Note> shapes;
    std::size_t from = 0;
    while (true) {
        // The space after the name keeps :shapetype and :shapelayout out, and any namespace prefix
        // will do. A shape with no closing tag runs to the end of the text.
        const std::size_t start = text.find(":shape ", from);
        if (start == std::string_view::npos) break;
        const std::size_t bodyStart = start + 7;
        std::size_t bodyEnd = text.find(":shape>", bodyStart);
        if (bodyEnd == std::string_view::npos) bodyEnd = text.size();
        from = bodyEnd;
        const std::string_view body = text.substr(bodyStart, bodyEnd - bodyStart);
        const std::size_t marker = body.find(noteMarker);
        if (marker == std::string_view::npos) continue;
        // The style with the size is sought before the marker, the row and column after it.
        const std::string_view head = body.substr(0, marker);
        const std::string_view tail = body.substr(marker + noteMarker.size());
        Note note;
        const auto row = markedInteger(tail, "Row>");
        const auto column = markedInteger(tail, "Column>");
        constexpr auto largest = std::numeric_limits<std::int64_t>::max();
        // A number that overflows when made 1-based names no cell of any sheet.
        if (row && column && *row < largest && *column < largest) {
            // The drawing counts from 0 and CellRef from 1: Row 3 and Column 1 name row 4, column
            // 2. A shape without a usable cell is still listed, with no ref and no size.
            note.ref = razad::CellRef{*row + 1, *column + 1};
            note.width = styleValue("width:", head);
            note.height = styleValue("height:", head);
        }
        shapes.push_back(note);
    }
    return shapes;
}

void readNotes(razad::ByteView vml, std::map<razad::CellRef, razad::CellNote>& notes) {
    const std::string text = razad::repairingUTF8Text(razad::asText(vml));
    for (const Note& shape : noteShape(text)) {
        if (!shape.ref) continue;
        // Sizes only adjust notes that exist. A missing width or height leaves the note's own
        // value, and of two shapes for one cell the later one wins.
        const auto found = notes.find(*shape.ref);
        if (found == notes.end()) continue;
        if (shape.width) found->second.width = *shape.width;
        if (shape.height) found->second.height = *shape.height;
    }
}

bool hasNonNoteShapes(razad::ByteView vml) {
    const std::string text = razad::repairingUTF8Text(razad::asText(vml));
    // An element with a start and an end tag names ClientData twice, hence the halving: two notes
    // and one button give 6 / 2 = 3 against 2 note markers, so true.
    return countOccurrences(text, "ClientData") / 2 > countOccurrences(text, noteMarker);
}

std::optional<razad::ConversionWarning> droppedShapesWarning(razad::ByteView vml, const std::string& sheet) {
    if (!hasNonNoteShapes(vml)) return std::nullopt;
    return razad::ConversionWarning{razad::ConversionWarning::Kind::dropped, razad::ConversionWarning::Subject::objects,
                                    sheet, std::nullopt, std::string(droppedShapesMessage), std::nullopt};
}

std::string notesPartXML(const NoteList& notes) {
    std::string out =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
        " xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
        "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
        "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
        "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";
    std::size_t i = 0;
    for (const auto& [cell, note] : notes) {
        // The size has to come before ObjectType and the cell after it, as noteShape looks there.
        // Row and column are written from 0, so row 4, column 2 gives 3 and 1. Ids count up from
        // 1026 and z-index from 1, so no two shapes share either.
        out += "<v:shape id=\"_x0000_s" + std::to_string(1026 + i) +
               "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:" +
               razad::XML::number(note.width) + "px;height:" + razad::XML::number(note.height) +
               "px;z-index:" + std::to_string(i + 1) +
               ";visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
               "<v:fill color2=\"#ffffe1\"/><v:shadow color=\"black\" obscured=\"t\"/>"
               "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\">"
               "<div style=\"text-align:left\"/></v:textbox><x:ClientData ObjectType=\"Note\">"
               "<x:MoveWithCells/><x:SizeWithCells/><x:AutoFill>False</x:AutoFill><x:Row>" +
               std::to_string(cell.row - 1) + "</x:Row><x:Column>" + std::to_string(cell.column - 1) +
               "</x:Column></x:ClientData></v:shape>";
        ++i;
    }
    out += "</xml>";
    return out;
}

}  // namespace sheetxlsx::VMLShapes
