#pragma once

#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Features/DrawingModel.h"
#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Sheet/Sheet.h"
#include "SheetXLSX/Reading/PartFeed.h"
#include "SheetXLSX/Reading/SharedParts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sheetxlsx {

// The readers of the parts that hang off workbooks and sheets beyond cells,
// styles and tables: persons, pivot caches and tables, notes and their legacy
// shapes, threaded comments, drawings, cell metadata, and the worksheet's
// extension lists (extended conditional formats, sparklines). Each is
// optional. A package read calls the readers present at the points of its
// order; without one, the parts it would read are not read and stay in the
// package as kept parts (with their relationships), so a save writes them back
// as they came. A reader reports a part it cannot parse by throwing; what it
// reads past with a loss comes back as warnings on the sheet it is given.
struct PackageExtensions {
    // The persons of threaded comments: person id to display name.
    std::function<std::map<std::string, std::string>(razad::ByteView part, const std::string& path)> readPersons;

    // A pivot cache definition; its records part is read by the package reader.
    std::function<razad::PivotCache(const PartFeed& part, const std::string& path)> readPivotCache;

    struct PivotTableRead {
        std::optional<razad::PivotTable> table;  // none: the part holds no definition
        std::optional<std::int64_t> cacheId;
    };
    std::function<PivotTableRead(razad::ByteView part, const std::string& path)> readPivotTable;

    // Parts whose records count toward the cell limit (notes, threads,
    // drawings) come as feeds, so that what the limit leaves is never held.
    // A comments part, with the legacy drawing that sizes its notes when
    // there is one. `admit` is asked as each note is read whether one more
    // may be kept (the cell limit); those it refuses are counted, not kept.
    struct NotesRead {
        std::map<razad::CellRef, razad::CellNote> notes;
        std::vector<razad::ConversionWarning> warnings;
        std::int64_t refused = 0;
    };
    std::function<NotesRead(const PartFeed& comments, const std::optional<razad::Bytes>& legacyDrawing,
                            const std::string& path, const std::string& sheetName, const std::function<bool()>& admit)>
        readNotes;

    // A threaded-comments part; `admit` as for notes, once per thread.
    struct ThreadsRead {
        std::map<razad::CellRef, razad::CommentThread> threads;
        std::vector<razad::ConversionWarning> warnings;
        std::int64_t refused = 0;
    };
    std::function<ThreadsRead(const PartFeed& part, const std::string& path,
                              const std::map<std::string, std::string>& persons, const std::string& sheetName,
                              const std::function<bool()>& admit)>
        readThreads;

    // A drawing part. Its pictures come from `parts`, shared with every other
    // drawing of the read; `admit` is asked as each of its objects is read
    // whether one more may be kept (the cell limit), and those it refuses
    // are counted, not kept.
    struct DrawingRead {
        std::vector<razad::SheetImage> images;
        std::vector<razad::Chart> charts;
        std::vector<razad::Shape> shapes;
        std::vector<std::string> unmodelled;
        std::vector<std::string> referencedParts;
        std::optional<razad::DrawingInfo> info;
        std::vector<razad::ConversionWarning> warnings;  // on the sheet read
        std::int64_t refused = 0;
    };
    std::function<DrawingRead(const PartFeed& part, const std::string& path,
                              const std::vector<razad::Relationship>& relationships, const razad::Sheet& sheet,
                              const razad::ZipArchive& archive, const SharedParts& parts,
                              const std::function<bool()>& admit)>
        readDrawing;

    // The cell-metadata part: the 1-based block numbers that mark dynamic
    // arrays, those of them that are pure, and every block whose array kind
    // the part establishes.
    struct CellMetadataSets {
        std::set<std::int64_t> dynamic;
        std::set<std::int64_t> pureDynamic;
        std::set<std::int64_t> recognized;
    };
    std::function<CellMetadataSets(razad::ByteView part, const std::string& path)> readCellMetadata;

    // Merges a worksheet's kept extension list into the sheet (extended
    // conditional formats and sparklines); returns the number of extensions
    // that matched no rule or could not be modelled.
    std::function<std::int64_t(razad::Sheet& sheet)> readWorksheetExtensions;

    // The readers this build of the library holds.
    static const PackageExtensions& standard();
};

}  // namespace sheetxlsx
