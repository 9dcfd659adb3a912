#pragma once

#include "RazadUved/Model/Cell.h"
#include "RazadUved/Model/CellAddress.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Theme.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Rewriting theme and indexed colours of a whole workbook into explicit ARGB
// colours. The pass is written against the members of the workbook model and
// the sheet feature records, so those types can forward to it:
//   workbook.theme (std::optional<Theme>), workbook.indexedColors
//   (std::vector<std::string>), workbook.namedStyles, workbook.differentialStyles,
//   workbook.sheets (indexable, assignable);
//   sheet.properties.tabColor, sheet.sparklines, sheet.shapes,
//   sheet.conditionalFormatting, sheet.tables;
//   table.cells() (map from CellRef to Cell) and table.setCell(cell, row, column),
//   table.rowDimensions (a map to records with an optional CellStyle `style`)
//   and table.columnDimensions.modifyEach(f) (f changes such a record);
//   sparkline colours color … markersColor; shape.fill, shape.outline->color (a Color),
//   shape.font->color; rule.style, rule.colorScale->colors, rule.dataBar->color.
namespace razad {

class ColorResolver {
public:
    ColorResolver(const Theme* theme, const std::vector<std::string>& indexedColors)
        : theme_(theme), indexed_(indexedColors) {}

    std::optional<std::string> argb(const Color& color) const { return resolveArgb(color, theme_, indexed_); }
    // The rgb colour when the colour resolves, else the colour unchanged.
    Color resolved(const Color& color) const {
        if (auto text = argb(color)) return Color::rgb(*text);
        return color;
    }
    // Theme and indexed colours become rgb; others stay.
    std::optional<Color> plain(const std::optional<Color>& color) const {
        if (!color || (color->form() != Color::Form::theme && color->form() != Color::Form::indexed)) return color;
        return resolved(*color);
    }
    // As plain, but the default font colour (theme 1, tint 0) stays.
    std::optional<Color> text(const std::optional<Color>& color) const {
        if (color && isDefaultTextColor(*color)) return color;
        return plain(color);
    }
    static bool isDefaultTextColor(const Color& color) {
        return color.form() == Color::Form::theme && color.index() == 1 && color.tint() == 0;
    }

    Fill fill(Fill fill) const;
    Border border(Border border) const;
    CellStyle style(CellStyle style) const;
    DifferentialStyle differential(DifferentialStyle style) const;
    std::vector<TextRun> runs(std::vector<TextRun> runs) const;
    // Whether some run's font colour is indexed or a theme colour other than the default.
    static bool runsNeedResolving(const std::vector<TextRun>& runs);

private:
    const Theme* theme_;
    const std::vector<std::string>& indexed_;
};

// A copy of the workbook with theme and indexed colours replaced (see above).
template <typename WorkbookT>
WorkbookT resolvingColors(const WorkbookT& source) {
    WorkbookT workbook = source;
    const ColorResolver r(workbook.theme ? &*workbook.theme : nullptr, workbook.indexedColors);
    for (auto& named : workbook.namedStyles) named.style = r.style(named.style);
    for (auto& dxf : workbook.differentialStyles) dxf = r.differential(dxf);
    for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
        auto sheet = workbook.sheets[s];
        sheet.properties.tabColor = r.text(sheet.properties.tabColor);
        for (auto& g : sheet.sparklines) {
            for (auto* c : {&g.color, &g.negativeColor, &g.axisColor, &g.highColor, &g.lowColor, &g.firstColor,
                            &g.lastColor, &g.markersColor})
                *c = r.text(*c);
        }
        for (auto& shape : sheet.shapes) {
            shape.fill = r.text(shape.fill);
            if (shape.outline) shape.outline->color = *r.text(shape.outline->color);
            if (shape.font) shape.font->color = r.text(shape.font->color);
        }
        for (auto& table : sheet.tables) {
            std::vector<std::pair<CellRef, Cell>> changed;
            for (const auto& [position, cell] : table.cells()) {
                Cell copy = cell;
                bool touched = false;
                if (cell.style().hasUnresolvedColors()) {
                    copy.setStyle(r.style(cell.style()));
                    touched = true;
                }
                if (cell.value() && cell.value()->runs() && ColorResolver::runsNeedResolving(*cell.value()->runs())) {
                    copy.setValue(CellValue::richText(r.runs(*cell.value()->runs())));
                    touched = true;
                }
                if (touched) changed.push_back({position, std::move(copy)});
            }
            for (auto& [position, cell] : changed) table.setCell(std::move(cell), position.row, position.column);
            for (auto& [key, dimension] : table.rowDimensions)
                if (dimension.style && dimension.style->hasUnresolvedColors()) dimension.style = r.style(*dimension.style);
            table.columnDimensions.modifyEach([&](auto& dimension) {
                if (dimension.style && dimension.style->hasUnresolvedColors()) dimension.style = r.style(*dimension.style);
            });
        }
        for (auto& formatting : sheet.conditionalFormatting) {
            for (auto& rule : formatting.rules) {
                if (rule.style) rule.style = r.differential(*rule.style);
                if (rule.colorScale)
                    for (auto& c : rule.colorScale->colors) c = *r.plain(c);
                if (rule.dataBar) rule.dataBar->color = *r.plain(rule.dataBar->color);
            }
        }
        workbook.sheets[s] = std::move(sheet);
    }
    return workbook;
}

}  // namespace razad
