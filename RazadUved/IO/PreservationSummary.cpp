/*
 * Counts the package parts a workbook keeps without modelling them, by kind, and puts the result
 * into words. preservationCounts first walks the sheet records, counting what they name and
 * gathering the paths they account for, then classifies the remaining store parts by path alone,
 * so nothing is counted from both sides. holdingsText prints those counts. contentsLine does its
 * own, coarser count by path prefix straight from the store, so its figures can differ from the
 * per-kind ones.
 */
#include "RazadUved/IO/PreservationSummary.h"

#include "RazadUved/Model/Hashing.h"

#include <set>

namespace razad {

namespace {

// substr cuts the length to what is there, so a text shorter than the prefix simply compares
// unequal.
bool begins(std::string_view text, std::string_view prefix) noexcept { return text.substr(0, prefix.size()) == prefix; }

// The size test must come first: the unsigned subtraction would wrap for a shorter text, and
// substr would then throw out of a noexcept function.
bool ends(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view fileNameOf(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Splits at slashes and drops empty pieces, so "a//b/" gives "a" and "b", and an empty path gives
// none. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) out.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return out;
}

// Picks one part to stand for an object stored as several, so that it counts once; its companions
// give no kind. The tests run in order, and a path under xl/ that none of them matches ends as
// other.
std::optional<PreservedPartKind> classifyWorkbookPart(std::string_view path, std::string_view file,
                                                      bool themeIsModelled) {
    using K = PreservedPartKind;
    // chart1.xml counts, while companions such as style1.xml and colors1.xml do not.
    if (begins(path, "xl/charts/")) return begins(file, "chart") ? std::optional(K::chart()) : std::nullopt;
    // Sheets kept whole are counted from foreignSheet in preservationCounts, so their parts must
    // not count again here.
    if (begins(path, "xl/chartsheets/")) return std::nullopt;
    if (begins(path, "xl/drawings/"))
        return begins(file, "commentsDrawing") ? std::nullopt : std::optional(K::drawing());
    if (begins(path, "xl/media/")) return K::image();
    // Only the data part stands for a diagram; its layout, style and colour parts are passed over.
    if (begins(path, "xl/diagrams/")) return begins(file, "data") ? std::optional(K::smartArt()) : std::nullopt;
    if (path == "xl/vbaProject.bin") return K::vbaProject();
    if (path == "xl/vbaProjectSignature.bin" || path == "xl/vbaData.xml") return std::nullopt;
    if (begins(path, "xl/theme/")) return themeIsModelled ? std::nullopt : std::optional(K::theme());
    if (begins(path, "xl/slicers/") || begins(path, "xl/slicerCaches/")) return K::slicer();
    if (path == "xl/connections.xml" || begins(path, "xl/queryTables/") || begins(path, "xl/model/"))
        return K::dataConnection();
    // "xl/comments" has no closing slash, so it matches both xl/comments1.xml and a folder of that
    // name.
    if (begins(path, "xl/threadedComments/") || begins(path, "xl/persons/") || begins(path, "xl/comments"))
        return std::nullopt;
    if (begins(path, "xl/embeddings/")) return K::embeddedObject();
    if (begins(path, "xl/activeX/")) return ends(file, ".xml") ? std::optional(K::embeddedObject()) : std::nullopt;
    if (begins(path, "xl/ctrlProps/")) return std::nullopt;
    if (begins(path, "xl/externalLinks/")) return K::externalLink();
    // The cache's records parts are left out, but a definition and a pivot table each count: one
    // of both gives pivot 2.
    if (begins(path, "xl/pivotCache/"))
        return begins(file, "pivotCacheDefinition") ? std::optional(K::pivot()) : std::nullopt;
    if (begins(path, "xl/pivotTables/")) return K::pivot();
    if (begins(path, "xl/tables/")) return K::table();
    if (begins(path, "xl/printerSettings/")) return K::printerSettings();
    return K::other();
}

}  // namespace

std::optional<PreservedPartKind> classifyPreservedPart(std::string_view path, bool themeIsModelled) {
    using K = PreservedPartKind;
    const std::string_view file = fileNameOf(path);
    if (begins(path, "xl/")) return classifyWorkbookPart(path, file, themeIsModelled);
    if (begins(path, "customXml/")) {
        // "itemProps1.xml" also begins with "item", so it needs its own test to be kept out.
        if (!begins(file, "item") || begins(file, "itemProps")) return std::nullopt;
        return K::customXML();
    }
    if (begins(path, "Pictures/")) return K::image();
    // The space in the prefix keeps "ObjectReplacements/" from matching. For "Object 1/",
    // content.xml counts and styles.xml does not.
    if (begins(path, "Object ")) return file == "content.xml" ? std::optional(K::embeddedObject()) : std::nullopt;
    if (begins(path, "ObjectReplacements/") || begins(path, "Configurations2/") || begins(path, "Thumbnails/"))
        return std::nullopt;
    // Module files count as scripts; the index files script-lc.xml and script-lb.xml do not.
    if (begins(path, "Basic/"))
        return ends(file, "-lc.xml") || ends(file, "-lb.xml") ? std::nullopt : std::optional(K::script());
    return K::other();
}

std::string resolvePartTarget(std::string_view baseFolder, std::string_view target) {
    // A target from the root only loses its first slash; dots and doubled slashes in it stay as
    // they are.
    if (begins(target, "/")) return std::string(target.substr(1));
    std::vector<std::string_view> path = pieces(baseFolder);
    for (const std::string_view piece : pieces(target)) {
        if (piece == "..") {
            // A ".." with nothing left to remove is ignored, so the result cannot climb above the
            // package root.
            if (!path.empty()) path.pop_back();
        } else if (piece != ".") {
            path.push_back(piece);
        }
    }
    std::string out;
    for (const std::string_view piece : path) (out += out.empty() ? "" : "/") += piece;
    return out;
}

std::map<PreservedPartKind, std::int64_t> preservationCounts(const PreservationStore& store,
                                                             const std::vector<const SheetPreservation*>& sheets,
                                                             bool themeIsModelled) {
    std::map<PreservedPartKind, std::int64_t> counts;
    // Paths the sheet records already account for; the pass over the store skips them.
    std::set<std::string, std::less<>> covered;
    for (const SheetPreservation* record : sheets) {
        if (record->drawingPath) covered.insert(*record->drawingPath);
        covered.insert(record->drawingParts.begin(), record->drawingParts.end());
        // Legacy comment drawings lie under xl/drawings/ and would count as drawings, so a sheet
        // with comments or threads covers them. Targets are relative to the sheet's folder: for
        // xl/worksheets/sheet1.xml, "../comments1.xml" covers xl/comments1.xml.
        if ((!record->comments.empty() || !record->threads.empty()) && record->partPath) {
            const std::string_view part = *record->partPath;
            const std::size_t slash = part.rfind('/');
            const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
            // Types are matched by their ending because the URI before it differs between the
            // OOXML variants.
            for (const Relationship& relationship : record->relationships)
                if (ends(relationship.type, "/vmlDrawing") || ends(relationship.type, "/comments") ||
                    ends(relationship.type, "/threadedComment"))
                    covered.insert(resolvePartTarget(folder, relationship.target));
        }
        for (const std::string& description : record->drawingUnmodelled) {
            // SmartArt is counted by its data part under xl/diagrams/ in the pass over the store;
            // counting it here too would double it.
            if (description == "SmartArt") continue;
            ++counts[description == "a group of shapes" ? PreservedPartKind::shapeGroup()
                                                        : PreservedPartKind::drawingObject()];
        }
        if (record->foreignSheet) ++counts[PreservedPartKind::chartSheet()];
    }
    for (const auto& [path, part] : store.parts) {
        // Relationships parts must go before classification, which would take
        // xl/charts/_rels/chart1.xml.rels for a chart by its file name.
        if (path.find("/_rels/") != std::string::npos || begins(path, "_rels/") || covered.count(path)) continue;
        if (const auto kind = classifyPreservedPart(path, themeIsModelled)) ++counts[*kind];
    }
    return counts;
}

std::string holdingsText(const std::map<PreservedPartKind, std::int64_t>& counts) {
    std::string entries;
    for (const auto& [kind, count] : counts) {
        // The separator depends on entries being empty, not on the position, so a skipped kind
        // leaves no stray comma. A map with only the VBA project gives an empty text.
        if (kind == PreservedPartKind::vbaProject() || count < 1) continue;
        (entries += entries.empty() ? "" : ", ") += kind.rawValue + " " + std::to_string(count);
    }
    return entries.empty() ? entries : "; what they hold: " + entries;
}

std::string contentsLine(const PreservationStore& store) {
    struct Category {
        const char* name;
        std::string_view prefix;
        bool skipsRelationships;
        bool skipsVML;
    };
    // No prefix here begins another, so a part falls into at most one category and the subtraction
    // below never takes it off twice.
    static constexpr Category categories[] = {
        {"charts", "xl/charts/", true, false},  {"drawings", "xl/drawings/", true, true},
        {"pivot tables", "xl/pivotTables/", true, false}, {"tables", "xl/tables/", false, false},
        {"comments", "xl/comments", false, false}, {"images", "xl/media/", false, false},
    };
    const bool vba = store.hasVBAProject();
    std::string line = std::string("VBA project: ") + (vba ? "yes" : "no");
    std::int64_t counted = 0;
    for (const Category& category : categories) {
        std::int64_t count = 0;
        for (const auto& [path, part] : store.parts) {
            if (!begins(path, category.prefix)) continue;
            if (category.skipsRelationships && path.find("/_rels/") != std::string::npos) continue;
            if (category.skipsVML && ends(path, ".vml")) continue;
            ++count;
        }
        if (count > 0) line += " / " + std::string(category.name) + ": " + std::to_string(count);
        counted += count;
    }
    // Relationships and VML parts skipped above end up here. With 7 kept parts, 2 charts, 1 image
    // and a VBA project, 7 - 3 - 1 leaves 3.
    const std::int64_t others = store.keptPartCount() - counted - (vba ? 1 : 0);
    if (others > 0) line += " / other parts: " + std::to_string(others);
    return line;
}

}  // namespace razad

std::size_t std::hash<razad::PreservationSummary>::operator()(const razad::PreservationSummary& s) const noexcept {
    return razad::hashing::all(s.sourceFormat, s.opaquePartCount, s.hasVBAProject, s.parts);
}
