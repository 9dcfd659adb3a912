/*
 * Turns a threadedComments part and its persons into CommentThread values, and writes such values
 * back as XML with a placeholder note per thread. On reading, ThreadedCommentParser collects a
 * flat list of comments, which importThreadedComments joins into threads, naming authors from the
 * map PersonParser fills. On writing, threadedCommentsXML asks the caller's PersonDirectory for
 * each author's id. That directory grows with the names it meets, so entries() has to be taken for
 * personListXML after the last thread is written.
 */
#include "SheetXLSX/Comments/ThreadedComments.h"

#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/Container/RandomUuid.h"
#include "RazadUved/Formulas/CanonicalText.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/XMLEscape.h"

#include <chrono>
#include <cstdio>

namespace sheetxlsx {
namespace {

using razad::ConversionWarning;

ConversionWarning droppedComments(const std::string& sheet, std::string message) {
    return {ConversionWarning::Kind::dropped, ConversionWarning::Subject::objects, sheet, std::nullopt,
            std::move(message), std::nullopt};
}

std::string dateText(const razad::CivilDateTime& time) {
    std::string text = time.iso8601Text();
    if (time.time.nanosecond == 0) text += ".00";
    return text;
}

std::string bracedUUID() { return "{" + razad::makeUpperUuidText() + "}"; }

}  // namespace

// A person without an id is skipped, since threads look persons up by id. An id met twice keeps
// the later name. With neither displayName nor userId the stored name is empty, and the author
// then reads as empty, not as the id.
void PersonParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    if (name != "person") return;
    const auto id = attributes.get("id");
    if (!id) return;
    auto displayName = attributes.get("displayName");
    if (!displayName) displayName = attributes.get("userId");
    persons[std::string(*id)] = std::string(displayName.value_or(""));
}

void ThreadedCommentParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    if (name == "threadedComment") {
        // Clearing first means that a comment refused below leaves current_ empty, so its text and
        // its end tag find nothing to act on.
        current_.reset();
        const auto refText = attributes.get("ref");
        const auto ref = refText ? razad::CellRef::fromA1(*refText) : std::nullopt;
        if (!ref) {
            ++droppedComments;
            return;
        }
        Comment comment;
        comment.ref = *ref;
        comment.id = std::string(attributes.get("id").value_or(""));
        if (const auto parent = attributes.get("parentId")) comment.parentID = std::string(*parent);
        comment.personID = std::string(attributes.get("personId").value_or(""));
        if (const auto created = attributes.get("dT")) comment.created = razad::CivilDateTime::fromISO8601(*created);
        comment.done = isTrueAttribute(attributes.get("done"));
        current_ = std::move(comment);
    } else if (name == "text") {
        if (current_ && !inText_) inText_ = true;
    }
}

void ThreadedCommentParser::characters(std::string_view text) {
    if (inText_ && current_) current_->text += text;
}

// A first comment on a cell met before adds no thread; a reply goes with its
// thread, so a refused thread's replies go too. What is remembered grows with
// the threads kept, not with those refused: once one is refused, a reply is
// kept only when its thread was (its first comment came before it, as
// producers write them).
bool ThreadedCommentParser::keeps(const Comment& comment) {
    if (!admit) return true;
    // Until a refusal every reply passes, even one with an unknown parent, which
    // importThreadedComments later counts as an orphan. After a refusal an unmatched reply is
    // dropped here uncounted, as it can't be told from a reply to a refused thread.
    if (comment.parentID) return !refusedAny_ || keptIDs_.contains(*comment.parentID);
    if (!admittedCells_.contains(comment.ref)) {
        // With room for two threads, A1 and B1 are admitted and C1 is refused. The refused cell is
        // not remembered, so another first comment on C1 asks admit again and, if refused, raises
        // threadsRefused to 2.
        if (!admit()) {
            ++threadsRefused;
            refusedAny_ = true;
            return false;
        }
        admittedCells_.insert(comment.ref);
    }
    // Also reached for a further first comment on an admitted cell: without its id here, its
    // replies would be lost once a thread is refused.
    keptIDs_.insert(comment.id);
    return true;
}

void ThreadedCommentParser::endElement(std::string_view name) {
    if (name == "text") {
        inText_ = false;
    } else if (name == "threadedComment") {
        // Done at the end tag, when the text is complete; a comment still open when parsing breaks
        // off never enters the list.
        if (current_ && keeps(*current_)) comments.push_back(std::move(*current_));
        current_.reset();
    }
}

ThreadsRead importThreadedComments(razad::ByteView part, const std::string& partPath,
                                   const std::map<std::string, std::string>& persons, const std::string& sheetName) {
    return importThreadedComments(feedOf(part, partPath), partPath, persons, sheetName);
}

