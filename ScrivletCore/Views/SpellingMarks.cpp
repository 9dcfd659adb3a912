#include "ScrivletCore/Views/SpellingMarks.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Views/CodeBlockFeed.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/SpellChecking.h"
#include "ScrivletCore/Views/TextDifference.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QTextBlock>

#include <algorithm>
#include <limits>

namespace scrivlet {

// Draws the marks over the text, transparent to the mouse.
class SpellingMarksOverlay final : public QWidget {
public:
    SpellingMarksOverlay(NativeTextView& view, const SpellingMarks& marks)
        : QWidget(view.viewport()), view_(view), marks_(marks) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // It follows the text view's height, and draws each mark where its word
        // stands: a taller or shorter view paints only what it uncovers.
        setAttribute(Qt::WA_StaticContents);
        setFocusPolicy(Qt::NoFocus);
        view.viewport()->installEventFilter(this);
        setGeometry(view.viewport()->rect());
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_.viewport() && event->type() == QEvent::Resize)
            setGeometry(view_.viewport()->rect());
        return false;
    }

    void paintEvent(QPaintEvent* event) override {
        if (marks_.marks().isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One pixel wide: on a screen of one device pixel per pixel the raster
        // engine draws such a pen as lines, where a wider one has each zigzag
        // outlined and filled through the antialiasing rasterizer (for the one
        // word on the line a key lays out again, about a fifth of the work
        // between two keys). Not cosmetic, so a dense screen draws it as thick.
        painter.setPen(QPen(QColor(230, 40, 40, 220), 1.0));
        const QRect exposed = event->rect();
        const qsizetype length = view_.string().size();
        // Only the marks of the blocks on screen (and one more on either side) are
        // placed: placing a mark lays out the text up to it, which for the marks of
        // a long document would be all of it, on every repaint.
        QTextBlock first = view_.document()->findBlock(view_.cursorForPosition({0, exposed.top() - 5}).position());
        QTextBlock last = view_.document()->findBlock(view_.cursorForPosition({width(), exposed.bottom() + 5}).position());
        if (first.previous().isValid())
            first = first.previous();
        if (last.next().isValid())
            last = last.next();
        const qsizetype from = first.isValid() ? first.position() : 0;
        const qsizetype to = last.isValid() ? last.position() + last.length() : length;
        for (const SpellingMarks::Mark& mark : marks_.marks()) {
            if (mark.range.end() > length || mark.range.end() < from || mark.range.location > to)
                continue;
            // Characters drawn as a picture (a rendered table, a block image or
            // formula) show no text to underline.
            const TextAttributes& drawn = view_.markdownLayout().textStorage().attributes(mark.range.location);
            if (drawn.custom.contains(MarkdownAttributeKey::scrollableBlockSourceID) ||
                drawn.custom.value(MarkdownAttributeKey::latexIsBlock).toBool())
                continue;
            QTextCursor cursor(view_.document());
            cursor.setPosition(int(mark.range.location));
            const QRect start = view_.cursorRect(cursor);
            cursor.setPosition(int(mark.range.end()));
            const QRect end = view_.cursorRect(cursor);
            if (start.bottom() < exposed.top() - 4 || start.top() > exposed.bottom() + 4)
                continue;
            // A word split over two lines gets the end of the first and the start of the second.
            if (end.top() == start.top()) {
                squiggle(painter, start.left(), end.left(), start.bottom());
            } else {
                squiggle(painter, start.left(), width(), start.bottom());
                squiggle(painter, 0, end.left(), end.bottom());
            }
        }
    }

private:
    static void squiggle(QPainter& painter, double from, double to, double y) {
        if (to - from < 1)
            return;
        QPainterPath path(QPointF(from, y));
        bool up = true;
        for (double x = from + 2; x <= to; x += 2, up = !up)
            path.lineTo(x, up ? y - 2 : y);
        painter.drawPath(path);
    }

    NativeTextView& view_;
    const SpellingMarks& marks_;
};

