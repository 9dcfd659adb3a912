#pragma once

// The views around the editor's text view: the placeholder over an empty text,
// the container that stacks an optional header above the text view (the scroll
// view's content), and the scroll view that keeps its position inside the text
// view's managed content. Main thread only.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <optional>

namespace scrivlet {

class NativeTextView;

// Draws its text over the empty editor; clicks go through to the text view.
class PlaceholderLabelView final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderLabelView(QWidget* parent = nullptr);
    // Redraws only when the text changes.
    void setText(const QString& text);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The scroll view's content: the header (when one is installed) above the text
// view; never shorter than the visible height.
class NativeTextViewContainer final : public QWidget {
    Q_OBJECT
public:
    explicit NativeTextViewContainer(QWidget* parent = nullptr);

    void setTextView(NativeTextView* view);
    NativeTextView* textView() const { return textView_; }
    double headerHeight() const { return headerHeight_; }
    void setHeaderHeight(double height) { headerHeight_ = height; }
    bool isRestacking() const { return restacking_; }

    // Puts the text view below the header (resizing it to the width first when
    // asked) and the container's height to the text view's plus the header's,
    // at least the visible height. A nested call does nothing.
    void restack(bool resizeTextView);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<NativeTextView> textView_;
    double headerHeight_ = 0;
    bool restacking_ = false;
};

// Keeps the vertical position within the managed content (the container's header
// plus the text view's content and overscroll), whatever the content widget's
// height; a burst of resizes counts as one live resize that keeps the position.
class ClampedScrollView final : public QScrollArea {
    Q_OBJECT
public:
    explicit ClampedScrollView(QWidget* parent = nullptr);

    // The top inset: the document at its top sits at y = -topInset.
    void setTopInset(double inset) { topInset_ = inset; }
    double topInset() const { return topInset_; }
    // The leading, trailing and bottom insets around the visible area.
    void setSideInsets(double leading, double trailing, double bottom);
    // Room above the visible area for a bar over the scroll view (the find bar),
    // so that the bar covers no text; 0 gives it back.
    void setTopBarHeight(int height);
    int topBarHeight() const { return topBar_; }
    // The clip origin's y: the scroll position less the top inset.
    double clipY() const;
    // Also the end of a live resize keeps this position, not the one before it.
    void scrollClipTo(double y);
    // Whether a live resize has yet to end: until its burst of resizes has
    // been quiet for a moment, when the clip goes back to where it was before
    // the resize unless a scroll chose another place meanwhile.
    bool isSettlingResize() const;
    // The content under the clip moved down by `dy` (lines above what shows
    // changed their height): the clip follows it without painting what shows
    // again, and so does the position a live resize returns to. False when it
    // could not follow exactly (a fraction of a pixel, the end of the range):
    // what shows is to be painted again. The fractions add up: what shows stays
    // within half a pixel of where it stood.
    bool followContent(double dy);
    double visibleHeight() const { return viewport()->height(); }
    // Header plus managed text height; the content widget's height otherwise.
    double contentHeight() const;
    void clampVerticalScroll();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Moves the clip without taking it as a chosen position (clamping, restoring).
    void moveClipTo(double y);

    double topInset_ = 0;
    QMargins sides_;
    int topBar_ = 0;
    std::optional<double> scrollYBeforeLiveResize_;
    // The content's move to come repaints nothing: it follows the content.
    bool following_ = false;
    // How much further than the clip the content moved while followed: the clip
    // moves by whole pixels, the content by any amount.
    double unfollowed_ = 0;
    class QTimer* liveResizeEnd_ = nullptr;
};

}  // namespace scrivlet
