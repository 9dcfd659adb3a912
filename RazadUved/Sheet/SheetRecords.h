#pragma once

#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/Color.h"
#include "RazadUved/Model/Hashing.h"
#include "RazadUved/Model/RawEnum.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// How a worksheet's rows and columns are sized and grouped, how the sheet is
// shown and how it is printed. Plain values whose defaults are what a new
// sheet holds; fields a file may leave out are optional, not defaulted.
// Doubles compare as numbers (a NaN equals nothing, -0 equals 0).
namespace razad {

struct RowDimension {
    std::optional<double> height;  // points; absent: the sheet's default height
    bool hidden = false;
    std::int64_t outlineLevel = 0;
    bool collapsed = false;
    bool thickTop = false;
    bool thickBottom = false;
    std::optional<CellStyle> style;  // for the row's cells that have none

    RowDimension() = default;
    // The thick borders start false; set them through their fields.
    explicit RowDimension(std::optional<double> height, bool hidden = false, std::int64_t outlineLevel = 0,
                          bool collapsed = false, std::optional<CellStyle> style = std::nullopt)
        : height(height), hidden(hidden), outlineLevel(outlineLevel), collapsed(collapsed), style(std::move(style)) {}

    // Equal to the default record; a present style counts even when it is the default style.
    bool isDefault() const { return *this == RowDimension(); }
    bool operator==(const RowDimension&) const = default;
};

struct ColumnDimension {
    std::optional<double> width;  // character widths; absent: the sheet's default width
    bool hidden = false;
    std::int64_t outlineLevel = 0;
    bool collapsed = false;
    bool bestFit = false;
    std::optional<CellStyle> style;

    bool isDefault() const { return *this == ColumnDimension(); }
    bool operator==(const ColumnDimension&) const = default;
};

struct SheetProperties {
    std::optional<Color> tabColor;
    bool summaryBelow = true;
    bool summaryRight = true;
    std::optional<bool> fitsToPage;
    std::optional<std::string> codeName;
    std::optional<bool> filterMode;
    bool operator==(const SheetProperties&) const = default;
};

struct SheetView {
    enum class Kind { normal, pageLayout, pageBreakPreview };
    // The four parts of a split window, as the file names them.
    enum class Pane { bottomRight, topRight, bottomLeft, topLeft };

    // A window split into panes that scroll apart (not frozen panes, which
    // the sheet keeps as its freeze-pane cell).
    struct Split {
        double horizontal = 0;  // twentieths of a point right of the row headers; 0: no vertical split line
        double vertical = 0;    // twentieths of a point below the column headers; 0: no horizontal split line
        std::optional<CellRef> topLeftCell;  // the first cell shown in the bottom-right pane
        Pane activePane = Pane::topLeft;
        bool operator==(const Split&) const = default;
    };
    struct PaneSelection {
        Pane pane = Pane::topLeft;
        std::string activeCell;
        std::string selectedRanges;
        bool operator==(const PaneSelection&) const = default;
    };

    bool showsGridLines = true;
    std::int64_t zoomScale = 100;
    bool tabSelected = false;
    std::string activeCell = "A1";
    std::string selectedRanges = "A1";  // space-separated range texts
    bool showsRowColumnHeaders = true;
    bool showsZeros = true;
    bool rightToLeft = false;
    std::optional<CellRef> topLeftCell;
    Kind kind = Kind::normal;
    // With a split, activeCell and selectedRanges belong to the active pane
    // and the other panes' selections are kept here in file order.
    std::optional<Split> split;
    std::vector<PaneSelection> paneSelections;
    bool operator==(const SheetView&) const = default;
};

struct SheetFormatProperties {
    std::int64_t baseColumnWidth = 8;
    std::optional<double> defaultColumnWidth;
    double defaultRowHeight = 15.0;
    bool customHeight = false;
    bool zeroHeight = false;
    bool operator==(const SheetFormatProperties&) const = default;
};

// Inches.
struct PageMargins {
    double left = 0.75;
    double right = 0.75;
    double top = 1.0;
    double bottom = 1.0;
    double header = 0.5;
    double footer = 0.5;
    bool operator==(const PageMargins&) const = default;
};

// Nothing set by default; an absent orientation differs from Orientation::standard.
struct PageSetup {
    enum class Orientation { standard, portrait, landscape };  // "default", "portrait", "landscape"

    std::optional<Orientation> orientation;
    std::optional<std::int64_t> paperSize;
    std::optional<std::int64_t> fitToWidth;
    std::optional<std::int64_t> fitToHeight;
    std::optional<std::int64_t> scale;
    std::optional<std::int64_t> firstPageNumber;
    std::optional<bool> usesFirstPageNumber;
    bool operator==(const PageSetup&) const = default;
};

// Paper-size code to the sheet's (short edge, long edge) in centimetres, for
// the codes the library knows; built once, never changed.
const std::map<std::int64_t, std::pair<double, double>>& knownPaperSizes();

// The texts are kept as read; their formatting codes are not interpreted.
struct HeaderFooter {
    std::optional<std::string> oddHeader;
    std::optional<std::string> oddFooter;
    std::optional<std::string> evenHeader;
    std::optional<std::string> evenFooter;
    std::optional<std::string> firstHeader;
    std::optional<std::string> firstFooter;
    bool differentOddEven = false;
    bool differentFirst = false;
    bool scaleWithDoc = true;
    bool alignWithMargins = true;

    bool isDefault() const { return *this == HeaderFooter(); }
    bool operator==(const HeaderFooter&) const = default;
};

struct PrintOptions {
    bool horizontalCentered = false;
    bool verticalCentered = false;
    bool headings = false;
    bool gridLines = false;
    bool operator==(const PrintOptions&) const = default;
};

enum class SheetState { visible, hidden, veryHidden };

template <>
struct EnumNames<SheetView::Kind> {
    static constexpr std::array<std::string_view, 3> values{"normal", "pageLayout", "pageBreakPreview"};
};
template <>
struct EnumNames<SheetView::Pane> {
    static constexpr std::array<std::string_view, 4> values{"bottomRight", "topRight", "bottomLeft", "topLeft"};
};
template <>
struct EnumNames<PageSetup::Orientation> {
    static constexpr std::array<std::string_view, 3> values{"default", "portrait", "landscape"};
};
template <>
struct EnumNames<SheetState> {
    static constexpr std::array<std::string_view, 3> values{"visible", "hidden", "veryHidden"};
};

}  // namespace razad

RAZAD_DECLARE_HASH(RowDimension)
RAZAD_DECLARE_HASH(ColumnDimension)
RAZAD_DECLARE_HASH(SheetProperties)
RAZAD_DECLARE_HASH(SheetView)
RAZAD_DECLARE_HASH(SheetFormatProperties)
RAZAD_DECLARE_HASH(PageMargins)
RAZAD_DECLARE_HASH(PageSetup)
RAZAD_DECLARE_HASH(HeaderFooter)
RAZAD_DECLARE_HASH(PrintOptions)
