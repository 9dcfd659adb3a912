#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"

#include "ScrivletCore/Layout/MarkdownLayoutHost.h"
#include "ScrivletCore/Layout/MarkdownTextLayoutFragment.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace scrivlet {

namespace {

// The width lines are broken at when the container is unbounded.
constexpr double unboundedWidth = 1e6;

QTextCharFormat charFormat(const TextAttributes& attributes, const QFont& fallback, Appearance appearance) {
    QTextCharFormat format;
    if (attributes.font || attributes.kern) {
        QFont font = attributes.font.value_or(fallback);
        if (attributes.kern)
            font.setLetterSpacing(QFont::AbsoluteSpacing, *attributes.kern);
        format.setFont(font, QTextCharFormat::FontPropertiesAll);
    }
    if (attributes.foregroundColor)
        format.setForeground(attributes.foregroundColor->resolved(appearance));
    if (attributes.backgroundColor)
        format.setBackground(attributes.backgroundColor->resolved(appearance));
    if (attributes.underlineStyle && *attributes.underlineStyle != 0)
        format.setFontUnderline(true);
    // Strikethrough is drawn by the fragment, in its own colour.
    return format;
}

// Whether a character of `range` is drawn as a picture (a formula's), which may
// reach beyond its line.
bool hasRenderedImage(const MarkdownTextStorage& storage, TextRange range) {
    if (range.length <= 0)
        return false;
    for (const MarkdownTextStorage::Run& run : storage.runs(range)) {
        if (run.attributes->custom.contains(MarkdownAttributeKey::latexRenderedImage))
            return true;
    }
    return false;
}

// Whether `text` holds more than a few thousand characters without white space.
bool hasLongUnbrokenRun(QStringView text) {
    constexpr qsizetype longRun = 4096;
    if (text.size() <= longRun)
        return false;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longRun)
            return true;
    }
    return false;
}

// Whether a paragraph reads right to left: its first strong character past the
// Markdown markers a line may start with (quote markers, a heading's hashes, a
// list marker, a task box), so that "- [x] " before Hebrew text does not make it
// a left-to-right paragraph.
bool readsRightToLeft(QStringView text) {
    qsizetype i = 0;
    const auto blanks = [&] {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
    };
    for (blanks(); i < text.size() && text[i] == u'>'; blanks())
        ++i;
    const auto endsMarker = [&](qsizetype at) { return at >= text.size() || text[at] == u' ' || text[at] == u'\t'; };
    qsizetype j = i;
    while (j < text.size() && text[j] == u'#')
        ++j;
    if (j > i && endsMarker(j)) {
        i = j;
    } else {
        j = i;
        while (j < text.size() && j - i < 9 && text[j].isDigit())
            ++j;
        if (j > i && j < text.size() && (text[j] == u'.' || text[j] == u')') && endsMarker(j + 1))
            i = j + 1;
        else if (i < text.size() && (text[i] == u'-' || text[i] == u'*' || text[i] == u'+') && endsMarker(i + 1))
            ++i;
    }
    blanks();
    const QStringView rest = text.mid(i);
    if (rest.startsWith(u"[ ]") || rest.startsWith(u"[x]") || rest.startsWith(u"[X]"))
        return rest.mid(3).isRightToLeft();
    return rest.isRightToLeft();
}

QTextOption textOption(const TextParagraphStyle& style) {
    QTextOption option;
    switch (style.lineBreakMode) {
    case TextParagraphStyle::LineBreakMode::byWordWrapping:
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        break;
    case TextParagraphStyle::LineBreakMode::byCharWrapping: option.setWrapMode(QTextOption::WrapAnywhere); break;
    case TextParagraphStyle::LineBreakMode::byClipping: option.setWrapMode(QTextOption::NoWrap); break;
    }
    switch (style.alignment) {
    case TextParagraphStyle::Alignment::natural: option.setAlignment(Qt::AlignLeading); break;
    case TextParagraphStyle::Alignment::left: option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TextParagraphStyle::Alignment::center: option.setAlignment(Qt::AlignHCenter); break;
    case TextParagraphStyle::Alignment::right: option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case TextParagraphStyle::Alignment::justified: option.setAlignment(Qt::AlignJustify); break;
    }
    QList<QTextOption::Tab> tabs;
    for (const double stop : style.tabStops)
        tabs.append(QTextOption::Tab(stop, QTextOption::LeftTab));
    option.setTabs(tabs);
    // Qt has no "no further stops": past the last one it keeps its own interval.
    if (style.defaultTabInterval > 0)
        option.setTabStopDistance(style.defaultTabInterval);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    return option;
}

