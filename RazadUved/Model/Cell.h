#pragma once

#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/HolderRegistry.h"
#include "RazadUved/Model/SharedHolder.h"

#include <cstdint>
#include <optional>
#include <utility>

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
    Cell(const Cell& other) noexcept : value_(other.value_) { setHandle(retained(other.handle())); }
    // The moved-from cell is left empty, without style or annotations.
    Cell(Cell&& other) noexcept : value_(std::move(other.value_)) { setHandle(other.takeHandle()); }
    Cell& operator=(const Cell& other) noexcept {
        if (this != &other) {
            value_ = other.value_;
            replaceHandle(retained(other.handle()));
        }
        return *this;
    }
    Cell& operator=(Cell&& other) noexcept {
        if (this != &other) {
            value_ = std::move(other.value_);
            replaceHandle(other.takeHandle());
        }
        return *this;
    }
    ~Cell() { drop(handle()); }

    explicit Cell(OptionalCellValue value);
    Cell(OptionalCellValue value, const CellStyle& style, std::optional<Hyperlink> hyperlink = std::nullopt,
         std::optional<CellNote> note = std::nullopt, std::optional<CellControl> control = std::nullopt,
         std::optional<PhoneticText> phonetic = std::nullopt, std::optional<CommentThread> thread = std::nullopt);

    const OptionalCellValue& value() const { return value_; }
    void setValue(OptionalCellValue value);

    const CellStyle& style() const {
        const StyleRef& held = styleRef();
        return held ? held->style : CellStyle::standard();
    }
    void setStyle(const CellStyle& style);
    // The holder itself; a caller that sets it keeps "never the default" itself.
    const StyleRef& styleRef() const noexcept {
        const std::uint32_t held = handle();
        if (!held) return noStyle;
        const holder_registry::Entry& entry = holder_registry::entry(held);
        const std::uintptr_t word = entry.raw();
        return word & 1 ? PairRef::valueAt(word & ~std::uintptr_t(1)).style : entry.style;
    }
    void setStyleRef(StyleRef ref);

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

    const ExtrasRef& extras() const noexcept {
        const std::uint32_t held = handle();
        if (!held) return noExtras;
        const std::uintptr_t word = holder_registry::entry(held).raw();
        return word & 1 ? PairRef::valueAt(word & ~std::uintptr_t(1)).extras : noExtras;
    }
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
    // A cell with annotations keeps one holder of both holders, tagged in
    // its registry entry: few cells have annotations.
    struct Pair {
        StyleRef style;
        ExtrasRef extras;  // never null
    };
    using PairRef = SharedHolder<Pair>;
    static const StyleRef noStyle;
    static const ExtrasRef noExtras;

    // The cell's style and annotations as a handle in the holder registry
    // (0 for the default style and none), in the four bytes its value lends.
    // A counted handle holds one count of its node.
    std::uint32_t handle() const noexcept { return value_.value_.spare_; }
    void setHandle(std::uint32_t held) noexcept { value_.value_.spare_ = held; }
    std::uint32_t takeHandle() noexcept { return std::exchange(value_.value_.spare_, 0); }
    void replaceHandle(std::uint32_t held) noexcept { drop(std::exchange(value_.value_.spare_, held)); }
    static bool counted(std::uint32_t held) noexcept { return held && !(held & holder_registry::uncounted); }
    // The handle with one more count.
    static std::uint32_t retained(std::uint32_t held) noexcept {
        if (counted(held)) {
            const std::uintptr_t word = holder_registry::entry(held).raw();
            if (word & 1) PairRef::retainWord(word & ~std::uintptr_t(1));
            else StyleRef::retainWord(word);
        }
        return held;
    }
    static void drop(std::uint32_t held) noexcept {
        if (counted(held)) dropCounted(held);
    }
    static void dropCounted(std::uint32_t held) noexcept;
    // The holder's handle, its count now the cell's.
    template <typename T>
    static std::uint32_t adopt(SharedHolder<T>&& holder, std::uintptr_t tag) {
        const std::uint32_t held = holder.handle(tag);
        if (!(held & holder_registry::uncounted)) SharedHolder<T>::toWord(std::move(holder));
        return held;
    }
    void setRest(StyleRef style, ExtrasRef extras);

    // Only a date, time or duration can need it; every other value skips the call.
    void applyDefaultTemporalFormat() {
        if (value_ && value_->isTemporal()) applyTemporalFormat();
    }
    void applyTemporalFormat();
    template <typename F>
    void editStyle(F&& edit);
    template <typename F>
    void editExtras(F&& edit);

    OptionalCellValue value_;  // and the handle, in its spare bytes
};

// The value alone: a larger cell shows here rather than as a slower, fatter
// grid.
static_assert(sizeof(Cell) == 16);

}  // namespace razad

template <>
struct std::hash<razad::Cell> {
    std::size_t operator()(const razad::Cell& c) const noexcept { return c.hash(); }
};
