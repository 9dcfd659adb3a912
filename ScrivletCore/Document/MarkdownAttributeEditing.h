#pragma once

// The image, link or bare web address at a caret, and the text edit that rewrites
// its attribute block. Pure functions over values; safe on any thread.

#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/TextRange.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace scrivlet {

struct MarkdownAttributeTarget {
    enum class Kind { image, link, bareURL };

    Kind kind = Kind::image;
    TextRange range;  // first marker through ")", without the block; or the address
    std::optional<TextRange> attributesRange;  // the block with its braces
    MarkdownAttributes attributes;
    QString destination;

    TextRange fullRange() const {
        if (!attributesRange)
            return range;
        return {range.location, attributesRange->end() - range.location};
    }
    bool isPreview() const { return kind == Kind::link && attributes.wantsPreview(); }

    friend bool operator==(const MarkdownAttributeTarget&, const MarkdownAttributeTarget&) = default;
};

struct MarkdownAttributeEdit {
    TextRange range;          // the text to replace
    QString replacement;
    TextRange resultRange;    // where the target (with its block) lies afterwards

    friend bool operator==(const MarkdownAttributeEdit&, const MarkdownAttributeEdit&) = default;
};

namespace MarkdownAttributeEditing {

using Change = std::function<void(MarkdownAttributes&)>;

// The target of one of `kinds` at `location` (the end of a target counts; on the
// boundary of two adjacent targets the second wins), or nothing.
std::optional<MarkdownAttributeTarget> target(qsizetype location, QStringView text,
                                              const QList<MarkdownAttributeTarget::Kind>& kinds);

// The edit that applies `change` to the target's block; nothing when it changes
// nothing, or when a bare address would get an empty block.
std::optional<MarkdownAttributeEdit> edit(const MarkdownAttributeTarget& target, const Change& change);

Change setSize(std::optional<MarkdownAttributes::Size> size);
Change setAlignment(std::optional<MarkdownAttributes::Alignment> alignment);
Change setPreview(bool preview);

// Addresses on one line that begin with "http://", "https://" or "www.".
QList<TextRange> detectWebAddresses(QStringView line);

}  // namespace MarkdownAttributeEditing

}  // namespace scrivlet