const TextParagraphStyle& defaultParagraphStyle() {
    static const TextParagraphStyle style;
    return style;
}

}  // namespace

MarkdownDocumentLayout::MarkdownDocumentLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {
    storage_.replaceCharacters(0, 0, document->characterCount() - 1);
    // Connected before any view or coordinator can connect: the attributes follow an
    // edit before anyone restyles it.
    connect(document, &QTextDocument::contentsChange, this, &MarkdownDocumentLayout::contentsChanged);
    connect(&storage_, &MarkdownTextStorage::attributesEdited, this, &MarkdownDocumentLayout::attributesEdited);
    document->setDocumentLayout(this);
}

MarkdownDocumentLayout::~MarkdownDocumentLayout() = default;

void MarkdownDocumentLayout::setHost(MarkdownLayoutHost* host) {
    host_ = host;
    forgetSlots(slots_.begin(), slots_.end());
    slots_.assign(size_t(document()->blockCount()), Slot{});
    topsValid_ = -1;
    firstUnlaid_ = 0;
    emit update();
}

std::optional<TextAttributes> MarkdownDocumentLayout::extraLineFragmentAttributes() const {
    return MarkdownTextLayoutFragment::extraLineFragmentAttributes(host_);
}

double MarkdownDocumentLayout::containerWidth() const {
    const double width = document()->pageSize().width();
    return width > 0 ? width : 0;
}

void MarkdownDocumentLayout::setLineFragmentPadding(double padding) {
    padding_ = std::max(0.0, padding);
    documentChanged(0, 0, document()->characterCount());
}

QFont MarkdownDocumentLayout::fallbackFont() const { return host_ ? host_->baseFont() : document()->defaultFont(); }

// --- Keeping the attributes in step with the text -------------------------------

MarkdownDocumentLayout::CharacterEdit MarkdownDocumentLayout::reconciledEdit(int from, int removed, qsizetype oldLength,
                                                                            qsizetype newLength) {
    CharacterEdit edit;
    edit.location = std::clamp<qsizetype>(from, 0, oldLength);
    edit.removed = std::clamp<qsizetype>(removed, 0, oldLength - edit.location);
    edit.added = newLength - oldLength + edit.removed;
    if (edit.added < 0)
        edit = {0, oldLength, newLength};
    return edit;
}

void MarkdownDocumentLayout::contentsChanged(int from, int removed, int) {
    const CharacterEdit edit = reconciledEdit(from, removed, storage_.length(), document()->characterCount() - 1);
    const qsizetype location = edit.location;
    const qsizetype cut = edit.removed;
    const qsizetype put = edit.added;
    storage_.replaceCharacters(location, cut, put, insertedAttributes(location, cut, put));

    const qsizetype delta = put - cut;
    QList<TextRange> kept;
    for (const TextRange& mark : std::as_const(spelling_)) {
        if (mark.end() <= location)
            kept.append(mark);
        else if (mark.location >= location + cut)
            kept.append({mark.location + delta, mark.length});
    }
    spelling_ = kept;

    staleStart_ = staleStart_ < 0 ? location : std::min(staleStart_, location);
    staleEnd_ = std::max(staleEnd_, location + put);
}

SharedTextAttributes MarkdownDocumentLayout::insertedAttributes(qsizetype location, qsizetype removed,
                                                               qsizetype added) const {
    // Characters typed inside a line take those of the character before them:
    // the restyle that follows mostly gives them the same (code, a list item's
    // text, a heading), so the line is laid out and shaped once per key, not
    // again for a change of its formats. At a line's start, with a line break or
    // replacing text, they take the typing attributes.
    constexpr qsizetype typedAtMost = 16;
    if (removed != 0 || added <= 0 || added > typedAtMost || location <= 0)
        return typing_;
    const QTextDocument* doc = document();
    for (qsizetype i = location - 1; i < location + added; ++i) {
        if (doc->characterAt(int(i)) == QChar::ParagraphSeparator)
            return typing_;
    }
    return nullptr;  // the run before grows over them
}

void MarkdownDocumentLayout::attributesEdited(TextRange range) {
    staleStart_ = staleStart_ < 0 ? range.location : std::min(staleStart_, range.location);
    staleEnd_ = std::max(staleEnd_, range.end());
    // Lays the range out again through the document, which also ends the change
    // that setting the blocks' formats records in it (see the header's warning).
    document()->markContentsDirty(int(range.location), int(std::max<qsizetype>(range.length, 1)));
}