ThreadsRead importThreadedComments(const PartFeed& part, const std::string& partPath,
                                   const std::map<std::string, std::string>& persons, const std::string& sheetName,
                                   const std::function<bool()>& admit) {
    ThreadsRead result;
    ThreadedCommentParser parser;
    parser.admit = admit;
    // A fault ends the parse but not the import: the comments completed before it are still in the
    // parser and become threads below.
    try {
        part(parser);
    } catch (const razad::SheetError& error) {
        result.warnings.push_back(droppedComments(
            sheetName, "the threaded comments after a fault in " + partPath + " were dropped (" + error.message() + ")"));
    }
    if (parser.droppedComments > 0) {
        result.warnings.push_back(droppedComments(
            sheetName, std::to_string(parser.droppedComments) +
                           " threaded comment(s) without a readable cell reference were dropped"));
    }
    result.refused = parser.threadsRefused;
    auto author = [&](const std::string& personID) {
        const auto found = persons.find(personID);
        return found == persons.end() ? personID : found->second;
    };
    std::map<std::string, razad::CellRef> firstComments;
    // First comments go in before the replies, so a kept reply may stand ahead of its thread in
    // the part. A second first comment on a cell replaces the thread there, but both ids still
    // lead to that cell, so replies to either join the thread that stayed. In a single pass the
    // replacement would wipe replies already attached.
    for (const auto& comment : parser.comments) {
        if (comment.parentID) continue;
        razad::CommentThread thread;
        thread.author = author(comment.personID);
        thread.text = comment.text;
        thread.created = comment.created;
        thread.resolved = comment.done;
        result.threads[comment.ref] = std::move(thread);
        firstComments[comment.id] = comment.ref;
    }
    std::int64_t orphans = 0;
    for (const auto& comment : parser.comments) {
        if (!comment.parentID) continue;
        // The reply goes to its parent's cell; its own ref is not looked at. Only first comments
        // are in this map, so a reply whose parentId names another reply counts as an orphan.
        const auto parent = firstComments.find(*comment.parentID);
        const auto thread = parent == firstComments.end() ? result.threads.end() : result.threads.find(parent->second);
        if (thread == result.threads.end()) {
            ++orphans;
            continue;
        }
        thread->second.replies.push_back({author(comment.personID), comment.text, comment.created});
    }
    if (orphans > 0) {
        result.warnings.push_back(droppedComments(
            sheetName, std::to_string(orphans) + " threaded comment repl(ies) whose first comment is not in " +
                           partPath + " were dropped"));
    }
    return result;
}

std::map<std::string, std::string> readPersons(razad::ByteView part, const std::string& partPath,
                                               std::optional<razad::ConversionWarning>* warning) {
    PersonParser parser;
    try {
        razad::SAXDriver::parse(part, partPath, parser);
    } catch (const razad::SheetError& error) {
        if (warning) {
            *warning = ConversionWarning{ConversionWarning::Kind::degraded, ConversionWarning::Subject::objects,
                                         std::nullopt, std::nullopt,
                                         "the persons part " + partPath +
                                             " could not be read; threaded comments name their authors by id (" +
                                             error.message() + ")",
                                         std::nullopt};
        }
        // Names read before the fault are given up too, unlike the comments of a part cut short,
        // so authors are either all looked up or all shown by id.
        return {};
    }
    return std::move(parser.persons);
}

std::string threadedCommentID(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    // The byte must be unsigned: where char is signed, a byte of 0x80 or more would be
    // sign-extended and change the upper bits of the hash too.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char full[17];
    char low[13];
    std::snprintf(full, sizeof full, "%016llX", static_cast<unsigned long long>(hash));
    std::snprintf(low, sizeof low, "%012llX", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFull));
    const std::string h(full);
    // For "abc" the hash is E71FA2190541574B. The groups take E71FA219, 0541 and 574, the last
    // behind a fixed 4, then a fixed 8000 and the low 12 digits A2190541574B. The B left out of
    // the third group is thus still present at the end.
    return "{" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(12, 3) + "-8000-" + low + "}";
}

PersonDirectory PersonDirectory::fromPersons(const std::map<std::string, std::string>& persons) {
    PersonDirectory directory;
    for (const auto& [id, name] : persons) {
        // Ids arrive in ascending order: the first one met for a name stays.
        directory.byName_.try_emplace(razad::formula::canonicalComposition(name), id, name);
    }
    return directory;
}

// The key is the composed form but the id is hashed from the name as given, so the first spelling
// met settles both the id and the name that entries() returns. A later equivalent spelling gets
// that same id.
std::string PersonDirectory::idFor(std::string_view displayName) {
    const std::string key = razad::formula::canonicalComposition(displayName);
    const auto found = byName_.find(key);
    if (found != byName_.end()) return found->second.first;
    std::string id = threadedCommentID(displayName);
    byName_.emplace(key, std::pair(id, std::string(displayName)));
    return id;
}