namespace {

// Characters checked per turn of the event loop.
constexpr qsizetype sliceBudget = 8 * 1024;

NativeTextViewCoordinator* coordinatorOf(const NativeTextView& view) {
    return dynamic_cast<NativeTextViewCoordinator*>(view.nativeDelegate());
}

// A line too long to style shows plain and unchecked (MarkdownStyler's rule):
// checking it would look up every word of it, and filter each misspelt one
// against its tokens, at every key typed into it.
QList<TextRange> misspelledWordsOnShortLines(const SpellingDictionary& words, const QString& text, TextRange range) {
    QList<TextRange> found;
    const qsizetype end = std::min(range.end(), text.size());
    qsizetype checkedFrom = range.location;
    const auto checkUpTo = [&](qsizetype to) {
        if (to > checkedFrom)
            found += misspelledWords(words, text, {checkedFrom, to - checkedFrom});
    };
    for (qsizetype from = range.location; from < end;) {
        const qsizetype lineStart = from > 0 ? text.lastIndexOf(u'\n', from - 1) + 1 : 0;
        qsizetype lineEnd = text.indexOf(u'\n', from);
        if (lineEnd < 0)
            lineEnd = text.size();
        if (lineEnd - lineStart > MarkdownStyler::styledLineAtMost) {
            checkUpTo(from);
            checkedFrom = lineEnd;
        }
        from = lineEnd + 1;
    }
    checkUpTo(end);
    return found;
}

}  // namespace

SpellingMarks::SpellingMarks(NativeTextView& view) : QObject(&view), view_(view) {
    knownText_ = view.string();
    checkTimer_.setSingleShot(true);
    checkTimer_.setInterval(0);
    connect(&checkTimer_, &QTimer::timeout, this, &SpellingMarks::checkSlice);
    connect(&view, &NativeTextView::charactersEdited, this, &SpellingMarks::textEdited);
    connect(&view, &QTextEdit::cursorPositionChanged, this, &SpellingMarks::caretMoved);
    overlay_ = new SpellingMarksOverlay(view, *this);
}

SpellingMarks::~SpellingMarks() = default;

void SpellingMarks::setSettings(const TextCheckingSettings& settings) {
    const bool started = settings.continuousSpellChecking && !settings_.continuousSpellChecking;
    const bool stopped = !settings.continuousSpellChecking && settings_.continuousSpellChecking;
    settings_ = settings;
    if (stopped) {
        pending_.clear();
        checkTimer_.stop();
        if (!marks_.isEmpty()) {
            marks_.clear();
            overlay_->update();
            emit marksChanged();
        }
    }
    if (!settings_.grammarChecking) {
        const qsizetype before = marks_.size();
        marks_.removeIf([](const Mark& mark) { return mark.flags == grammarFlag; });
        if (marks_.size() != before) {
            overlay_->update();
            emit marksChanged();
        }
    }
    if (started)
        queue({0, view_.string().size()});
}

void SpellingMarks::setDictionary(std::shared_ptr<SpellingDictionary> dictionary) {
    dictionary_ = std::move(dictionary);
    dictionaryLooked_ = true;
}

SpellingDictionary* SpellingMarks::dictionary() const {
    if (!dictionaryLooked_) {
        dictionaryLooked_ = true;
        dictionary_ = systemSpellingDictionary();
    }
    return dictionary_.get();
}

bool SpellingMarks::spellingAvailable() const { return dictionary() != nullptr; }

SpellingMarks::TextFacts SpellingMarks::textFacts() const {
    TextFacts facts{view_.string()};
    facts.backtick = facts.text.contains(u'`');
    facts.dollar = facts.text.contains(u'$');
    return facts;
}

bool SpellingMarks::isSuppressedRange(TextRange range) const { return isSuppressed(range, textFacts()); }

bool SpellingMarks::isSuppressed(TextRange range, const TextFacts& facts) const {
    const QString& text = facts.text;
    NativeTextViewCoordinator* coordinator = coordinatorOf(view_);
    // The character tests first: most prose holds neither, and then no tokens are needed.
    // The editor's own parse answers from the blocks around the range.
    const std::optional<MarkdownSnapshot> parse =
        coordinator ? std::optional(coordinator->parsedDocument(text).snapshot) : std::nullopt;
    if (facts.backtick) {
        if (parse ? parse->isInCode(range.location, range.length)
                  : MarkdownTokenizer::isInCode(range.location, range.length, text))
            return true;
    }
    if (facts.dollar) {
        if (parse ? parse->isInLatex(range.location) : MarkdownTokenizer::isInLatex(range.location, text))
            return true;
    }
    if (parse && CodeBlockFeed::rangeTouchesLink(range, parse->tokensMeeting({range}).tokens))
        return true;
    return isInAddressOrPath(text, range);
}

void SpellingMarks::setSpellingState(int flags, TextRange range) {
    if (flags == 0) {
        setMark(0, range, {});
        return;
    }
    setMark(flags, range, textFacts());
}

