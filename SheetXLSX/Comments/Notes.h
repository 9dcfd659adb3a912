#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/XML/SAXHandler.h"
#include "SheetXLSX/Reading/PartFeed.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A worksheet's notes: the comments part (authors and plain texts) read into
// CellNote values and written from them.
namespace sheetxlsx {

using NoteList = std::vector<std::pair<razad::CellRef, razad::CellNote>>;

// Reads a comments part. Element local names only; never fails itself: a
// comment without a usable cell is dropped, an unusable author index gives an
// empty author. Notes start 144 by 79 pixels (the VML drawing may resize them).
// When `admit` is given it is asked at each note of a cell not met before
// whether one more may be kept; a note it refuses is counted in
// `notesRefused` and kept nowhere, so that what a part holds past a limit
// costs no memory.
class CommentsParser final : public razad::SAXHandler {
public:
    // One note per cell; a later comment on a cell replaces the earlier one.
    std::map<razad::CellRef, razad::CellNote> notes;
    // The comments dropped for want of a cell reference.
    std::int64_t droppedComments = 0;
    std::function<bool()> admit;
    std::int64_t notesRefused = 0;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

private:
    std::vector<std::string> authors_;
    bool inAuthor_ = false;
    std::string author_;
    bool inComment_ = false;
    std::optional<razad::CellRef> ref_;
    std::int64_t authorID_ = 0;
    std::string text_;
    bool inText_ = false;
};

// The comments part (no XML declaration) for notes in the order given: the
// distinct authors in order of first use (one empty author when there are no
// notes), each comment one plain run kept with xml:space="preserve".
std::string commentsPartXML(const NoteList& notes);

// What a sheet read takes from its note parts.
struct NotesRead {
    std::map<razad::CellRef, razad::CellNote> notes;
    std::int64_t refused = 0;  // notes `admit` refused
    // Losses: a part cut short by malformed XML, comments without a cell.
    std::vector<razad::ConversionWarning> warnings;
};

// The reading step of one worksheet: the comments part's notes sized by the
// VML drawing when there is one, each asked of `admit` when given. Never
// throws for bad input; every comment that cannot be carried is counted in a
// warning on `sheetName`, but for those `admit` refused, which the caller
// reports.
NotesRead readSheetNotes(const PartFeed& commentsPart, const std::string& commentsPath,
                         std::optional<razad::ByteView> vmlPart, const std::string& sheetName,
                         const std::function<bool()>& admit = {});
NotesRead readSheetNotes(razad::ByteView commentsPart, const std::string& commentsPath,
                         std::optional<razad::ByteView> vmlPart, const std::string& sheetName);

}  // namespace sheetxlsx
