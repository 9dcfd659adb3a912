#pragma once

#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/SheetPreservation.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// A kind of kept package content, named by its text. Any text names a kind;
// the library produces the nineteen below. Kinds order by their texts in
// code-point order.
struct PreservedPartKind {
    std::string rawValue;

    static PreservedPartKind chart() { return {"chart"}; }
    static PreservedPartKind chartSheet() { return {"chartSheet"}; }  // any sheet kept whole
    static PreservedPartKind drawing() { return {"drawing"}; }
    static PreservedPartKind shapeGroup() { return {"shapeGroup"}; }
    static PreservedPartKind drawingObject() { return {"drawingObject"}; }
    static PreservedPartKind image() { return {"image"}; }
    static PreservedPartKind smartArt() { return {"smartArt"}; }
    static PreservedPartKind vbaProject() { return {"vbaProject"}; }
    static PreservedPartKind script() { return {"script"}; }
    static PreservedPartKind theme() { return {"theme"}; }
    static PreservedPartKind slicer() { return {"slicer"}; }
    static PreservedPartKind dataConnection() { return {"dataConnection"}; }
    static PreservedPartKind customXML() { return {"customXML"}; }
    static PreservedPartKind embeddedObject() { return {"embeddedObject"}; }
    static PreservedPartKind externalLink() { return {"externalLink"}; }
    static PreservedPartKind pivot() { return {"pivot"}; }
    static PreservedPartKind table() { return {"table"}; }
    static PreservedPartKind printerSettings() { return {"printerSettings"}; }
    static PreservedPartKind other() { return {"other"}; }

    const std::string& description() const noexcept { return rawValue; }
    auto operator<=>(const PreservedPartKind&) const = default;
};

// What a workbook carries that its model does not hold.
struct PreservationSummary {
    std::optional<SheetFormat> sourceFormat;
    std::int64_t opaquePartCount = 0;  // every kept part, relationships parts included
    bool hasVBAProject = false;
    std::map<PreservedPartKind, std::int64_t> parts;

    // The summary of a workbook's store and sheets; themeIsModelled when the
    // workbook has a theme of its own.
    template <typename Sheets>
    static PreservationSummary of(const PreservationStore& store, const Sheets& sheets, bool themeIsModelled);

    bool operator==(const PreservationSummary&) const = default;
};

// The kind one kept part counts as, by its path (case-sensitive), or none
// when it is not counted (relationship bookkeeping, comments, signatures, ...).
std::optional<PreservedPartKind> classifyPreservedPart(std::string_view path, bool themeIsModelled);

// The count per kind (kinds of at least 1 only): drawings, objects and kept
// sheets named by the sheets' records, then every kept part by its path
// except relationships parts and the drawing, comment and VML parts a sheet
// covers. The sheets are the workbook's records in order.
std::map<PreservedPartKind, std::int64_t> preservationCounts(const PreservationStore& store,
                                                             const std::vector<const SheetPreservation*>& sheets,
                                                             bool themeIsModelled);
template <typename Sheets>
std::map<PreservedPartKind, std::int64_t> preservationCounts(const PreservationStore& store, const Sheets& sheets,
                                                             bool themeIsModelled) {
    std::vector<const SheetPreservation*> records;
    for (const auto& sheet : sheets) records.push_back(&sheet.preserved);
    return preservationCounts(store, records, themeIsModelled);
}

// "; what they hold: chart 2, drawing 1", the counts without the VBA project
// in kind order; empty when nothing is left.
std::string holdingsText(const std::map<PreservedPartKind, std::int64_t>& counts);
template <typename Sheets>
std::string holdingsText(const PreservationStore& store, const Sheets& sheets, bool themeIsModelled) {
    return holdingsText(preservationCounts(store, sheets, themeIsModelled));
}

// "VBA project: yes / charts: 2 / images: 1 / other parts: 3", from the store's parts alone.
std::string contentsLine(const PreservationStore& store);

// A relationship target resolved against a folder ("xl/worksheets" and
// "../drawings/vmlDrawing1.vml" give "xl/drawings/vmlDrawing1.vml"; a target
// starting with "/" is taken from the package root).
std::string resolvePartTarget(std::string_view baseFolder, std::string_view target);

template <typename Sheets>
PreservationSummary PreservationSummary::of(const PreservationStore& store, const Sheets& sheets,
                                            bool themeIsModelled) {
    return PreservationSummary{store.sourceFormat, store.keptPartCount(), store.hasVBAProject(),
                               preservationCounts(store, sheets, themeIsModelled)};
}

}  // namespace razad

template <>
struct std::hash<razad::PreservedPartKind> {
    std::size_t operator()(const razad::PreservedPartKind& k) const noexcept {
        return std::hash<std::string>{}(k.rawValue);
    }
};
template <>
struct std::hash<razad::PreservationSummary> {
    std::size_t operator()(const razad::PreservationSummary& s) const noexcept;
};