void SpellingMarks::setMark(int flags, TextRange range, const TextFacts& facts) {
    if (flags != 0 && (range.length <= 0 || isSuppressed(range, facts)))
        return;
    // The lines of the marks that go and come are painted again, not the view.
    qsizetype from = range.location;
    qsizetype to = range.end();
    const qsizetype before = marks_.size();
    marks_.removeIf([&](const Mark& mark) {
        if (mark.range.location >= range.end() || range.location >= mark.range.end())
            return false;
        from = std::min(from, mark.range.location);
        to = std::max(to, mark.range.end());
        return true;
    });
    if (flags == 0 && marks_.size() == before)
        return;
    if (flags != 0) {
        const auto at = std::lower_bound(marks_.begin(), marks_.end(), range.location, [](const Mark& mark, qsizetype location) {
            return mark.range.location < location;
        });
        marks_.insert(at, Mark{range, flags});
    }
    view_.markdownLayout().damageRange({from, to - from});
    emit marksChanged();
}

void SpellingMarks::textEdited(TextEdit edit) {
    // The changed stretch: what lies between the common start and the common end,
    // as the view reports it (the texts are compared only when that does not fit).
    const QString text = view_.string();
    const qsizetype oldLength = knownText_.size();
    const qsizetype newLength = text.size();
    const bool fits = edit.location >= 0 && edit.oldLength >= 0 && edit.newLength >= 0 &&
                      edit.location + edit.oldLength <= oldLength && oldLength - edit.oldLength + edit.newLength == newLength;
    const ChangedStretch stretch =
        fits ? ChangedStretch{edit.location, oldLength - edit.location - edit.oldLength} : changedStretch(knownText_, text);
    // Plain names, not a structured binding: the lambda below captures them.
    const qsizetype head = stretch.head;
    const qsizetype tail = stretch.tail;
    const qsizetype removedEnd = oldLength - tail;
    // A backtick or dollar sign that comes or goes can open or close code or math
    // far from the edit: then every mark is checked again.
    const auto opensSpans = [](QStringView s) { return s.contains(u'`') || s.contains(u'$'); };
    const bool spansChanged = opensSpans(QStringView(knownText_).mid(head, removedEnd - head)) ||
                              opensSpans(QStringView(text).mid(head, newLength - tail - head));
    knownText_ = text;
    const qsizetype delta = newLength - oldLength;
    const qsizetype before = marks_.size();
    bool moved = false;
    for (Mark& mark : marks_) {
        if (mark.range.location >= removedEnd && mark.range.location + delta >= head) {
            mark.range.location += delta;
            moved = moved || delta != 0;
        } else if (mark.range.end() > head) {
            mark.range.length = -1;  // touched by the edit: checked again below
        }
    }
    marks_.removeIf([](const Mark& mark) { return mark.range.length < 0; });
    const qsizetype changedEnd = newLength - tail;
    const auto mapped = [&](qsizetype position, qsizetype inside) {
        return position <= head ? position : position >= removedEnd ? position + delta : inside;
    };
    for (TextRange& range : pending_) {
        const qsizetype start = mapped(range.location, head);
        range = {start, std::max<qsizetype>(0, mapped(range.end(), changedEnd) - start)};
    }
    // Nothing to paint here: the marks that moved on screen stand in the lines
    // the edit changed or moved, which the layout paints again with the marks
    // over them.
    if (moved || marks_.size() != before)
        emit marksChanged();
    queue(spansChanged ? TextRange{0, newLength} : TextRange{head, newLength - tail - head});
}

void SpellingMarks::caretMoved() {
    if (!wordBeingTyped_)
        return;
    const TextRange selection = view_.selectedRange();
    if (selection.length == 0 && selection.location == wordBeingTyped_->end())
        return;
    queue(*std::exchange(wordBeingTyped_, std::nullopt));
}

void SpellingMarks::queue(TextRange range) {
    if (!settings_.continuousSpellChecking)
        return;
    pending_.append(text::paragraphRange(view_.string(), range));
    // On the next turn, even while typing holds the rest back: what an edit
    // queued shows.
    checkTimer_.start(0);
}

void SpellingMarks::checkPending() {
    while (!pending_.isEmpty())
        check(pending_, sliceBudget);
}

