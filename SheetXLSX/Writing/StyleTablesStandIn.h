#pragma once

// STAND-IN for the I/O framework's kept source styles until the framework's
// preservation store lands on main: the same record, field for field. Replace
// this file (and its includes) with RazadUved/IO/PreservationStore.h.

#include "RazadUved/Model/Border.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Fill.h"
#include "RazadUved/Model/Font.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace razad {

struct StyleTables {
    std::vector<Font> fonts;
    std::vector<Fill> fills;
    std::vector<Border> borders;
    std::map<std::int64_t, std::string> numberFormats;
    std::vector<std::string> fontXML;
    std::vector<std::string> fillXML;
    std::vector<std::string> borderXML;
    std::map<std::string, std::string> rootAttributes;
    std::vector<std::string> cellStyleXfXML;
    std::vector<CellStyle> cellStyleXfs;
    std::map<std::string, std::int64_t> namedStyleXfIndex;
    std::vector<CellStyle> cellXfs;
    std::vector<DifferentialStyle> dxfs;
    std::vector<std::string> dxfXML;
    bool operator==(const StyleTables&) const = default;
};

}  // namespace razad
