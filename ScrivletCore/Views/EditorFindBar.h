#pragma once

// The text view's find bar: a strip over the top of the editor's scroll view with
// a search field (and, when replacing, a replace field). It searches the text as
// typed, without regard to case, for the matches that show: one whose every
// character the styling hides (a link's address, the box of a task, collapsed
// markers, the source of a picture), as the text is styled for the caret when the
// count reaches it, is neither counted nor stepped to.
//
// A key in the field costs what shows, not the whole text: it selects the first
// match at or after the selection's start (past the end, the first from the top),
// scrolls it into view and marks the matches in and around the visible part
// through the editor's find highlights (the current one stronger), and marks
// again what scrolls into view. The count follows a slice per turn of the event
// loop, held back while a person types into the text as the styling slices are,
// and waiting for text whose styling is still to come; a newer key or an edit
// drops it and starts afresh, and until it is done the bar shows no count.
// Return goes to the next match, Shift-Return to the previous one, and Escape
// closes the bar and clears the highlights. Replacing works on the matches that
// show and is one named undo step. One per text view, made on first use; main
// thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace scrivlet {

class NativeTextView;

class EditorFindBar final : public QWidget {
    Q_OBJECT
public:
    // The bar of `view`, made on first use.
    static EditorFindBar& of(NativeTextView& view);
    // The text view whose bar this is (none once it is gone).
    NativeTextView* view() const { return view_; }

    // Shows the bar with the search field focused (and the replace field when
    // `replacing`); a selection of one line becomes the search text.
    void showFinding(bool replacing);
    void setQuery(const QString& query);
    void setReplacement(const QString& replacement);
    void next();
    void previous();
    // Replaces the current match and goes to the next one ("Replace").
    void replace();
    // Replaces every match that shows as one undo step ("Replace All"), counting
    // the rest of them first when the count is under way.
    void replaceAll();
    void close();

    // The matches that show, in text order; all of them once counted.
    const QList<TextRange>& matches() const { return matches_; }
    // Whether the count is under way (matches() is then incomplete).
    bool isCounting() const { return counting_; }
    // The index in matches() of the current match; -1 without one or while counting.
    int currentIndex() const;
    // What the bar says of the count: "3 of 120", "Not found" or nothing.
    QString countText() const;
    bool isReplacing() const;
    // The button beside the search field that shows or hides the replace field
    // (not offered in a read-only view).
    QToolButton* replaceToggle() const { return replaceToggle_; }

    // The keys that open the bar for replacing: the platform's own, or Ctrl+H
    // where the platform names none.
    static QList<QKeySequence> replaceShortcuts();

    // Characters of text the count looks at per turn of the event loop.
    static constexpr qsizetype countSliceBudget = 64 * 1024;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit EditorFindBar(NativeTextView& view, QWidget* host);
    // A key: the current match selected and scrolled to, what shows marked, the
    // count begun (done at once for a short text).
    void search();
    void select(TextRange match);
    void goTo(TextRange match);
    void step(bool forward);
    void place();
    void setReplacing(bool replacing);
    // Counts on for up to `budget` characters; text still waiting for its styling
    // is waited for when `waitForStyling` (a slice later), else counted as it stands.
    void countNow(qsizetype budget, bool waitForStyling);
    void countDone();
    void showCount();
    // Marks the matches in and around what shows, unless (`again` false) they are
    // marked already.
    void markShown(bool again);
    void clearMarks();

    QPointer<NativeTextView> view_;
    QLineEdit* query_ = nullptr;
    QLineEdit* replacement_ = nullptr;
    QWidget* replaceRow_ = nullptr;
    QToolButton* replaceToggle_ = nullptr;
    QLabel* count_ = nullptr;
    QString searched_;                // the query the state below is for
    std::optional<TextRange> current_;  // the current match, carried over edits
    QList<TextRange> matches_;
    bool counting_ = false;
    qsizetype countedTo_ = 0;  // where the count goes on
    QTimer countSlices_;
    TextRange marked_{-1, 0};  // the stretch of text whose matches are marked
    bool marking_ = false;
};

}  // namespace scrivlet
