/*
 * Defines the links, notes, comment threads, phonetic readings and input controls that can be
 * attached to a cell. Each type owns its strings and lists, so a copy is independent of its
 * source, and equality compares field by field. Enumerators get their text from tables matched by
 * position, and the hashes are declared here with their bodies in the source file. None of the
 * types checks its content: ranges and limits are kept as given.
 */
#pragma once

#include "RazadUved/Model/CivilDate.h"
#include "RazadUved/Model/Font.h"
#include "RazadUved/Model/RawEnum.h"

#include <optional>
#include <string>
#include <vector>

// What a cell may carry besides its value and style. Plain values.
namespace razad {

// The flag isInternal decides how target is read, so the two must be changed together.
struct Hyperlink {
    std::string target;  // external address, or a workbook location when internal
    std::optional<std::string> tooltip{};
    std::optional<std::string> display{};
    bool isInternal = false;
    // For an external link, the place inside its target that files keep
    // apart from the address: a URL fragment, a cell of another workbook.
    std::optional<std::string> locationInTarget{};

    // Returns a copy of target for an internal link and nothing for an external one;
    // locationInTarget is not consulted.
    std::optional<std::string> location() const { return isInternal ? std::optional(target) : std::nullopt; }
    bool operator==(const Hyperlink&) const = default;
};

struct CellNote {
    std::string text;
    std::string author;
    // These defaults also apply to a note built from text and author alone. Sizes take part in
    // equality, so two notes with the same text but different sizes differ.
    double width = 144;
    double height = 79;

    static constexpr std::string_view threadedCommentPrefix = "[Threaded comment]";

    // Declared because the other constructors would otherwise suppress it; they also mean that a
    // note cannot be built as an aggregate.
    CellNote() = default;
    CellNote(std::string text, std::string author) : text(std::move(text)), author(std::move(author)) {}
    CellNote(std::string text, std::string author, double width, double height)
        : text(std::move(text)), author(std::move(author)), width(width), height(height) {}

    // The stand-in note files carry beside a threaded comment.
    bool isThreadedCommentPlaceholder() const;
    bool operator==(const CellNote&) const = default;
};

struct CommentThread {
    // Replies are flat: a reply holds no replies of its own.
    struct Reply {
        std::string author;
        std::string text;
        std::optional<CivilDateTime> created{};
        bool operator==(const Reply&) const = default;
    };

    std::string author;
    std::string text;
    std::optional<CivilDateTime> created{};
    bool resolved = false;
    // The order counts: it is the order of the flattened text, and threads with the same replies
    // in another order are unequal.
    std::vector<Reply> replies{};

    // The text, then per reply two line feeds, "author: text".
    std::string flattenedText() const;
    bool operator==(const CommentThread&) const = default;
};

struct PhoneticText {
    enum class Kind { halfwidthKatakana, fullwidthKatakana, hiragana, noConversion };
    // Inside PhoneticText this name hides the cell's Alignment struct, which is a different type.
    enum class Alignment { noControl, left, center, distributed };
    // One reading over a stretch of the base text. The base itself is not stored, so after it
    // changes the ranges no longer fit and must be set anew.
    struct Run {
        std::string text;
        // Half-open, in UTF-16 code units of the base text.
        std::int64_t rangeStart = 0;
        // Exclusive: a run over the first two units has start 0 and end 2, and equal bounds cover
        // nothing.
        std::int64_t rangeEnd = 0;
        bool operator==(const Run&) const = default;
    };

    std::vector<Run> runs;
    Kind kind = Kind::fullwidthKatakana;
    Alignment alignment = Alignment::left;
    std::optional<Font> font;

    // One run over the whole base text.
    static PhoneticText covering(std::string reading, std::string_view base, Kind kind, Alignment alignment,
                                 std::optional<Font> font);
    bool operator==(const PhoneticText&) const = default;
};

// The limits and the step are stored for every kind, but nothing here checks that minimum is below
// maximum.
struct CellControl {
    enum class Kind { checkbox, stepper, slider, rating };
    Kind kind = Kind::checkbox;
    double minimum = 0;
    double maximum = 0;
    double increment = 0;

    // The values are given by position, so reordering the fields would silently change both
    // presets.
    static CellControl checkboxPreset() { return {Kind::checkbox, 0, 0, 0}; }
    // From 0 to 5 in steps of 1, which gives six possible values.
    static CellControl ratingPreset() { return {Kind::rating, 0, 5, 1}; }
    bool operator==(const CellControl&) const = default;
};

template <>
struct EnumNames<PhoneticText::Kind> {
    // Must keep the enum's order: hiragana is enumerator 2 and stands at index 2. An enumerator
    // inserted in the middle needs its name at the same place.
    static constexpr std::array<std::string_view, 4> values{"halfwidthKatakana", "fullwidthKatakana", "hiragana",
                                                            "noConversion"};
};
template <>
struct EnumNames<PhoneticText::Alignment> {
    static constexpr std::array<std::string_view, 4> values{"noControl", "left", "center", "distributed"};
};
template <>
struct EnumNames<CellControl::Kind> {
    static constexpr std::array<std::string_view, 4> values{"checkbox", "stepper", "slider", "rating"};
};

}  // namespace razad

// Must be visible before a Hyperlink is first hashed, or the disabled primary template would be
// chosen. The same holds for the specialisations below.
template <>
struct std::hash<razad::Hyperlink> {
    std::size_t operator()(const razad::Hyperlink& v) const noexcept;
};
template <>
struct std::hash<razad::CellNote> {
    std::size_t operator()(const razad::CellNote& v) const noexcept;
};
template <>
struct std::hash<razad::CommentThread> {
    std::size_t operator()(const razad::CommentThread& v) const noexcept;
};
template <>
struct std::hash<razad::CommentThread::Reply> {
    std::size_t operator()(const razad::CommentThread::Reply& v) const noexcept;
};
template <>
struct std::hash<razad::PhoneticText::Run> {
    std::size_t operator()(const razad::PhoneticText::Run& v) const noexcept;
};
template <>
struct std::hash<razad::PhoneticText> {
    std::size_t operator()(const razad::PhoneticText& v) const noexcept;
};
template <>
struct std::hash<razad::CellControl> {
    std::size_t operator()(const razad::CellControl& v) const noexcept;
};
