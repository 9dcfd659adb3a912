#pragma once

// The attributes of the editor's text, run by run. The characters live in the
// QTextDocument; this storage keeps, beside them, what the styling passes said
// about each character, so that styling never touches the document: it adds no
// undo step and changes no character. The document layout keeps the storage in
// step with every text edit and draws from it. Main thread only.

#include "ScrivletCore/Layout/TextAttributes.h"

#include <QList>
#include <QObject>

#include <algorithm>
#include <optional>
#include <vector>

namespace scrivlet {

class MarkdownTextStorage : public QObject {
    Q_OBJECT
public:
    struct Run {
        TextRange range;
        SharedTextAttributes attributes;  // never null
    };

    explicit MarkdownTextStorage(QObject* parent = nullptr);

    // Number of characters the attributes cover.
    qsizetype length() const { return length_; }

    // The attributes at `location` and, when asked, the run around it; an empty set
    // (and an empty range) outside the text.
    const TextAttributes& attributes(qsizetype location, TextRange* effectiveRange = nullptr) const;
    // The runs that cover `range`, clipped to it, in order.
    QList<Run> runs(TextRange range) const;
    // Calls `visit(TextRange, const TextAttributes&)` for each of those runs, without
    // copying them (a long code block has thousands).
    template <typename Visit>
    void forEachRun(TextRange range, Visit&& visit) const {
        const qsizetype from = std::clamp<qsizetype>(range.location, 0, length_);
        const qsizetype to = std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), from, length_);
        if (from == to)
            return;
        for (qsizetype i = entryIndex(from); size_t(i) < entries_.size(); ++i) {
            const qsizetype start = std::max(startOf(i), from);
            if (start >= to)
                break;
            visit(TextRange{start, std::min(endOf(i), to) - start}, *entries_[size_t(i)].attributes);
        }
    }

    // Attribute edits; each range is clipped to the text. Inside a begin/end
    // bracket the edited ranges are announced once, at the outermost end.
    void beginEditing();
    void endEditing();
    // Replaces every attribute over `range`.
    void setAttributes(TextRange range, const TextAttributes& attributes);
    // Adds `attributes` over `range`, keeping the members it does not name.
    void addAttributes(TextRange range, const TextAttributes& attributes);
    // Replaces every attribute over `range` with `runs`, which must tile it in order;
    // only the part whose attributes change is announced.
    void replaceRuns(TextRange range, const QList<Run>& runs);

    // Keeps the storage in step with a text edit: `removed` characters at `location`
    // became `added` ones, which take `inserted` (or, when null, the attributes of
    // the character before, else after). Not announced as an attribute edit.
    void replaceCharacters(qsizetype location, qsizetype removed, qsizetype added,
                           const SharedTextAttributes& inserted = {});

    // Number of runs, for tests and benchmarks.
    qsizetype runCount() const { return qsizetype(entries_.size()); }

signals:
    // Attributes changed over `range` (the union of one bracket's edits).
    void attributesEdited(scrivlet::TextRange range);

private:
    // An entry's start as stored: from `gap_` on, `shift_` short of where it is.
    // A character edit moves the entries after it by changing `shift_` and
    // moving `gap_` to the edit, which costs the entries between the last edit
    // and this one, not every entry to the end of a long text.
    struct Entry {
        qsizetype start;
        SharedTextAttributes attributes;
    };
    qsizetype startOf(qsizetype i) const { return entries_[size_t(i)].start + (i >= gap_ ? shift_ : 0); }
    qsizetype endOf(qsizetype i) const { return size_t(i + 1) < entries_.size() ? startOf(i + 1) : length_; }
    // Makes the starts of the entries before `index` their own (those after keep
    // theirs `shift_` short), so that entries there can be read, inserted and
    // erased as they are.
    void moveGap(qsizetype index);
    qsizetype entryIndex(qsizetype location) const;
    qsizetype splitAt(qsizetype location);
    // Where `fresh` (entries tiling `range`) differs from the stored attributes.
    std::optional<TextRange> changedPart(TextRange range, const std::vector<Entry>& fresh) const;
    void noteEdited(TextRange range);

    std::vector<Entry> entries_;
    qsizetype gap_ = 0;
    qsizetype shift_ = 0;
    qsizetype length_ = 0;
    int editing_ = 0;
    qsizetype editedStart_ = -1;
    qsizetype editedEnd_ = -1;
};

}  // namespace scrivlet