void MarkdownDocumentLayout::refreshFormats(const QTextBlock& block) const {
    QTextLayout* layout = block.layout();
    const qsizetype start = block.position();
    const QList<MarkdownTextStorage::Run> runs = storage_.runs({start, block.length() - 1});
    if (runs.isEmpty() && layout->formats().isEmpty())
        return;
    const Appearance appearance = MarkdownPlatform::currentAppearance();
    const QFont fallback = fallbackFont();
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(runs.size());
    for (const MarkdownTextStorage::Run& run : runs)
        formats.append({int(run.range.location - start), int(run.range.length),
                        charFormat(*run.attributes, fallback, appearance)});
    layout->setFormats(formats);
}

void MarkdownDocumentLayout::documentChanged(int from, int removed, int added) {
    QTextDocument* doc = document();
    const int count = doc->blockCount();
    const int lastPosition = doc->characterCount() - 1;
    const QTextBlock firstBlock = doc->findBlock(std::clamp(from, 0, lastPosition));
    const QTextBlock lastBlock = doc->findBlock(std::clamp(from + std::max(added, 0), 0, lastPosition));
    int first = firstBlock.isValid() ? firstBlock.blockNumber() : 0;
    int lastNew = lastBlock.isValid() ? lastBlock.blockNumber() : count - 1;
    const int delta = count - int(slots_.size());
    const int lastOld = lastNew - delta;
    int estimateFrom = first;  // the slots from here to lastNew take an estimated height
    const int unlaidBefore = firstUnlaid_;
    // What the view shows must be painted again: the whole of it after a new
    // start, from the first changed block down when blocks came or went, else
    // the changed blocks (and below them when one of them changes its height).
    enum class Damage { all, below, blocks } damaged = Damage::blocks;
    // Blocks that came or went wholly above what the host shows: their height
    // before the edit, and the text below them is followed (as a height change
    // above it) once they are laid out.
    std::optional<double> extentAbove;
    if (slots_.empty() || lastOld < first - 1 || lastOld >= int(slots_.size()) || first > lastNew) {
        damaged = Damage::all;
        first = 0;
        lastNew = count - 1;
        estimateFrom = 0;
        forgetSlots(slots_.begin(), slots_.end());
        slots_.assign(size_t(count), Slot{});
        topsValid_ = -1;
    } else {
        // The changed blocks are laid out again, keeping their height meanwhile
        // (a typed character seldom changes it, and then the tops below need no
        // new sum); only a change in their number moves the slots after them.
        const int oldCount = lastOld - first + 1;
        const int newCount = lastNew - first + 1;
        const int common = std::min(oldCount, newCount);
        if (oldCount != newCount) {
            const double extent = heightOf(first, lastOld);
            if (aboveShownTop(blockTop(first) + extent))
                extentAbove = extent;
        }
        for (int i = first; i < first + common; ++i) {
            slots_[size_t(i)].laidOut = false;
            slots_[size_t(i)].lines.clear();
        }
        estimateFrom = first + common;
        if (oldCount > newCount) {
            forgetSlots(slots_.begin() + first + common, slots_.begin() + first + oldCount);
            slots_.erase(slots_.begin() + first + common, slots_.begin() + first + oldCount);
        } else if (newCount > oldCount) {
            slots_.insert(slots_.begin() + first + common, size_t(newCount - common), Slot{});
        }
        if (oldCount != newCount) {
            topsValid_ = std::min(topsValid_, first + common - 1);
            damaged = Damage::below;
        }
    }
    firstUnlaid_ = std::min(firstUnlaid_, first);
    tops_.resize(slots_.size());
    const Estimate estimate = estimateMetrics();
    for (QTextBlock block = doc->findBlockByNumber(estimateFrom); block.isValid() && block.blockNumber() <= lastNew;
         block = block.next())
        slots_[size_t(block.blockNumber())].height = estimate.height(block.length());

    int dirtyFirst = first;
    int dirtyLast = lastNew;
    if (staleStart_ >= 0) {
        const QTextBlock staleFirst = doc->findBlock(int(std::clamp<qsizetype>(staleStart_, 0, lastPosition)));
        const qsizetype staleEnd = std::clamp<qsizetype>(staleEnd_, 0, lastPosition);
        staleStart_ = staleEnd_ = -1;
        for (QTextBlock block = staleFirst; block.isValid() && block.position() <= staleEnd; block = block.next()) {
            refreshFormats(block);
            Slot& slot = slots_[size_t(block.blockNumber())];
            dirtyFirst = std::min(dirtyFirst, block.blockNumber());
            dirtyLast = std::max(dirtyLast, block.blockNumber());
            if (slot.laidOut) {
                // Its height stays until it is laid out again.
                slot.laidOut = false;
                firstUnlaid_ = std::min(firstUnlaid_, block.blockNumber());
            }
        }
    }
    dirtyLast = std::min(dirtyLast, count - 1);
    if (damaged == Damage::all || dirtyFirst > dirtyLast) {
        emit update();
    } else if (extentAbove && dirtyFirst == first && dirtyLast == lastNew) {
        noteHeightChangeAbove(heightOf(first, lastNew) - *extentAbove);
        // Laid out at once: the next paint would lay them out, and would then
        // draw what shows moved.
        QTextBlock block = doc->findBlockByNumber(first);
        for (int i = first; i <= lastNew && block.isValid(); ++i, block = block.next()) {
            if (!slots_[size_t(i)].laidOut)
                layoutBlock(block);
        }
        damage(first, lastNew);
    } else {
        damage(dirtyFirst, dirtyLast, damaged == Damage::below);
        if (damaged == Damage::blocks) {
            relayOutEdited(dirtyFirst, dirtyLast);
            // Every block above the first one not laid out still is, and past
            // the edited ones as far as before the edit.
            int i = std::max(firstUnlaid_, dirtyFirst);
            if (firstUnlaid_ >= dirtyFirst) {
                while (i <= dirtyLast && slots_[size_t(i)].laidOut)
                    ++i;
                firstUnlaid_ = i > dirtyLast ? std::max(i, unlaidBefore) : i;
            }
        }
    }
    announceGeometry();
    if (!isFullyLaidOut())
        emit blocksLeftToLayOut();
}

