#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Features/Chart.h"
#include "RazadUved/Features/Shape.h"
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/Features/Sparklines.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razad {

// The whole part of a sheet that has no grid the model reads (a chart, dialog
// or macro sheet, or a worksheet left unread), kept byte for byte so that an
// xlsx write puts it back exactly as it arrived.
struct ForeignSheet {
    // The content type a kept sheet part takes when the package names none.
    static constexpr std::string_view worksheetContentType =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

    std::string root;  // local name of the part's root: "chartsheet", "worksheet", "sheet" when unknown
    std::string relationshipType;
    std::string contentType{worksheetContentType};
    Bytes body;

    // The sheet's kind with its article, for warnings: "an unread worksheet",
    // "a chart sheet", "a dialog sheet", "a macro sheet", else "a <root> sheet".
    std::string kindPhrase() const;

    bool operator==(const ForeignSheet&) const = default;
};

// What a package read kept of one sheet that the sheet model does not hold,
// and a snapshot of its drawing objects, notes and threads as read, which a
// writer compares with the live ones to tell whether the source drawing can
// be kept. Empty for a sheet made in memory and for a duplicated sheet; it
// holds no sheet name, so a rename leaves it as it is. Plain value.
struct SheetPreservation {
    std::optional<std::string> partPath;  // without a leading "/"
    std::optional<std::string> relationshipId;
    std::optional<std::int64_t> sheetId;
    std::vector<XMLFragment> fragments;        // document order
    std::vector<Relationship> relationships;  // document order
    std::map<std::string, std::string> rootAttributes;
    std::optional<std::string> pageSetupRelationshipId;  // the link to its printer settings
    std::map<CellRef, CellNote> comments;                // snapshot
    std::map<CellRef, CommentThread> threads;            // snapshot
    std::vector<SheetImage> images;                      // snapshot
    std::vector<Chart> charts;                           // snapshot
    std::vector<Shape> shapes;                           // snapshot
    std::vector<SparklineGroup> sparklines;              // snapshot
    std::int64_t unmatchedConditionalExtensions = 0;
    std::optional<std::string> drawingPath;
    std::vector<std::string> drawingParts;
    std::vector<std::string> drawingUnmodelled;  // "SmartArt", "a group of shapes", ...
    // Rows and columns inserted or deleted since the read, in order: a writer
    // that keeps the drawing part moves its anchors by them
    // (DrawingAnchor::shifted), as the snapshots above were moved.
    std::vector<LineShift> drawingShifts;
    std::optional<ForeignSheet> foreignSheet;
    bool isUnread = false;  // left out by the read's sheet selection

    // No kept fragment, relationship or foreign body; the drawing bookkeeping
    // and snapshots are not consulted.
    bool isEmpty() const noexcept { return fragments.empty() && relationships.empty() && !foreignSheet; }

    bool operator==(const SheetPreservation&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::ForeignSheet> {
    std::size_t operator()(const razad::ForeignSheet& f) const noexcept;
};
template <>
struct std::hash<razad::SheetPreservation> {
    std::size_t operator()(const razad::SheetPreservation& p) const noexcept;
};
