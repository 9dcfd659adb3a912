#pragma once

// The sideways-scrolling view laid exactly over one rendered table's reserved
// space in the text view, holding the table's TableGridView. A table wider than
// its space scrolls sideways inside it with a thin scroller; a wheel turned more
// sideways than up or down scrolls the table, any other goes on to the document.
// The horizontal offset is recorded in the owning text view by the table's source
// id, so it survives restyles and the overlay being made again. The text view
// creates, moves, re-keys and removes the overlays (NativeTextView's wide-table
// operations). Main thread only.

#include "ScrivletCore/Tables/TableRenderInfo.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace scrivlet {

class NativeTextView;
class TableGridView;

// A scroller that draws only its knob: a pill at most 5 points tall.
class SubtleScroller final : public QScrollBar {
    Q_OBJECT
public:
    explicit SubtleScroller(QWidget* parent = nullptr);
    // The pill drawn for the current knob; empty when the knob is too small.
    QRectF pillRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WideTableOverlay final : public QScrollArea {
    Q_OBJECT
public:
    // The scroller's height (the space the styling reserves under a wide table).
    static constexpr int scrollerHeight = 14;

    WideTableOverlay(qint64 sourceID, SharedTableRenderInfo info, NativeTextView* textView, QWidget* parent);

    qint64 sourceID() const { return sourceID_; }
    void setSourceID(qint64 id) { sourceID_ = id; }
    NativeTextView* ownerTextView() const { return owner_; }
    TableGridView* gridView() const { return grid_; }
    // Where the table starts inside the overlay (a full-width overlay's margin).
    double leftContentInset() const { return leftContentInset_; }
    void setLeftContentInset(double inset);
    // Gives the grid a new render info and fits the content to it.
    void setInfo(SharedTableRenderInfo info);
    // Where the table's text started when the overlay was last placed.
    qsizetype lastLocation = -1;

    int horizontalOffset() const;
    void setHorizontalOffset(int offset);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitContent();

    qint64 sourceID_;
    QPointer<NativeTextView> owner_;
    double leftContentInset_ = 0;
    QWidget* content_ = nullptr;  // the grid at the left inset
    TableGridView* grid_ = nullptr;
};

}  // namespace scrivlet