void MarkdownDocumentLayout::damage(int first, int last, bool below) const {
    double above = 0;
    double under = 0;
    for (int i = first; i <= last; ++i) {
        above = std::max(above, slots_[size_t(i)].overflowAbove);
        under = std::max(under, slots_[size_t(i)].overflowBelow);
    }
    // A pixel more on either side for antialiased edges on fractional tops.
    const double top = blockTop(first) - above - 1;
    const double bottom = below ? std::numeric_limits<double>::max() / 4
                                : blockTop(last) + slots_[size_t(last)].height + under + 1;
    emit const_cast<MarkdownDocumentLayout*>(this)->update(QRectF(0, top, 1e9, std::min(bottom - top, 1e9)));
}

void MarkdownDocumentLayout::relayOutEdited(int first, int last) {
    // Those far below what shows wait for a paint or a slice; so does an edit of
    // more than a screenful of lines, painted again from its first block down.
    constexpr qsizetype charactersAtMost = 16 * 1024;
    const std::optional<double> shown = host_ ? host_->shownBottom() : std::nullopt;
    qsizetype budget = charactersAtMost;
    QTextBlock block = document()->findBlockByNumber(first);
    for (int i = first; i <= last && block.isValid(); ++i, block = block.next()) {
        const Slot& slot = slots_[size_t(i)];
        if (slot.laidOut || !slot.measured)
            continue;
        const double top = blockTop(i);
        if (shown && top - slot.overflowAbove > *shown)
            break;
        // Those above what shows are laid out whatever their length: the next
        // paint would lay them out anyway, and would then draw what shows moved.
        if (!aboveShownTop(top + slot.height)) {
            budget -= block.length();
            if (budget < 0) {
                damage(i, i, true);
                break;
            }
        }
        layoutBlock(block);
    }
}

// --- Laying out --------------------------------------------------------------

namespace {

// A line longer than this keeps no glyphs, even with the caret in it.
constexpr int keptGlyphsAtMost = 16 * 1024;
// At most about this many characters' glyphs are kept for painted lines (some
// 40 bytes each): several screens of text.
constexpr qsizetype keptGlyphCharactersAtMost = 64 * 1024;

}  // namespace

TextAttributes MarkdownDocumentLayout::blockAttributes(const QTextBlock& block) const {
    if (block.position() < storage_.length())
        return storage_.attributes(block.position());
    if (std::optional<TextAttributes> attributes = extraLineFragmentAttributes())
        return std::move(*attributes);
    return typing_ ? *typing_ : TextAttributes();
}

MarkdownDocumentLayout::Estimate MarkdownDocumentLayout::estimateMetrics() const {
    const QFontMetricsF metrics(fallbackFont());
    Estimate estimate;
    estimate.lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 2;
    estimate.characterWidth = metrics.averageCharWidth();
    estimate.width = containerWidth() > 0 ? std::max(containerWidth() - 2 * padding_, 1.0) : unboundedWidth;
    return estimate;
}

double MarkdownDocumentLayout::Estimate::height(qsizetype characters) const {
    const double lines = std::max(1.0, std::ceil(double(characters) * characterWidth / width));
    return lines * lineHeight + std::ceil(lineHeight * 0.3);
}

