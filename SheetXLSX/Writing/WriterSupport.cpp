/*
 * Holds the helpers that make text fit for XML and render small snippets for the xlsx writers.
 * Text passes through up to three steps in a fixed order: the _xHHHH_ encoding where the format
 * uses it, then repair of malformed characters, then markup escaping. The rest cuts text to a
 * length limit, looks up kept fragments by element name and orders root attributes. Nothing is
 * shared between calls, but some results are views or pointers into the caller's data and live
 * only as long as it does.
 */
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/XML/UTF8Text.h"
#include "RazadUved/XML/XMLEscape.h"

#include <algorithm>

namespace sheetxlsx {

namespace {

// U+FFFE and U+FFFF are EF BF BE and EF BF BF.
bool holdsNonCharacter(std::string_view text) {
    // In valid UTF-8 the byte EF occurs only as the lead of a three-byte character, so a match
    // here cannot straddle two characters. The bound on the third byte guards against a truncated
    // end.
    for (std::size_t at = text.find('\xEF'); at != std::string_view::npos; at = text.find('\xEF', at + 1)) {
        if (at + 2 < text.size() && text[at + 1] == '\xBF' && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) {
            return true;
        }
    }
    return false;
}

// The text as well-formed XML characters; the text itself when it already is.
std::string_view wellFormed(std::string_view text, std::string& storage) {
    // The result views either the input or storage, so both must outlive it; the callers keep
    // storage in a local for that reason. Text that needs no change is not copied.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const bool valid = !razad::firstInvalidUTF8(bytes, text.size());
    if (valid && !holdsNonCharacter(text)) return text;
    // Repair comes before the filter, which relies on whole characters. The U+FFFD that repair
    // puts in is EF BF BD and so passes the filter.
    storage = valid ? std::string(text) : razad::repairingUTF8Text(text);
    std::string kept;
    kept.reserve(storage.size());
    for (std::size_t i = 0; i < storage.size(); ++i) {
        if (storage[i] == '\xEF' && i + 2 < storage.size() && storage[i + 1] == '\xBF' &&
            (storage[i + 2] == '\xBE' || storage[i + 2] == '\xBF')) {
            // Together with the loop's own step this skips all three bytes, so "a", U+FFFE, "b"
            // becomes "ab".
            i += 2;
            continue;
        }
        kept += storage[i];
    }
    storage = std::move(kept);
    return storage;
}

bool hasElement(const std::vector<razad::XMLFragment>& fragments, std::string_view element) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](const razad::XMLFragment& fragment) { return fragment.element == element; });
}

// Ranks a name for rootAttributeOrder: "xmlns" is 0, "xmlns:r" is 1 and "mc:Ignorable" is 2.
int attributeGroup(std::string_view name) {
    if (name == "xmlns") return 0;
    if (name.starts_with("xmlns:")) return 1;
    return 2;
}

}  // namespace

std::string xmlText(std::string_view text) {
    std::string storage;
    return razad::XML::escape(wellFormed(text, storage));
}

std::string xmlAttributeValue(std::string_view text) {
    std::string storage;
    return razad::XML::escapeAttribute(wellFormed(text, storage));
}

std::string xstringText(std::string_view text) {
    if (!razad::OOXMLEscape::textNeedsEncoding(text)) return xmlText(text);
    // Encoding has to run first: the byte 01 becomes the plain characters "_x0001_", which xmlText
    // leaves alone, whereas the raw byte would be dropped.
    return xmlText(razad::OOXMLEscape::encodeText(text));
}

std::string xstringAttributeValue(std::string_view text) {
    if (!razad::OOXMLEscape::textNeedsEncoding(text)) return xmlAttributeValue(text);
    return xmlAttributeValue(razad::OOXMLEscape::encodeText(text));
}

// Works in two passes: the first finds how many bytes fit the limit, the second moves back to the
// end of a whole character. With a limit of 2, "ab" followed by U+0301 fits up to byte 2, but the
// accented b ends at byte 4, so only "a" is returned. A limit of 0 gives an empty view.
std::string_view prefixWithinUTF16(std::string_view text, std::int64_t units) {
    std::size_t at = 0;
    std::int64_t used = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // A malformed byte counts as one unit, as the U+FFFD it reads as.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Characters of four UTF-8 bytes lie above U+FFFF and take a surrogate pair, two units;
        // shorter ones take one.
        const std::int64_t needed = length == 4 ? 2 : 1;
        if (used + needed > units) break;
        used += needed;
        at = std::min(text.size(), at + length);
    }
    if (at == text.size()) return text;
    // Back to the last character boundary at or before the cut, judged with
    // what follows the cut in view (a combining mark belongs to its base).
    const std::string_view context = text.substr(0, std::min(text.size(), at + 64));
    // The pointer difference needs the clusters to be views into the text itself. The context ends
    // at most 64 bytes past the cut, which keeps the work independent of the length of the
    // remaining text.
    std::size_t end = 0;
    for (const std::string_view cluster : razad::text::graphemeClusters(context)) {
        const std::size_t clusterEnd = std::size_t(cluster.data() + cluster.size() - text.data());
        if (clusterEnd > at) break;
        end = clusterEnd;
    }
    // One character longer than the whole limit is cut between its scalars.
    return text.substr(0, end == 0 ? at : end);
}

bool hasKeptAutoFilter(const std::vector<razad::XMLFragment>& fragments) {
    return hasElement(fragments, "autoFilter");
}

bool hasKeptDataValidations(const std::vector<razad::XMLFragment>& fragments) {
    return hasElement(fragments, "dataValidations");
}

bool hasKeptConditionalFormatting(const std::vector<razad::XMLFragment>& fragments) {
    return hasElement(fragments, "conditionalFormatting");
}

// The pointer refers into the given vector and is valid only while that vector lives unchanged.
const razad::XMLFragment* keptExtensionList(const std::vector<razad::XMLFragment>& fragments) {
    const auto found = std::find_if(fragments.begin(), fragments.end(),
                                    [](const razad::XMLFragment& fragment) { return fragment.element == "extLst"; });
    return found == fragments.end() ? nullptr : &*found;
}

// The elements come as a list so that the caller can write their count into the enclosing element.
std::vector<std::string> mergeCellsXML(const std::vector<razad::CellRange>& ranges) {
    std::vector<std::string> out;
    out.reserve(ranges.size());
    for (const auto& range : ranges) out.push_back("<mergeCell ref=\"" + range.description() + "\"/>");
    return out;
}

std::vector<std::string> pageBreaksXML(const std::vector<std::int64_t>& positions, std::int64_t max) {
    std::vector<std::string> out;
    out.reserve(positions.size());
    const std::string tail = "\" max=\"" + std::to_string(max) + "\" man=\"1\"/>";
    for (const auto position : positions) out.push_back("<brk id=\"" + std::to_string(position) + tail);
    return out;
}

// Comparing the names alone would put "mc:Ignorable" before "xmlns", so the group decides first
// and the text only within a group.
bool rootAttributeOrder(std::string_view a, std::string_view b) {
    const int groupA = attributeGroup(a);
    const int groupB = attributeGroup(b);
    if (groupA != groupB) return groupA < groupB;
    return a < b;
}

}  // namespace sheetxlsx
