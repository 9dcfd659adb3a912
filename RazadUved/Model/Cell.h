#pragma once

#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/SharedHolder.h"

#include <optional>

namespace razad {

// An immutable style shared by many cells; never changed once built.
struct SharedStyle {
    explicit SharedStyle(CellStyle style) : style(std::move(style)) {}
    const CellStyle style;
};

// The annotations of a cell, immutable and shared; at least one is present.
struct CellExtras {
    std::optional<Hyperlink> hyperlink;
    std::optional<CellNote> note;
    std::optional<CellControl> control;
    std::optional<PhoneticText> phonetic;
    std::optional<CommentThread> thread;

    bool isEmpty() const { return !hyperlink && !note && !control && !phonetic && !thread; }
    bool operator==(const CellExtras&) const = default;
};

// The holders a cell keeps its style and its annotations in.
using StyleRef = SharedHolder<SharedStyle>;
using ExtrasRef = SharedHolder<CellExtras>;

// The content of one grid position: a value kept inline, a style and
// annotations held through shared immutable holders. Plain value: copies
// share holders, a write builds a new holder for this cell only. A holder is
// never kept for the default style or for no annotations. Storing a date,
// time or duration into a cell not formatted as one gives it a default format.
class Cell {
public:
    Cell() = default;
    explicit Cell(OptionalCellValue value);
    Cell(OptionalCellValue value, const CellStyle& style, std::optional<Hyperlink> hyperlink = std::nullopt,
         std::optional<CellNote> note = std::nullopt, std::optional<CellControl> control = std::nullopt,
         std::optional<PhoneticText> phonetic = std::nullopt, std::optional<CommentThread> thread = std::nullopt);

    const OptionalCellValue& value() const { return value_; }
    void setValue(OptionalCellValue value);

    const CellStyle& style() const { return styleRef_ ? styleRef_->style : CellStyle::standard(); }
    void setStyle(const CellStyle& style);
    // The holder itself; a caller that sets it keeps "never the default" itself.
    const StyleRef& styleRef() const { return styleRef_; }
    void setStyleRef(StyleRef ref) { styleRef_ = std::move(ref); }

    const Font& font() const { return style().font; }
    const Fill& fill() const { return style().fill; }
    const Border& border() const { return style().border; }
    const Alignment& alignment() const { return style().alignment; }
    const Protection& protection() const { return style().protection; }
    const std::string& numberFormat() const { return style().numberFormat; }
    void setFont(Font font);
    void setFill(Fill fill);
    void setBorder(Border border);
    void setAlignment(Alignment alignment);
    void setProtection(Protection protection);
    void setNumberFormat(std::string code);

    const ExtrasRef& extras() const { return extras_; }
    std::optional<Hyperlink> hyperlink() const { return extras_ ? extras_->hyperlink : std::nullopt; }
    std::optional<CellNote> note() const { return extras_ ? extras_->note : std::nullopt; }
    std::optional<CellControl> control() const { return extras_ ? extras_->control : std::nullopt; }
    std::optional<PhoneticText> phonetic() const { return extras_ ? extras_->phonetic : std::nullopt; }
    std::optional<CommentThread> thread() const { return extras_ ? extras_->thread : std::nullopt; }
    // A hyperlink on a cell without value also sets the link's target as text.
    void setHyperlink(std::optional<Hyperlink> hyperlink);
    void setNote(std::optional<CellNote> note);
    void setControl(std::optional<CellControl> control);
    void setPhonetic(std::optional<PhoneticText> phonetic);
    void setThread(std::optional<CommentThread> thread);

    bool isEmpty() const { return !value_; }
    bool isBlank() const { return !value_ && !extras_ && !hasStyle(); }
    bool hasStyle() const { return styleRef_ && !(styleRef_->style == CellStyle::standard()); }
    bool isDateLike() const;

    bool operator==(const Cell& other) const;
    std::size_t hash() const noexcept;

    // The shared holder of the default style with only the number format set
    // (one per code of the default temporal rule); built once, thread-safe,
    // permanent: the dates of a large read share it without counting.
    static const StyleRef& defaultFormatHolder(std::string_view code);

private:
    // Only a date, time or duration can need it; every other value skips the call.
    void applyDefaultTemporalFormat() {
        if (value_ && value_->isTemporal()) applyTemporalFormat();
    }
    void applyTemporalFormat();
    template <typename F>
    void editStyle(F&& edit);
    template <typename F>
    void editExtras(F&& edit);

    OptionalCellValue value_;
    StyleRef styleRef_;
    ExtrasRef extras_;
};

// A value and two one-word holders: a larger cell shows here rather than as a
// slower, fatter grid.
static_assert(sizeof(Cell) == 32);

}  // namespace razad

template <>
struct std::hash<razad::Cell> {
    std::size_t operator()(const razad::Cell& c) const noexcept { return c.hash(); }
};
