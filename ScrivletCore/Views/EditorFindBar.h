#pragma once

// The text view's find bar: a strip over the top of the editor's scroll view with
// a search field (and, when replacing, a replace field). It searches the text as
// typed, without regard to case, highlights every match through the editor's find
// highlights (the current one stronger), selects the current match and scrolls it
// into view; Return goes to the next match, Shift-Return to the previous one, and
// Escape closes the bar and clears the highlights. Replacing is one named undo
// step. One per text view, made on first use; main thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QPointer>
#include <QWidget>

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

    // Shows the bar with the search field focused (and the replace field when
    // `replacing`); a selection of one line becomes the search text.
    void showFinding(bool replacing);
    void setQuery(const QString& query);
    void setReplacement(const QString& replacement);
    void next();
    void previous();
    // Replaces the current match and goes to the next one ("Replace").
    void replace();
    // Replaces every match as one undo step ("Replace All").
    void replaceAll();
    void close();

    const QList<TextRange>& matches() const { return matches_; }
    int currentIndex() const { return current_; }
    bool isReplacing() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit EditorFindBar(NativeTextView& view, QWidget* host);
    void search();
    void goTo(int index);
    void place();

    QPointer<NativeTextView> view_;
    QLineEdit* query_ = nullptr;
    QLineEdit* replacement_ = nullptr;
    QWidget* replaceRow_ = nullptr;
    QLabel* count_ = nullptr;
    QList<TextRange> matches_;
    int current_ = -1;
};

}  // namespace scrivlet