std::vector<std::pair<std::string, std::string>> PersonDirectory::entries() const {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(byName_.size());
    for (const auto& [key, entry] : byName_) out.push_back(entry);
    return out;
}

ThreadedCommentsOutput threadedCommentsXML(const std::vector<std::pair<razad::CellRef, razad::CommentThread>>& threads,
                                           PersonDirectory& persons, const razad::CivilDateTime& now,
                                           const ThreadedCommentSettings& settings) {
    ThreadedCommentsOutput output;
    std::string& out = output.xml;
    out = "<ThreadedComments xmlns=\"";
    out += threadedCommentsNamespace;
    out += "\" xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const std::string link = "https://" + settings.helpLinkHost + "/fwlink/?linkid=870924";
    for (const auto& [cell, thread] : threads) {
        // Made once per thread, because the first comment's id, the parentId of its replies and
        // the placeholder's "tc=" author must all agree.
        const std::string threadID = bracedUUID();
        const std::string ref = cell.a1Text();
        out += "<threadedComment ref=\"" + ref + "\" dT=\"" + dateText(thread.created.value_or(now)) +
               "\" personId=\"" + razad::XML::escapeAttribute(persons.idFor(thread.author)) + "\" id=\"" + threadID + "\"" +
               (thread.resolved ? " done=\"1\"" : "") + "><text>" + razad::XML::escape(thread.text) +
               "</text></threadedComment>";
        // The note text stays unescaped, unlike the XML beside it, because it goes into a CellNote
        // and not into markup here. The replies below add to it, so the note is built after them.
        std::string noteText =
            "[Threaded comment]\n\nYour version of Excel allows you to read this threaded comment; however, any edits "
            "to it will get removed if the file is opened in a newer version of Excel. Learn more: " +
            link + "\n\nComment:\n    " + thread.text;
        for (const auto& reply : thread.replies) {
            out += "<threadedComment ref=\"" + ref + "\" dT=\"" + dateText(reply.created.value_or(now)) +
                   "\" personId=\"" + razad::XML::escapeAttribute(persons.idFor(reply.author)) + "\" id=\"" + bracedUUID() +
                   "\" parentId=\"" + threadID + "\"><text>" + razad::XML::escape(reply.text) +
                   "</text></threadedComment>";
            noteText += "\nReply:\n    " + reply.text;
        }
        output.placeholderNotes.emplace_back(cell, razad::CellNote(std::move(noteText), "tc=" + threadID, 144, 79));
    }
    out += "</ThreadedComments>";
    return output;
}

ThreadedCommentsOutput threadedCommentsXML(const std::vector<std::pair<razad::CellRef, razad::CommentThread>>& threads,
                                           PersonDirectory& persons) {
    // Flooring to seconds and then to days leaves a remainder within one day: 90061 seconds after
    // the epoch is day 1 with 3661 left, so 01:01:01.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss time(seconds - days);
    razad::CivilDateTime now;
    now.date = {std::int64_t(int(date.year())), std::int64_t(unsigned(date.month())), std::int64_t(unsigned(date.day()))};
    now.time.hour = time.hours().count();
    now.time.minute = time.minutes().count();
    now.time.second = time.seconds().count();
    return threadedCommentsXML(threads, persons, now);
}

void dropThreadPlaceholders(std::map<razad::CellRef, razad::CellNote>& notes,
                            const std::map<razad::CellRef, razad::CommentThread>& threads) {
    for (const auto& [cell, thread] : threads) {
        const auto note = notes.find(cell);
        if (note != notes.end() && note->second.isThreadedCommentPlaceholder()) notes.erase(note);
    }
}

NoteList commentPlanNotes(const NoteList& sheetNotes, const NoteList& placeholders) {
    // Sheet notes go in first because emplace leaves an occupied cell alone; the other way round
    // the placeholders would win. The map also gives the result its order by cell.
    std::map<razad::CellRef, razad::CellNote> merged(sheetNotes.begin(), sheetNotes.end());
    for (const auto& [cell, note] : placeholders) merged.emplace(cell, note);  // a cell's own note stays
    return NoteList(merged.begin(), merged.end());
}

std::string personListXML(const std::vector<std::pair<std::string, std::string>>& persons) {
    std::string out = "<personList xmlns=\"";
    out += threadedCommentsNamespace;
    out += "\" xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (const auto& [id, name] : persons) {
        const std::string escaped = razad::XML::escapeAttribute(name);
        out += "<person displayName=\"" + escaped + "\" id=\"" + razad::XML::escapeAttribute(id) + "\" userId=\"" + escaped +
               "\" providerId=\"None\"/>";
    }
    out += "</personList>";
    return out;
}

}  // namespace sheetxlsx
