/*
 * Edits extension lists as raw text, without parsing them, so that whatever is not removed or
 * inserted stays character for character. tagMatchEnd decides whether a tag starts at a given "<",
 * and findForward and findBackward step from one "<" to the next with its help. removeExtElements
 * and spliceExtLst cut and insert at the offsets found, while the other functions wrap text in the
 * namespaces it needs.
 */
#include "SheetXLSX/Extensions/ExtensionLists.h"

#include <cstddef>

namespace sheetxlsx {
namespace {

bool isNameCharacter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of a tag matching "<" or "</", [A-Za-z0-9_]*, an optional ":" and
// `name` at `at`, then (start tags) one white space character, or (end tags)
// white space and ">". std::string_view::npos when there is none.
std::size_t tagMatchEnd(std::string_view text, std::size_t at, bool closing, std::string_view name) {
    const std::string_view opener = closing ? "</" : "<";
    if (text.substr(at, opener.size()) != opener) return std::string_view::npos;
    std::size_t run = at + opener.size();
    std::size_t runEnd = run;
    while (runEnd < text.size() && isNameCharacter(text[runEnd])) ++runEnd;
    // Either the name follows a prefix and its colon, or the run itself ends
    // with the name (the unprefixed form is the empty prefix).
    std::size_t nameEnd = std::string_view::npos;
    // With "<x:ext uri" at 0 and the name ext, the run ends at the colon at 2, the name ends at 6,
    // and the space there makes the result 7.
    if (runEnd < text.size() && text[runEnd] == ':') {
        if (text.substr(runEnd + 1, name.size()) == name) nameEnd = runEnd + 1 + name.size();
    } else if (runEnd - run >= name.size() && text.substr(runEnd - name.size(), name.size()) == name) {
        nameEnd = runEnd;
    }
    if (nameEnd == std::string_view::npos) return nameEnd;
    // The white space is required, so "<ext>" without attributes is no match. The result lies just
    // past that one character, not at the end of the tag.
    if (!closing) return nameEnd < text.size() && isSpace(text[nameEnd]) ? nameEnd + 1 : std::string_view::npos;
    std::size_t end = nameEnd;
    while (end < text.size() && isSpace(text[end])) ++end;
    return end < text.size() && text[end] == '>' ? end + 1 : std::string_view::npos;
}

// For an end tag, end is just past ">"; for a start tag it is still inside the tag.
struct Match {
    std::size_t start;
    std::size_t end;
};

std::optional<Match> findForward(std::string_view text, std::size_t from, bool closing, std::string_view name) {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::size_t end = tagMatchEnd(text, at, closing, name);
        if (end != std::string_view::npos) return Match{at, end};
    }
    return std::nullopt;
}

// The match that starts last among those lying wholly before `limit`.
std::optional<Match> findBackward(std::string_view text, std::size_t limit, bool closing, std::string_view name) {
    std::size_t at = limit;
    // Stops at 0, where at - 1 would wrap round to the largest offset.
    while (at > 0) {
        at = text.rfind('<', at - 1);
        if (at == std::string_view::npos) break;
        const std::size_t end = tagMatchEnd(text, at, closing, name);
        if (end != std::string_view::npos && end <= limit) return Match{at, end};
    }
    return std::nullopt;
}

}  // namespace

// Leaves the element open for the caller to close, and writes uri unescaped.
std::string x14ExtensionStartTag(std::string_view uri) {
    std::string out = "<ext xmlns:x14=\"";
    out += x14Namespace;
    out += "\" uri=\"";
    out += uri;
    out += "\">";
    return out;
}

// A fragment taken out of its worksheet loses the prefixes declared further up, so the root
// declares them again for it to parse alone. The reserved 420 is room for the wrapper and affects
// speed only.
razad::Bytes wrapExtensionFragment(std::string_view xml) {
    std::string out;
    out.reserve(xml.size() + 420);
    out += "<root xmlns:x14=\"";
    out += x14Namespace;
    out += "\" xmlns:xm=\"";
    out += xmNamespace;
    out += "\" xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
           " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
           " xmlns:xr2=\"http://schemas.microsoft.com/office/spreadsheetml/2015/revision2\">";
    out += xml;
    out += "</root>";
    return razad::copyBytes(razad::asBytes(out));
}

std::optional<razad::XMLFragment> removeExtElements(std::string_view text, const razad::XMLFragment& fragment) {
    std::string xml = fragment.xml;
    if (!text.empty()) {
        // Each pass cuts out one element around the first occurrence and searches again from the
        // start, so the text shrinks until nothing matches.
        while (true) {
            const std::size_t occurrence = xml.find(text);
            if (occurrence == std::string::npos) break;
            const auto start = findBackward(xml, occurrence, false, "ext");
            if (!start) break;
            // An empty ext written as one tag ends there; looking on for a
            // closing tag would take the next extension with it.
            const auto tagEnd = xml.find('>', start->start);
            // A tag end after the occurrence means the text sits in the start tag itself. For <ext
            // uri="A"/> and the text A, the occurrence is 10, the tag ends at 13 after a "/", and
            // 14 characters go.
            if (tagEnd != std::string::npos && tagEnd >= occurrence && xml[tagEnd - 1] == '/') {
                xml.erase(start->start, tagEnd + 1 - start->start);
                continue;
            }
            const auto end = findForward(xml, occurrence + text.size(), true, "ext");
            if (!end) break;
            xml.erase(start->start, end->end - start->start);
        }
    }
    // With no ext start tag left there is no list worth keeping, and the caller gets nothing
    // instead of an empty wrapper.
    if (!findForward(xml, 0, false, "ext")) return std::nullopt;
    return razad::XMLFragment{fragment.element, std::move(xml)};
}

razad::XMLFragment spliceExtLst(const std::vector<std::string>& elements,
                                const std::optional<razad::XMLFragment>& fragment) {
    std::string joined;
    for (const auto& element : elements) joined += element;
    if (fragment) {
        std::optional<Match> last;
        // Looks for the last closing tag, because an ext may hold an extLst of its own and the
        // outer list closes after it.
        for (auto match = findForward(fragment->xml, 0, true, "extLst"); match;
             match = findForward(fragment->xml, match->start + 1, true, "extLst")) {
            last = match;
        }
        if (last) {
            std::string xml = fragment->xml.substr(0, last->start);
            xml += joined;
            // New elements go in after the existing ones, inside the old wrapper with its
            // attributes.
            xml.append(fragment->xml, last->start);
            return {"extLst", std::move(xml)};
        }
    }
    // Used with no fragment, or one without a closing tag such as a self-closed list; a new list
    // is then built from the elements alone.
    return {"extLst", "<extLst>" + joined + "</extLst>"};
}

}  // namespace sheetxlsx
