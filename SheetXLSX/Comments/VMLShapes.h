#pragma once

#include "SheetXLSX/Comments/Notes.h"

#include "RazadUved/Container/Bytes.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The legacy VML drawing beside a comments part: one hidden text box per note,
// which carries the size of the note's box. Read by text markers, not as XML,
// since producers write it loosely. Pure functions; none fails.
namespace sheetxlsx::VMLShapes {

struct Note {
    std::optional<razad::CellRef> ref;  // none when the row or column does not read
    std::optional<double> width;        // pixels
    std::optional<double> height;       // pixels
};

// The note shapes of a VML text, one per shape body holding ObjectType="Note".
std::vector<Note> noteShape(std::string_view text);
// The length after `key` in a style ("width:108pt" gives 144 pixels; "px" and
// unknown units are taken as pixels); none when absent or not a number.
std::optional<double> styleValue(std::string_view key, std::string_view text);
// Sizes the notes of the cells the drawing's note shapes name.
void readNotes(razad::ByteView vml, std::map<razad::CellRef, razad::CellNote>& notes);
// Whether the drawing holds shapes other than notes (buttons, form controls).
bool hasNonNoteShapes(razad::ByteView vml);
// The drawing for the notes in the order of the comments part.
std::string notesPartXML(const NoteList& notes);

// The warning of a write that regenerates a drawing holding other shapes.
inline constexpr std::string_view droppedShapesMessage =
    "legacy drawing shapes other than cell notes (form controls, buttons) were dropped: the part had to be "
    "regenerated for the notes";
// That warning for the sheet, when the source drawing `vml` holds such shapes.
std::optional<razad::ConversionWarning> droppedShapesWarning(razad::ByteView vml, const std::string& sheet);

}  // namespace sheetxlsx::VMLShapes
