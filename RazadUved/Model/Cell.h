#pragma once

#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/SharedHolder.h"

#include <cstdint>
#include <cstring>
#include <new>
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

// What a cell keeps beside its value, in one word: its style's holder, or,
// for a cell with annotations, a holder of both holders with the word's
// lowest bit set. Few cells have annotations, and a second word in every
// cell was a quarter of each stored cell. Plain value; copies share the
// holders.
class CellRest {
public:
    CellRest() noexcept : style_() {}
    CellRest(StyleRef style, ExtrasRef extras);
    CellRest(const CellRest& other) noexcept {
        if (other.paired()) {
            pair_ = other.pair_;
            PairRef::retainWord(pair_ & ~std::uintptr_t(1));
        } else {
            new (&style_) StyleRef(other.style_);
        }
    }
    CellRest(CellRest&& other) noexcept {
        if (other.paired()) {
            pair_ = other.pair_;
            new (&other.style_) StyleRef();
        } else {
            new (&style_) StyleRef(std::move(other.style_));
        }
    }
    CellRest& operator=(const CellRest& other) noexcept {
        if (this != &other) replace(CellRest(other));
        return *this;
    }
    CellRest& operator=(CellRest&& other) noexcept {
        if (this != &other) replace(std::move(other));
        return *this;
    }
    ~CellRest() { destroy(); }

    const StyleRef& style() const noexcept { return paired() ? pair().style : style_; }
    const ExtrasRef& extras() const noexcept { return paired() ? pair().extras : noExtras(); }
    void setStyle(StyleRef style) {
        if (paired()) replace(CellRest(std::move(style), extras()));
        else style_ = std::move(style);
    }

private:
    struct Pair {
        StyleRef style;
        ExtrasRef extras;  // never null
    };
    using PairRef = SharedHolder<Pair>;

    static const ExtrasRef& noExtras() noexcept;
    // Read from the word's bytes: which member is live is told by the bit.
    bool paired() const noexcept {
        std::uintptr_t word;
        std::memcpy(&word, static_cast<const void*>(this), sizeof word);
        return word & 1;
    }
    const Pair& pair() const noexcept { return PairRef::valueAt(pair_ & ~std::uintptr_t(1)); }
    void destroy() noexcept {
        if (paired()) PairRef::fromWord(pair_ & ~std::uintptr_t(1));  // dropped here
        else style_.~StyleRef();
    }
    void replace(CellRest&& other) noexcept {
        destroy();
        new (this) CellRest(std::move(other));
    }

    union {
        StyleRef style_;
        std::uintptr_t pair_;
    };
};
static_assert(sizeof(CellRest) == sizeof(void*));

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

    const CellStyle& style() const {
        const StyleRef& held = rest_.style();
        return held ? held->style : CellStyle::standard();
    }
    void setStyle(const CellStyle& style);
    // The holder itself; a caller that sets it keeps "never the default" itself.
    const StyleRef& styleRef() const { return rest_.style(); }
    void setStyleRef(StyleRef ref) { rest_.setStyle(std::move(ref)); }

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

    const ExtrasRef& extras() const { return rest_.extras(); }
    std::optional<Hyperlink> hyperlink() const { return extras() ? extras()->hyperlink : std::nullopt; }
    std::optional<CellNote> note() const { return extras() ? extras()->note : std::nullopt; }
    std::optional<CellControl> control() const { return extras() ? extras()->control : std::nullopt; }
    std::optional<PhoneticText> phonetic() const { return extras() ? extras()->phonetic : std::nullopt; }
    std::optional<CommentThread> thread() const { return extras() ? extras()->thread : std::nullopt; }
    // A hyperlink on a cell without value also sets the link's target as text.
    void setHyperlink(std::optional<Hyperlink> hyperlink);
    void setNote(std::optional<CellNote> note);
    void setControl(std::optional<CellControl> control);
    void setPhonetic(std::optional<PhoneticText> phonetic);
    void setThread(std::optional<CommentThread> thread);

    bool isEmpty() const { return !value_; }
    bool isBlank() const { return !value_ && !extras() && !hasStyle(); }
    bool hasStyle() const { return styleRef() && !(styleRef()->style == CellStyle::standard()); }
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
    CellRest rest_;
};

// A value and one word: a larger cell shows here rather than as a slower,
// fatter grid.
static_assert(sizeof(Cell) == 24);

}  // namespace razad

template <>
struct std::hash<razad::Cell> {
    std::size_t operator()(const razad::Cell& c) const noexcept { return c.hash(); }
};