void MarkdownDocumentLayout::layoutBlock(const QTextBlock& block) const {
    Slot& slot = slots_[size_t(block.blockNumber())];
    const TextAttributes attributes = blockAttributes(block);
    const TextParagraphStyle& style = attributes.paragraphStyle ? *attributes.paragraphStyle : defaultParagraphStyle();
    QTextLayout* layout = block.layout();
    layout->setFont(attributes.font.value_or(fallbackFont()));
    QTextOption option = textOption(style);
    // Qt looks for a word boundary to the end of the paragraph before each line it
    // breaks anywhere, which is quadratic in a long run without one (a data
    // address of an image): such a block breaks anywhere.
    const QString text = block.text();
    if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere && hasLongUnbrokenRun(text))
        option.setWrapMode(QTextOption::WrapAnywhere);
    // Each paragraph in its own direction, from its first strong character past
    // its markers: its natural alignment and its indents then stand on that side.
    const bool rightToLeft = readsRightToLeft(text);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // A line aligns to the side its flags name: leading and trailing are turned
    // into sides here, as Qt's own document layout does.
    if (Qt::Alignment align = option.alignment(); rightToLeft && !(align & Qt::AlignAbsolute) &&
                                                  (align & (Qt::AlignLeft | Qt::AlignRight))) {
        align ^= Qt::AlignLeft | Qt::AlignRight;
        option.setAlignment(align | Qt::AlignAbsolute);
    }
    layout->setTextOption(option);
    // The caret's line keeps its shaped glyphs: right after each key its caret
    // place is asked (twice) and it is drawn, and without them each of those
    // shapes the line again. So do the lines painted last (see keepGlyphs);
    // other lines let theirs go as they are laid out, and so does a very long
    // line: glyphs take many times the memory of characters.
    layout->setCacheEnabled(block.length() <= keptGlyphsAtMost && (slot.drawnAt > 0 || holdsCaret(block)));

    const double available = containerWidth() > 0 ? containerWidth() - 2 * padding_ : unboundedWidth;
    const double rightEdge = style.tailIndent > 0 ? style.tailIndent : available + style.tailIndent;
    slot.lines.clear();
    double y = std::max(0.0, style.paragraphSpacingBefore);
    layout->beginLayout();
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        const double indent = first ? style.firstLineHeadIndent : style.headIndent;
        const double width = std::max(rightEdge - indent, 1.0);
        line.setLineWidth(width);
        const double natural = line.ascent() + line.descent() + line.leading();
        double box = std::max(natural, style.minimumLineHeight);
        if (style.maximumLineHeight > 0)
            box = std::min(box, style.maximumLineHeight);
        if (!slot.lines.empty())
            y += std::max(0.0, style.lineSpacing);
        // The glyphs stand at the bottom of a raised line and overflow the top of a cut one.
        line.setPosition(QPointF(rightToLeft ? std::max(available - rightEdge, 0.0) : indent, y + box - natural));
        slot.lines.push_back({y, box});
        y += box;
    }
    layout->endLayout();
    const double height = y + std::max(0.0, style.paragraphSpacing);
    const int number = block.blockNumber();
    const bool moved = height != slot.height;
    // A block above what shows moves the text below it, and the host's scroll
    // position follows: what shows stays as it was drawn.
    bool followed = false;
    if (moved) {
        followed = aboveShownTop(blockTop(number) + slot.height);
        if (followed)
            noteHeightChangeAbove(height - slot.height);
        topsValid_ = std::min(topsValid_, number);
    }
    const QRectF drawn = layout->boundingRect();
    double above = std::max(0.0, -drawn.top());
    double below = std::max(0.0, drawn.bottom() - height);
    slot.height = height;
    slot.laidOut = true;
    if (hasRenderedImage(storage_, {block.position(), block.length() - 1})) {
        position(block);
        const QRectF surface = MarkdownTextLayoutFragment(*this, block).renderingSurfaceBounds(FragmentEnvironment::of(host_));
        above = std::max(above, -surface.top());
        below = std::max(below, surface.bottom() - height);
    }
    // The last paint drew the block as its slot stood before: when it moved
    // what lies below it, or reaches further now, that is painted again.
    if (slot.measured && (moved || above > slot.overflowAbove || below > slot.overflowBelow)) {
        slot.overflowAbove = std::max(above, slot.overflowAbove);
        slot.overflowBelow = std::max(below, slot.overflowBelow);
        damage(number, number, moved && !followed);
    }
    slot.overflowAbove = above;
    slot.overflowBelow = below;
    slot.measured = true;
}

