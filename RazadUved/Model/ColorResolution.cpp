/*
 * Rewrites the theme and indexed colours of styles and text runs on by-value copies, which are
 * handed back. Font colours go through text, which keeps the default theme 1 with tint 0; fills
 * and borders go through plain, which replaces that one too.
 */
#include "RazadUved/Model/ColorResolution.h"

namespace razad {

Fill ColorResolver::fill(Fill fill) const {
    if (auto p = fill.patternFill()) {
        p->foregroundColor = plain(p->foregroundColor);
        p->backgroundColor = plain(p->backgroundColor);
    } else if (auto g = fill.gradientFill()) {
        // plain gives nothing only when handed nothing, so a stop that has a colour always yields
        // one to dereference.
        for (auto& stop : g->stops) stop.color = *plain(stop.color);
    }
    return fill;
}

Border ColorResolver::border(Border border) const {
    for (Side* side : {&border.left, &border.right, &border.top, &border.bottom, &border.diagonal})
        side->color = plain(side->color);
    return border;
}

CellStyle ColorResolver::style(CellStyle style) const {
    style.font.color = text(style.font.color);
    style.fill = fill(std::move(style.fill));
    style.border = border(std::move(style.border));
    return style;
}

DifferentialStyle ColorResolver::differential(DifferentialStyle style) const {
    if (style.font) style.font->color = text(style.font->color);
    if (style.fill) style.fill = fill(std::move(*style.fill));
    if (style.border) style.border = border(std::move(*style.border));
    return style;
}

std::vector<TextRun> ColorResolver::runs(std::vector<TextRun> runs) const {
    for (auto& run : runs)
        if (run.font) run.font->color = text(run.font->color);
    return runs;
}

// Mirrors what text would try to replace, so resolvingColors can skip cells whose runs would stay
// the same. True does not promise a change, as a colour that fails to resolve is kept.
bool ColorResolver::runsNeedResolving(const std::vector<TextRun>& runs) {
    for (const auto& run : runs) {
        if (!run.font || !run.font->color) continue;
        const Color& c = *run.font->color;
        if (c.form() == Color::Form::indexed || (c.form() == Color::Form::theme && !isDefaultTextColor(c))) return true;
    }
    return false;
}

}  // namespace razad
