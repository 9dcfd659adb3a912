#pragma once

#include "RazadUved/Features/Chart.h"
#include "RazadUved/Features/DrawingModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Chart parts written from the model: one plain chart group (clustered
// column or bar, standard line, pie) with its axes, title and legend; series
// point at sheet-qualified references without cached values. Pure functions.
namespace sheetxlsx {

inline constexpr std::string_view chartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view chartContentType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// The whole chart part, XML declaration and line feed first.
std::string chartPartXML(const razad::Chart& chart, std::string_view sheetName);
// The chart-type group; empty for a kind the writer does not draw.
std::string chartGroupXML(const razad::Chart& chart, std::string_view sheetName);
std::string chartSeriesXML(const razad::Chart::Series& series, std::int64_t index, const razad::Chart::Kind& kind,
                           std::string_view sheetName);
// A reference as a series formula: unchanged when it names a sheet; a range
// made absolute; the sheet named as a reference writes it (quoted when it
// could be misread, such as "2024" or "Q1").
std::string qualifiedChartReference(std::string_view reference, std::string_view sheetName);
// The graphic frame placing a chart: its exact anchor, else the cells of its
// 1-based range up to the far edge of the last one.
std::string chartGraphicFrameXML(std::int64_t minRow, std::int64_t minColumn, std::int64_t maxRow,
                                 std::int64_t maxColumn, std::int64_t id, std::string_view relationshipID,
                                 const std::optional<razad::DrawingAnchor>& anchor);

// The loss a package write reports instead of writing a chart, or none.
std::optional<std::string> chartRejection(const razad::Chart& chart);

}  // namespace sheetxlsx
