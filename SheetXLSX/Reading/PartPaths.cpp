/*
 * Computes part paths as plain strings and picks relationships out of lists, without opening the
 * package. The functions chain: folderOf gives the base folder that resolvePartPath needs to turn
 * a relationship's target into a part path, and relationshipsPartPath names the part that holds a
 * given part's relationships. The lookups scan the list from the front and return copies, so a
 * result stays usable after the list is gone.
 */
#include "SheetXLSX/Reading/PartPaths.h"

namespace sheetxlsx {

using razad::Relationship;

namespace {

// Calls `take` with each non-empty component of the path.
template <typename Take>
void forEachComponent(std::string_view path, Take&& take) {
    std::size_t start = 0;
    // Equality is allowed so that a path ending in "/" runs one more round, which finds an empty
    // component and stops. "a//b/" yields "a" and "b".
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) take(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

}  // namespace

std::string resolvePartPath(std::string_view target, std::string_view base) {
    // Such a target skips the component pass below, so "/xl/../a.xml" stays "xl/../a.xml" once its
    // slash is gone.
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    // Holds views into `base` and `target`, which both outlive it.
    std::vector<std::string_view> stack;
    forEachComponent(base, [&](std::string_view c) { stack.push_back(c); });
    // Only the target's dots are interpreted; components of the base are pushed as they stand.
    // Base "xl/worksheets" with target "../media/a.png" pops "worksheets" and gives
    // "xl/media/a.png".
    forEachComponent(target, [&](std::string_view c) {
        if (c == "..") {
            if (!stack.empty()) stack.pop_back();
        } else if (c != ".") {
            stack.push_back(c);
        }
    });
    std::string result;
    for (const std::string_view c : stack) {
        if (!result.empty()) result += '/';
        result.append(c);
    }
    return result;
}

// The result views the caller's characters, so it must not outlive the string behind `partPath`.
std::string_view folderOf(std::string_view partPath) noexcept {
    const std::size_t slash = partPath.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : partPath.substr(0, slash);
}

// An empty path gives "_rels/.rels", the name of the package's own relationships part.
std::string relationshipsPartPath(std::string_view partPath) {
    const std::size_t slash = partPath.rfind('/');
    const std::string_view folder = folderOf(partPath);
    const std::string_view last = slash == std::string_view::npos ? partPath : partPath.substr(slash + 1);
    std::string result;
    if (!folder.empty()) {
        result.append(folder);
        result += '/';
    }
    result += "_rels/";
    result.append(last);
    result += ".rels";
    return result;
}

// Comparing only the end lets one suffix match the transitional and the strict spelling of a type.
// Start the suffix with "/": "sheet" alone would match both "worksheet" and "chartsheet".
std::optional<Relationship> relationshipWithTypeSuffix(const std::vector<Relationship>& relationships,
                                                       std::string_view suffix) {
    for (const Relationship& r : relationships) {
        if (std::string_view(r.type).ends_with(suffix)) return r;
    }
    return std::nullopt;
}

std::optional<Relationship> relationshipWithID(const std::vector<Relationship>& relationships, std::string_view id) {
    for (const Relationship& r : relationships) {
        if (r.id == id) return r;
    }
    return std::nullopt;
}

std::vector<Relationship> relationshipsWithTypeSuffix(const std::vector<Relationship>& relationships,
                                                      std::string_view suffix) {
    std::vector<Relationship> found;
    for (const Relationship& r : relationships) {
        if (std::string_view(r.type).ends_with(suffix)) found.push_back(r);
    }
    return found;
}

namespace {
std::optional<Relationship> relationshipWithType(const std::vector<Relationship>& relationships,
                                                 std::string_view type) {
    for (const Relationship& r : relationships) {
        if (r.type == type) return r;
    }
    return std::nullopt;
}
}  // namespace

std::optional<Relationship> personsRelationship(const std::vector<Relationship>& relationships) {
    return relationshipWithType(relationships, personRelationshipType);
}

std::optional<Relationship> threadedCommentsRelationship(const std::vector<Relationship>& relationships) {
    return relationshipWithType(relationships, threadedCommentRelationshipType);
}

std::optional<Relationship> cellMetadataRelationship(const std::vector<Relationship>& relationships) {
    for (const Relationship& r : relationships) {
        // A relationship with no target mode passes, since an empty optional differs from any
        // string. An external one is passed over and the search goes on.
        if (std::string_view(r.type).ends_with("/sheetMetadata") && r.targetMode != "External") return r;
    }
    return std::nullopt;
}

std::vector<Relationship> withoutRelationshipTypes(const std::vector<Relationship>& relationships,
                                                   const std::vector<std::string_view>& suffixes) {
    std::vector<Relationship> kept;
    for (const Relationship& r : relationships) {
        bool drop = false;
        // One matching suffix is enough to drop the relationship; an empty suffix list keeps them
        // all.
        for (const std::string_view suffix : suffixes) drop = drop || std::string_view(r.type).ends_with(suffix);
        if (!drop) kept.push_back(r);
    }
    return kept;
}

}  // namespace sheetxlsx