void SpellingMarks::checkSlice() {
    if (view_.typingPause().holdBack(checkTimer_)) {
        // What shows now, the rest (whole paragraphs either way) once typing pauses.
        QList<TextRange> later;
        QList<TextRange> now = text::splitAround(pending_, shownText(), later);
        pending_ = later;
        check(now, std::numeric_limits<qsizetype>::max());
        if (pending_.isEmpty())
            checkTimer_.stop();
        return;
    }
    check(pending_, sliceBudget);
    if (!pending_.isEmpty())
        checkTimer_.start();
}

TextRange SpellingMarks::shownText() const {
    const QRect shown = view_.visibleRect().toAlignedRect();
    const qsizetype from = view_.cursorForPosition(shown.topLeft()).position();
    const qsizetype to = view_.cursorForPosition(shown.bottomRight()).position();
    return text::paragraphRange(view_.string(), {from, std::max<qsizetype>(0, to - from)});
}

void SpellingMarks::check(QList<TextRange>& stretches, qsizetype budget) {
    SpellingDictionary* words = settings_.continuousSpellChecking && !view_.isReadOnly() ? dictionary() : nullptr;
    if (!words) {
        stretches.clear();
        pending_.clear();
        return;
    }
    const TextFacts facts = textFacts();
    const QString& text = facts.text;
    while (!stretches.isEmpty() && budget > 0) {
        TextRange range = stretches.takeFirst();
        range.location = std::clamp<qsizetype>(range.location, 0, text.size());
        range.length = std::clamp<qsizetype>(range.length, 0, text.size() - range.location);
        // A long stretch is checked a whole paragraph at a time, the rest queued again.
        if (range.length > budget) {
            const TextRange first = text::paragraphRange(text, {range.location + budget, 0});
            const qsizetype cut = std::max(first.end(), range.location + 1);
            if (cut < range.end())
                stretches.prepend({cut, range.end() - cut});
            range.length = std::min(range.end(), cut) - range.location;
        }
        budget -= std::max<qsizetype>(range.length, 1);
        const TextRange selection = view_.selectedRange();
        const bool typing = view_.hasFocus() && selection.length == 0;
        QList<Mark> found;
        for (const TextRange& word : misspelledWordsOnShortLines(*words, text, range)) {
            if (typing && word.end() == selection.location) {
                wordBeingTyped_ = word;
                continue;
            }
            if (!isSuppressed(word, facts))
                found.append({word, spellingFlag});
        }
        // A stretch that comes out as it was (a key typed into a line with a
        // misspelt word elsewhere in it) is neither marked nor painted again.
        const auto touching = [range](const Mark& mark) {
            return mark.range.location < range.end() && range.location < mark.range.end();
        };
        const auto first = std::find_if(marks_.cbegin(), marks_.cend(), touching);
        const auto last = std::find_if_not(first, marks_.cend(), touching);
        if (std::equal(first, last, found.cbegin(), found.cend()))
            continue;
        setMark(0, range, facts);
        for (const Mark& mark : std::as_const(found))
            setMark(mark.flags, mark.range, facts);
    }
}

void SpellingMarks::toggleContinuousSpellChecking() {
    TextCheckingSettings settings = settings_;
    settings.continuousSpellChecking = !settings.continuousSpellChecking;
    setSettings(settings);
    preferencesToggled();
}

void SpellingMarks::toggleGrammarChecking() {
    TextCheckingSettings settings = settings_;
    settings.grammarChecking = !settings.grammarChecking;
    setSettings(settings);
    preferencesToggled();
}

void SpellingMarks::toggleAutomaticSpellingCorrection() {
    TextCheckingSettings settings = settings_;
    settings.automaticSpellingCorrection = !settings.automaticSpellingCorrection;
    setSettings(settings);
    preferencesToggled();
}

void SpellingMarks::preferencesToggled() {
    if (NativeTextViewCoordinator* coordinator = coordinatorOf(view_))
        coordinator->spellingSuppression.updatePreferences(view_);
}

std::optional<TextRange> SpellingMarks::misspelledWordAt(qsizetype location) const {
    for (const Mark& mark : marks_) {
        if ((mark.flags & spellingFlag) && mark.range.location <= location && location <= mark.range.end())
            return mark.range;
    }
    return std::nullopt;
}

QStringList SpellingMarks::suggestions(TextRange word) const {
    SpellingDictionary* words = dictionary();
    const QString text = view_.string();
    if (!words || word.location < 0 || word.length <= 0 || word.end() > text.size())
        return {};
    return words->suggestions(text.mid(word.location, word.length));
}

}  // namespace scrivlet
