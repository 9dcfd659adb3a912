/*
 * Builds a chart from the SAX events of a chart part. Flags record which elements are open,
 * startElement and endElement switch them, and characters appends to the title or to a buffer that
 * f and v elements share. A series is added to the list at its end tag, and result() gives a chart
 * only once a chart group has been closed.
 */
#include "SheetXLSX/Drawings/ChartReader.h"

#include <array>

namespace sheetxlsx {
namespace {

bool isChartGroup(std::string_view name) {
    static constexpr std::array<std::string_view, 16> groups{
        "areaChart",    "area3DChart", "lineChart", "line3DChart",   "stockChart", "radarChart",
        "scatterChart", "pieChart",    "pie3DChart", "doughnutChart", "barChart",   "bar3DChart",
        "ofPieChart",   "surfaceChart", "surface3DChart", "bubbleChart"};
    for (auto group : groups) {
        if (group == name) return true;
    }
    return false;
}

bool isSlot(std::string_view name) {
    return name == "tx" || name == "cat" || name == "val" || name == "xVal" || name == "yVal";
}

}  // namespace

void ChartPartParser::startElement(std::string_view name, const razad::XMLAttributes& attributes) {
    if (name == "plotArea") {
        inPlotArea_ = true;
    } else if (name == "title" && !inPlotArea_ && !inSeries_) {
        // Titles inside the plot area, such as those of axes, are left out; the chart's own title
        // stands outside it.
        inTitle_ = true;
    } else if (name == "t" && inTitle_) {
        inText_ = true;
    } else if (name == "legend" && !inPlotArea_) {
        legend_ = true;
    } else if (inPlotArea_ && !kind_ && isChartGroup(name)) {
        // The first group to close sets the kind. A later one, as in a combined bar and line
        // chart, still adds its series, since ser asks only for the plot area.
        groupElement_ = std::string(name);
    } else if (name == "barDir" && groupElement_) {
        barDir_ = std::string(attributes.get("val").value_or("col"));
    } else if (name == "ser" && inPlotArea_) {
        inSeries_ = true;
        // These fields outlive a series, so without the resets one with no name or categories
        // would take those of the series before it.
        seriesName_.reset();
        seriesNameRef_.reset();
        categories_.reset();
        values_.reset();
    } else if (inSeries_ && isSlot(name)) {
        slot_ = std::string(name);
    } else if ((name == "strRef" || name == "numRef") && slot_) {
        refKind_ = std::string(name);
    } else if (name == "f" && slot_) {
        inF_ = true;
        buffer_.clear();
    } else if (name == "v" && slot_ == "tx") {
        inV_ = true;
        buffer_.clear();
    }
}

void ChartPartParser::characters(std::string_view text) {
    if (inText_) titleText_ += text;
    else if (inF_ || inV_) buffer_ += text;
}

void ChartPartParser::endElement(std::string_view name) {
    if (name == "plotArea") {
        inPlotArea_ = false;
    } else if (name == "t" && inTitle_) {
        inText_ = false;
    } else if (groupElement_ && name == *groupElement_) {
        // The kind is settled at the end tag because barDir is a child of the group and is not yet
        // known at its start.
        if (name == "barChart") kind_ = barDir_ == "bar" ? razad::Chart::Kind::bar() : razad::Chart::Kind::column();
        else if (name == "lineChart") kind_ = razad::Chart::Kind::line();
        else if (name == "pieChart") kind_ = razad::Chart::Kind::pie();
        else kind_ = razad::Chart::Kind(std::string(name));
        groupElement_.reset();
    } else if (name == "ser" && inSeries_) {
        series_.push_back({values_.value_or(""), categories_, seriesName_, seriesNameRef_});
        inSeries_ = false;
    } else if (name == "f" && inF_) {
        inF_ = false;
        // The slot is still set here because f closes before the element that holds it. The xVal
        // and yVal of a series fill the same fields as cat and val.
        if (slot_ == "tx") seriesNameRef_ = buffer_;
        else if (slot_ == "cat" || slot_ == "xVal") categories_ = buffer_;
        else if (slot_ == "val" || slot_ == "yVal") values_ = buffer_;
    } else if (name == "v" && inV_) {
        inV_ = false;
        if (slot_ == "tx") seriesName_ = buffer_;
    } else if (slot_ && name == *slot_) {
        slot_.reset();
        refKind_.reset();
    } else if (name == "title" && inTitle_) {
        inTitle_ = false;
    }
}

std::optional<razad::Chart> ChartPartParser::result() const {
    if (!kind_) return std::nullopt;
    razad::Chart chart(*kind_, titleText_.empty() ? std::nullopt : std::optional<std::string>(titleText_));
    chart.series = series_;
    chart.legend = legend_;
    return chart;
}

}  // namespace sheetxlsx
