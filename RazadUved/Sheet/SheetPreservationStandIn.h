#pragma once

// STAND-IN for the I/O framework's per-sheet preservation record, until that
// framework lands with the package reader: the fields the sheet holds and
// compares, memberwise, and nothing else. Replace this file (and its include
// in Sheet.h) with the framework's record.

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Features/Chart.h"
#include "RazadUved/Features/Shape.h"
#include "RazadUved/Features/SheetImage.h"
#include "RazadUved/Features/Sparklines.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellAddress.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace razad {

// One relationship of a package part, as written in its relationships part.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    std::optional<std::string> targetMode;
    bool operator==(const Relationship&) const = default;
};

// The whole part of a sheet that has no grid the model reads (a chart sheet,
// or a worksheet left unread), kept byte for byte.
struct ForeignSheet {
    std::string root;
    std::string relationshipType;
    std::string contentType;
    Bytes body;
    bool operator==(const ForeignSheet&) const = default;
};

// What a reader kept of a sheet for writing it back; empty for a sheet made in memory.
struct SheetPreservation {
    std::optional<std::string> partPath;
    std::optional<std::string> relationshipId;
    std::optional<std::int64_t> sheetId;
    std::vector<XMLFragment> fragments;
    std::vector<Relationship> relationships;
    std::map<std::string, std::string> rootAttributes;
    std::optional<std::string> pageSetupRelationshipId;
    std::map<CellRef, CellNote> comments;
    std::map<CellRef, CommentThread> threads;
    std::vector<SheetImage> images;
    std::vector<Chart> charts;
    std::vector<Shape> shapes;
    std::vector<SparklineGroup> sparklines;
    std::int64_t unmatchedConditionalExtensions = 0;
    std::optional<std::string> drawingPath;
    std::vector<std::string> drawingParts;
    std::vector<std::string> drawingUnmodelled;
    std::optional<ForeignSheet> foreignSheet;
    bool isUnread = false;

    bool operator==(const SheetPreservation&) const = default;
};

}  // namespace razad
