#pragma once

#include "SheetXLSX/Comments/Notes.h"
#include "SheetXLSX/Reading/PartPaths.h"

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Threaded comments (a first comment and its replies per cell) and the
// workbook's persons, read into CommentThread values and written from them
// with a placeholder note per thread for readers of notes only.
namespace sheetxlsx {

inline constexpr std::string_view threadedCommentsNamespace =
    "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
inline constexpr std::string_view personContentType = "application/vnd.ms-excel.person+xml";
inline constexpr std::string_view personPartPath = "xl/persons/person.xml";

// Reads a persons part: person id to display name (else userId, else empty).
class PersonParser final : public razad::SAXHandler {
public:
    std::map<std::string, std::string> persons;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view) override {}
    void endElement(std::string_view) override {}
};

// Reads a threadedComments part into its comments, in document order; an
// element without a single-cell ref is skipped with its text. When `admit`
// is given it is asked at each first comment of a cell not met before
// whether one more thread may be kept; a thread it refuses is counted in
// `threadsRefused` and kept nowhere, its replies neither.
class ThreadedCommentParser final : public razad::SAXHandler {
public:
    struct Comment {
        razad::CellRef ref;
        std::string id;
        std::optional<std::string> parentID;
        std::string personID;
        std::optional<razad::CivilDateTime> created;
        bool done = false;
        std::string text;
    };
    std::vector<Comment> comments;
    std::int64_t droppedComments = 0;  // without a usable cell
    std::function<bool()> admit;
    std::int64_t threadsRefused = 0;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

private:
    bool keeps(const Comment& comment);

    std::optional<Comment> current_;
    bool inText_ = false;
    std::set<razad::CellRef> admittedCells_;
    std::set<std::string> keptIDs_;
    bool refusedAny_ = false;
};

// What a sheet read takes from its threadedComments part.
struct ThreadsRead {
    std::map<razad::CellRef, razad::CommentThread> threads;
    std::int64_t refused = 0;  // threads `admit` refused
    // Losses: a part cut short, comments without a cell, orphaned replies.
    std::vector<razad::ConversionWarning> warnings;
};

// The threads of a threadedComments part, authors named through `persons`
// (an unknown person id stands as the author), each asked of `admit` when
// given. Never throws for bad input.
ThreadsRead importThreadedComments(const PartFeed& part, const std::string& partPath,
                                   const std::map<std::string, std::string>& persons, const std::string& sheetName,
                                   const std::function<bool()>& admit = {});
ThreadsRead importThreadedComments(razad::ByteView part, const std::string& partPath,
                                   const std::map<std::string, std::string>& persons, const std::string& sheetName);

// The persons of a package read (id to display name); empty for a part that
// does not parse (with `warning` set).
std::map<std::string, std::string> readPersons(razad::ByteView part, const std::string& partPath,
                                               std::optional<razad::ConversionWarning>* warning = nullptr);

// The person id derived from a display name: 64-bit FNV-1a of its UTF-8
// bytes laid out as a braced GUID ("abc" gives {E71FA219-0541-4574-8000-A2190541574B}).
std::string threadedCommentID(std::string_view text);

// The display-name to person-id map of one package write. Names are keys up
// to canonical equivalence; a name without an id gets threadedCommentID.
class PersonDirectory {
public:
    PersonDirectory() = default;
    // A source's persons turned around; of several ids for one name the smallest is kept.
    static PersonDirectory fromPersons(const std::map<std::string, std::string>& persons);

    std::string idFor(std::string_view displayName);
    // (person id, display name) pairs by the composed name's scalar values.
    std::vector<std::pair<std::string, std::string>> entries() const;
    bool empty() const noexcept { return byName_.empty(); }

private:
    std::map<std::string, std::pair<std::string, std::string>> byName_;  // composed name -> (id, name)
};

struct ThreadedCommentsOutput {
    std::string xml;                // the part, no XML declaration
    NoteList placeholderNotes;      // one per thread, in list order
};

// Where the placeholder note's help link points; the path is fixed.
struct ThreadedCommentSettings {
    std::string helpLinkHost = "go.microsoft.com";
};

// The threadedComments part for the threads in the order given, with fresh
// thread and reply ids; `now` (UTC, whole seconds) stands for missing times.
ThreadedCommentsOutput threadedCommentsXML(const std::vector<std::pair<razad::CellRef, razad::CommentThread>>& threads,
                                           PersonDirectory& persons, const razad::CivilDateTime& now,
                                           const ThreadedCommentSettings& settings = {});
// The same at the current UTC time.
ThreadedCommentsOutput threadedCommentsXML(const std::vector<std::pair<razad::CellRef, razad::CommentThread>>& threads,
                                           PersonDirectory& persons);

// The reading step after a sheet's threads are set: a cell with a thread
// loses its note when that note is the placeholder written for the thread.
void dropThreadPlaceholders(std::map<razad::CellRef, razad::CellNote>& notes,
                            const std::map<razad::CellRef, razad::CommentThread>& threads);
// The notes of a comment plan: the sheet's own notes, and the placeholders of
// threaded cells that have none, by row, then column.
NoteList commentPlanNotes(const NoteList& sheetNotes, const NoteList& placeholders);

// The persons part for (person id, display name) pairs in the order given.
std::string personListXML(const std::vector<std::pair<std::string, std::string>>& persons);

}  // namespace sheetxlsx