bool MarkdownDocumentLayout::holdsCaret(const QTextBlock& block) const {
    if (!host_)
        return false;
    const QList<TextRange> selections = host_->selectedRanges();
    if (selections.size() != 1 || selections.front().length != 0)
        return false;
    const qsizetype caret = selections.front().location;
    return caret >= block.position() && caret < block.position() + block.length();
}

double MarkdownDocumentLayout::blockTop(int number) const {
    if (number <= 0)
        return 0;
    if (topsValid_ < 0) {
        tops_[0] = 0;
        topsValid_ = 0;
    }
    for (int i = topsValid_ + 1; i <= number; ++i)
        tops_[size_t(i)] = tops_[size_t(i - 1)] + slots_[size_t(i - 1)].height;
    topsValid_ = std::max(topsValid_, number);
    return tops_[size_t(number)];
}

void MarkdownDocumentLayout::position(const QTextBlock& block) const {
    block.layout()->setPosition(QPointF(padding_, blockTop(block.blockNumber())));
}

void MarkdownDocumentLayout::ensureLayoutThrough(int number) const {
    number = std::min(number, int(slots_.size()) - 1);
    int i = std::min(firstUnlaid_, int(slots_.size()));
    for (QTextBlock block = document()->findBlockByNumber(i); i <= number && block.isValid(); ++i, block = block.next()) {
        if (!slots_[size_t(i)].laidOut)
            layoutBlock(block);
    }
    if (firstUnlaid_ <= number)
        firstUnlaid_ = number + 1;
    announceGeometry();
}

void MarkdownDocumentLayout::ensureLayout(double bottom) {
    // Every block above the first one not laid out is laid out already.
    int i = std::min(firstUnlaid_, int(slots_.size()));
    QTextBlock block = document()->findBlockByNumber(i);
    for (; i < int(slots_.size()) && block.isValid(); ++i, block = block.next()) {
        if (blockTop(i) > bottom)
            break;
        if (!slots_[size_t(i)].laidOut)
            layoutBlock(block);
    }
    firstUnlaid_ = std::max(firstUnlaid_, i);
    announceGeometry();
}

void MarkdownDocumentLayout::ensureLayoutForPosition(qsizetype position) {
    const QTextBlock block = document()->findBlock(int(std::clamp<qsizetype>(position, 0, storage_.length())));
    if (block.isValid())
        ensureLayoutThrough(block.blockNumber());
}

bool MarkdownDocumentLayout::ensureLayoutSlice(qsizetype characters) {
    int i = std::min(firstUnlaid_, int(slots_.size()));
    QTextBlock block = document()->findBlockByNumber(i);
    qsizetype done = 0;
    for (; i < int(slots_.size()) && block.isValid() && done < characters; ++i, block = block.next()) {
        if (!slots_[size_t(i)].laidOut) {
            layoutBlock(block);
            done += block.length();
        }
    }
    firstUnlaid_ = std::max(firstUnlaid_, i);
    announceGeometry();
    return isFullyLaidOut();
}

bool MarkdownDocumentLayout::isFullyLaidOut() const { return firstUnlaid_ >= int(slots_.size()); }

int MarkdownDocumentLayout::laidOutBlockCount() const {
    return int(std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.laidOut; }));
}

int MarkdownDocumentLayout::blockNumberAt(double y) const {
    const int count = int(slots_.size());
    if (count == 0)
        return -1;
    // The tops are summed only as far down as `y`: a change of height near it
    // leaves the rest of a long text's tops to whoever asks for them.
    if (topsValid_ < 0) {
        tops_[0] = 0;
        topsValid_ = 0;
    }
    while (topsValid_ + 1 < count && tops_[size_t(topsValid_)] <= y) {
        tops_[size_t(topsValid_) + 1] = tops_[size_t(topsValid_)] + slots_[size_t(topsValid_)].height;
        ++topsValid_;
    }
    const auto it = std::upper_bound(tops_.begin(), tops_.begin() + topsValid_ + 1, y);
    return std::max(0, int(it - tops_.begin()) - 1);
}

double MarkdownDocumentLayout::heightOf(int first, int last) const {
    double height = 0;
    for (int i = first; i <= last; ++i)
        height += slots_[size_t(i)].height;
    return height;
}

bool MarkdownDocumentLayout::aboveShownTop(double bottom) const {
    if (!host_)
        return false;
    if (!shownTop_)
        shownTop_ = host_->shownTop().value_or(0);
    // A view at the top of the text keeps the top in view: nothing lies above it.
    return *shownTop_ > 0 && bottom <= *shownTop_;
}

void MarkdownDocumentLayout::noteHeightChangeAbove(double delta) const {
    shiftAbove_ += delta;
    if (shownTop_)
        *shownTop_ += delta;
}

