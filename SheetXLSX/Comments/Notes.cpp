/*
 * Reads a worksheet's comments part into notes by cell and writes such a part from a list of
 * notes. Reading feeds the part through an event parser that gathers authors first and then
 * resolves each comment's author index against them. What was gathered is moved into the result,
 * faults and losses become warnings, and the VML drawing is applied last.
 */
#include "SheetXLSX/Comments/Notes.h"

#include "SheetXLSX/Comments/VMLShapes.h"
#include "SheetXLSX/Extensions/PartText.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/XMLEscape.h"

namespace sheetxlsx {

void CommentsParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    if (name == "author") {
        inAuthor_ = true;
        author_.clear();
    } else if (name == "comment") {
        inComment_ = true;
        ref_.reset();
        if (const auto ref = attributes.get("ref")) {
            ref_ = razad::CellRef::fromA1(*ref);
            if (!ref_) {
                // A range is accepted for its first cell: "B2:C3" puts the note on B2.
                if (const auto range = razad::CellRange::fromA1(*ref)) ref_ = range->topLeft();
            }
        }
        // An absent index names the first author; any unreadable text does too.
        authorID_ = parseInteger(attributes.get("authorId").value_or("0")).value_or(0);
        text_.clear();
    } else if (name == "text") {
        inText_ = true;
    }
}

// Text may arrive in several chunks, so it is appended. Run elements are ignored, so runs "ab" and
// "cd" within one comment read as "abcd".
void CommentsParser::characters(std::string_view text) {
    if (inAuthor_) author_ += text;
    else if (inText_) text_ += text;
}

void CommentsParser::endElement(std::string_view name) {
    if (name == "author") {
        // Decoded only once the element is complete, since an escape could be split between two
        // chunks.
        razad::OOXMLEscape::decodeInPlace(author_);
        // Empty authors are stored too, because comments refer to authors by position.
        authors_.push_back(author_);
        inAuthor_ = false;
    } else if (name == "text") {
        inText_ = false;
    } else if (name == "comment") {
        if (ref_) {
            const auto kept = notes.find(*ref_);
            // `admit` is asked only for a cell not yet in the map; a repeated cell replaces its
            // note without adding one.
            if (kept != notes.end() || !admit || admit()) {
                // With two authors, indexes 0 and 1 are known; 2 or -1 gives an empty author.
                const bool known = authorID_ >= 0 && authorID_ < std::int64_t(authors_.size());
                razad::OOXMLEscape::decodeInPlace(text_);
                razad::CellNote note(text_, known ? authors_[std::size_t(authorID_)] : std::string());
                if (kept != notes.end()) kept->second = std::move(note);
                else notes.emplace(*ref_, std::move(note));
            } else {
                ++notesRefused;
            }
        } else if (inComment_) {
            // Counts only comments whose start was seen and whose reference gave no cell.
            ++droppedComments;
        }
        ref_.reset();
        inComment_ = false;
    }
}

std::string commentsPartXML(const NoteList& notes) {
    std::vector<std::string> authors;
    // Finds or adds an author. Canonically equal spellings, such as a composed and a decomposed
    // "é", share one entry, and the first spelling met is the one written.
    auto authorIndex = [&](const std::string& author) -> std::size_t {
        for (std::size_t i = 0; i < authors.size(); ++i) {
            if (razad::formula::canonicallyEqual(authors[i], author)) return i;
        }
        authors.push_back(author);
        return authors.size() - 1;
    };
    // The comments are built before the authors are output, because this loop is what fills the
    // author list that precedes them in the part.
    std::string list;
    for (const auto& [cell, note] : notes) {
        list += "<comment ref=\"" + cell.a1Text() + "\" authorId=\"" + std::to_string(authorIndex(note.author)) +
                "\" shapeId=\"0\"><text><t xml:space=\"preserve\">" + xstringText(note.text) +
                "</t></text></comment>";
    }
    if (authors.empty()) authors.emplace_back();
    std::string out = "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>";
    for (const auto& author : authors) out += "<author>" + xstringText(author) + "</author>";
    out += "</authors><commentList>" + list + "</commentList></comments>";
    return out;
}

NotesRead readSheetNotes(razad::ByteView commentsPart, const std::string& commentsPath,
                         std::optional<razad::ByteView> vmlPart, const std::string& sheetName) {
    return readSheetNotes(feedOf(commentsPart, commentsPath), commentsPath, vmlPart, sheetName);
}

NotesRead readSheetNotes(const PartFeed& commentsPart, const std::string& commentsPath,
                         std::optional<razad::ByteView> vmlPart, const std::string& sheetName,
                         const std::function<bool()>& admit) {
    NotesRead result;
    CommentsParser parser;
    parser.admit = admit;
    try {
        // A SheetError ends the parse but not the read: notes completed before the fault remain in
        // the parser and are still returned. Other exceptions pass through.
        commentsPart(parser);
    } catch (const razad::SheetError& error) {
        result.warnings.push_back({razad::ConversionWarning::Kind::dropped, razad::ConversionWarning::Subject::objects,
                                   sheetName, std::nullopt,
                                   "the notes after a fault in " + commentsPath + " were dropped (" +
                                       error.message() + ")",
                                   std::nullopt});
    }
    if (parser.droppedComments > 0) {
        result.warnings.push_back({razad::ConversionWarning::Kind::dropped, razad::ConversionWarning::Subject::objects,
                                   sheetName, std::nullopt,
                                   std::to_string(parser.droppedComments) +
                                       " note(s) without a readable cell reference were dropped",
                                   std::nullopt});
    }
    result.notes = std::move(parser.notes);
    result.refused = parser.notesRefused;
    // Runs after the move because it works on the notes now held by the result.
    if (vmlPart) VMLShapes::readNotes(*vmlPart, result.notes);
    return result;
}

}  // namespace sheetxlsx
