#pragma once

#include "SheetXLSX/Worksheet/WorksheetWriter.h"
#include "SheetXLSX/Writing/WarningSink.h"

#include "RazadUved/IO/PreservationStore.h"
#include "RazadUved/Model/Theme.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace razad {
class Sheet;
}

namespace sheetxlsx::WorkbookWriter {

struct DrawingPlans {
    std::map<std::size_t, ImagePlan> bySheet;  // a sheet without an entry keeps its drawing reference
    std::set<std::string> imageExtensions;     // of the pictures placed as new media parts
    std::vector<std::string> chartPaths;       // the chart parts written
};

// Per sheet, in order: a sheet read with a drawing whose pictures, charts and
// shapes still begin with those it was read with keeps that drawing and has
// only the objects added since spliced into it; any other change rebuilds
// the drawing under its old path from the model; a sheet with objects and
// no drawing gets a new one. New pictures and charts go into `keptParts` as
// media and chart parts, numbered after the highest number among the taken
// paths. What cannot be written is a warning. Never fails.
DrawingPlans planDrawings(const std::vector<const razad::Sheet*>& sheets, bool keptSource,
                          std::map<std::string, razad::OpaquePart>& keptParts, std::set<std::string>& takenPaths,
                          const razad::Theme* theme, const std::vector<std::string>& indexedColors,
                          WarningSink& warnings);

// One more than the highest number N of a path `prefix` + N + ... among the
// paths (digits right after the prefix; a run past 64 bits is ignored); 1
// when there is none.
std::int64_t nextPartNumber(const std::set<std::string>& paths, std::string_view prefix);

}  // namespace sheetxlsx::WorkbookWriter