void MarkdownDocumentLayout::announceGeometry() const {
    // The next pass asks the host again: it may have scrolled meanwhile.
    shownTop_.reset();
    if (const double shift = std::exchange(shiftAbove_, 0.0); shift != 0)
        emit const_cast<MarkdownDocumentLayout*>(this)->heightChangedAbove(shift);
    const double height = documentSize().height();
    if (height != lastHeight_) {
        lastHeight_ = height;
        emit const_cast<MarkdownDocumentLayout*>(this)->documentSizeChanged(documentSize());
    }
}

MarkdownTextLayoutFragment MarkdownDocumentLayout::fragment(const QTextBlock& block) const {
    ensureLayoutThrough(block.blockNumber());
    position(block);
    return MarkdownTextLayoutFragment(*this, block);
}

// --- QAbstractTextDocumentLayout ---------------------------------------------

QSizeF MarkdownDocumentLayout::documentSize() const {
    const int count = int(slots_.size());
    const double height = count == 0 ? 0 : blockTop(count - 1) + slots_[size_t(count - 1)].height;
    double width = containerWidth();
    if (width <= 0) {
        // The slots catch up with the blocks only in documentChanged: the size is
        // asked for in between (by the document's contentsChange handlers, and
        // while a text opens before the view has a width), so blocks beyond them
        // are not laid out yet.
        int number = 0;
        for (QTextBlock block = document()->begin(); block.isValid() && number < count;
             block = block.next(), ++number) {
            if (slots_[size_t(number)].laidOut)
                width = std::max(width, block.layout()->maximumWidth() + 2 * padding_);
        }
    }
    return {width, height};
}

QRectF MarkdownDocumentLayout::frameBoundingRect(QTextFrame*) const { return {QPointF(0, 0), documentSize()}; }

QRectF MarkdownDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid() || block.blockNumber() >= int(slots_.size()))
        return {};
    ensureLayoutThrough(block.blockNumber());
    position(block);
    const double width = containerWidth() > 0 ? containerWidth() - 2 * padding_ : block.layout()->maximumWidth();
    return {padding_, blockTop(block.blockNumber()), width, slots_[size_t(block.blockNumber())].height};
}

int MarkdownDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    const_cast<MarkdownDocumentLayout*>(this)->ensureLayout(point.y());
    const int number = blockNumberAt(point.y());
    if (number < 0)
        return -1;
    const QTextBlock block = document()->findBlockByNumber(number);
    const MarkdownTextLayoutFragment piece = fragment(block);
    const double y = point.y() - blockTop(number);
    if (accuracy == Qt::ExactHit && (y < 0 || y > slots_[size_t(number)].height))
        return -1;
    int line = 0;
    while (line + 1 < piece.lineCount() && piece.lineBox(line + 1).top() <= y)
        ++line;
    const QTextLine textLine = block.layout()->lineAt(line);
    if (!textLine.isValid())
        return block.position();
    return block.position() + textLine.xToCursor(point.x() - padding_);
}

void MarkdownDocumentLayout::draw(QPainter* painter, const PaintContext& context) {
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, 1e9, std::numeric_limits<double>::max());
    ensureLayout(clip.bottom());
    const FragmentEnvironment environment = FragmentEnvironment::of(host_);
    const int start = std::max(0, blockNumberAt(clip.top()) - 1);
    ++paints_;
    for (QTextBlock block = document()->findBlockByNumber(start); block.isValid(); block = block.next()) {
        const int number = block.blockNumber();
        const double top = blockTop(number);
        if (top > clip.bottom())
            break;
        if (!slots_[size_t(number)].laidOut)
            layoutBlock(block);
        position(block);
        keepGlyphs(block);
        MarkdownTextLayoutFragment(*this, block).draw(*painter, context, environment);
    }
    if (keptCharacters_ > keptGlyphCharactersAtMost)
        forgetGlyphs(*painter);
}

void MarkdownDocumentLayout::keepGlyphs(const QTextBlock& block) {
    Slot& slot = slots_[size_t(block.blockNumber())];
    if (block.length() > keptGlyphsAtMost) {
        if (slot.drawnAt > 0)
            keptCharacters_ -= slot.keptLength;
        slot.drawnAt = 0;
        block.layout()->setCacheEnabled(false);
        return;
    }
    // Drawn with the cache on, the glyphs shaped for the drawing stay.
    block.layout()->setCacheEnabled(true);
    keptCharacters_ += block.length() - (slot.drawnAt > 0 ? slot.keptLength : 0);
    slot.keptLength = block.length();
    slot.drawnAt = paints_;
}

void MarkdownDocumentLayout::forgetGlyphs(QPainter& painter) {
    // Down to half the bound, so that this walk comes seldom (after scrolling
    // some screens further).
    std::vector<std::pair<qint64, int>> kept;  // when drawn, block number
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].drawnAt > 0 && slots_[i].drawnAt < paints_)
            kept.emplace_back(slots_[i].drawnAt, int(i));
    }
    std::sort(kept.begin(), kept.end());
    for (const auto& [drawnAt, number] : kept) {
        if (keptCharacters_ <= keptGlyphCharactersAtMost / 2)
            break;
        Slot& slot = slots_[size_t(number)];
        keptCharacters_ -= slot.keptLength;
        slot.drawnAt = 0;
        const QTextBlock block = document()->findBlockByNumber(number);
        if (!block.isValid() || holdsCaret(block))
            continue;
        // A layout lets its glyphs go at the end of a drawing without the cache;
        // this one draws no line (it is clipped far above the first).
        QTextLayout* layout = block.layout();
        layout->setCacheEnabled(false);
        const QPointF at = layout->position();
        layout->draw(&painter, QPointF(), {}, QRectF(at.x(), at.y() - 1e6, 1, 1));
    }
}

void MarkdownDocumentLayout::forgetSlots(std::vector<Slot>::iterator from, std::vector<Slot>::iterator to) {
    // Their blocks are gone or laid out again, which lets the glyphs go.
    for (auto it = from; it != to; ++it) {
        if (it->drawnAt > 0)
            keptCharacters_ -= it->keptLength;
    }
}

// --- Spelling marks and segments ----------------------------------------------

void MarkdownDocumentLayout::addSpellingMark(TextRange range) {
    if (range.length > 0) {
        spelling_.append(range);
        damageRange(range);
    }
}

void MarkdownDocumentLayout::damageRange(TextRange range) const {
    QTextDocument* doc = document();
    const int lastPosition = doc->characterCount() - 1;
    const QTextBlock first = doc->findBlock(int(std::clamp<qsizetype>(range.location, 0, lastPosition)));
    const QTextBlock last = doc->findBlock(int(std::clamp<qsizetype>(range.end(), 0, lastPosition)));
    // The slots catch up with the blocks in documentChanged only.
    if (!first.isValid() || !last.isValid() || last.blockNumber() >= int(slots_.size()) ||
        doc->blockCount() != int(slots_.size())) {
        emit const_cast<MarkdownDocumentLayout*>(this)->update();
        return;
    }
    damage(first.blockNumber(), last.blockNumber());
}

void MarkdownDocumentLayout::removeSpellingMarks(TextRange range) {
    QList<TextRange> kept;
    for (const TextRange& mark : std::as_const(spelling_)) {
        if (mark.end() <= range.location || mark.location >= range.end()) {
            kept.append(mark);
            continue;
        }
        if (mark.location < range.location)
            kept.append({mark.location, range.location - mark.location});
        if (mark.end() > range.end())
            kept.append({range.end(), mark.end() - range.end()});
    }
    if (kept.size() != spelling_.size() || kept != spelling_) {
        spelling_ = kept;
        damageRange(range);
    }
}

QList<QRectF> MarkdownDocumentLayout::segmentRects(TextRange range) const {
    QList<QRectF> rects;
    if (range.length <= 0 || range.location < 0 || range.end() > storage_.length())
        return rects;
    QTextDocument* doc = document();
    const QTextBlock last = doc->findBlock(int(range.end() - 1));
    ensureLayoutThrough(last.blockNumber());
    for (QTextBlock block = doc->findBlock(int(range.location)); block.isValid(); block = block.next()) {
        const qsizetype start = block.position();
        if (start >= range.end())
            break;
        const Slot& slot = slots_[size_t(block.blockNumber())];
        const double top = blockTop(block.blockNumber());
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount() && size_t(i) < slot.lines.size(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qsizetype lineStart = start + line.textStart();
            // The last line also holds the block's line break.
            const qsizetype lineEnd = lineStart + line.textLength() + (i + 1 == layout->lineCount() ? 1 : 0);
            const qsizetype from = std::max(range.location, lineStart);
            const qsizetype to = std::min(range.end(), lineEnd);
            if (from >= to)
                continue;
            const double x1 = line.cursorToX(int(from - start));
            const double x2 = line.cursorToX(int(std::min<qsizetype>(to - start, block.length() - 1)));
            rects.append(QRectF(padding_ + std::min(x1, x2), top + slot.lines[size_t(i)].top, std::abs(x2 - x1),
                                slot.lines[size_t(i)].height));
        }
    }
    return rects;
}

}  // namespace scrivlet
