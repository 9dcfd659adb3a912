#pragma once

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/IncrementalMarkdown.h"

#include <QUrl>
#include <QWidget>

#include <QHash>

#include <functional>
#include <vector>

namespace orvel {

// The chat's Markdown as a column of blocks, one selectable text view each.
// Documents are built from the parse with text cursors, never from HTML. A link
// opens only when it is http, https or mailto. Main thread.
//
// The blocks are placed by the view itself, not by a layout: each block's
// height is remembered per width, and a change places only the blocks from the
// first changed one on. (Qt's box layouts remember one width each and are
// asked for several in one pass, so each pass walked every block of a long
// reply again.)
class MarkdownTextView : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        int blockGap = 8;
        int listIndent = 12;
        int listMarkerSlot = 20;
    };

    explicit MarkdownTextView(QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    // Parses and shows `text` followed by `closing` (markup that closes what is
    // open at its end). A text that grew at its end is parsed again only from
    // its last stable block on (IncrementalMarkdown); blocks that did not change
    // keep their views and a block whose text changed is refilled in place, so
    // a frame of a growing reply costs what arrived, not the whole reply.
    void setMarkdown(const QString& text, const ChatMarkdown::Style& style, const Layout& layout,
                     const QString& closing = {});
    void setMarkdown(const QString& text, const ChatMarkdown::Style& style) { setMarkdown(text, style, Layout{}); }

    const QList<ChatMarkdown::Block>& blocks() const { return blocks_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

    // Opens a link that passed the scheme check; the default hands it to the desktop.
    void setLinkOpener(std::function<void(const QUrl&)> opener);
    // Asks before a link whose text reads as another address is opened
    // (`shownAs` the text); the default is the question the Markdown tab asks
    // (confirmOpeningLink).
    void setLinkConfirmer(std::function<bool(const QUrl& url, const QString& shownAs)> confirmer);

    // What a click on a link with this href and text does: opens it through
    // the opener when it is safe, after asking when its text reads as another
    // address, and reports whether it did. A pointer resting on a link shows
    // where it goes.
    bool activateLink(const QString& href, const QString& text = {});

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class BlockView;
    QWidget* makeBlockWidget(const ChatMarkdown::Block& block, QWidget* parent, BlockView** text);
    // The height of block `index` at `width`, remembered until it changes.
    int blockHeight(size_t index, int width) const;
    // Places the blocks from `from` on at the current width.
    void place(size_t from);
    // The holder of block `index`, made when missing.
    QWidget* pageFor(size_t index);

    // Refills the view of block `index` when its shape (kind, level, marker)
    // is the same as `block`'s; false when it has to be built anew.
    bool refill(size_t index, const ChatMarkdown::Block& block);

    ChatMarkdown::IncrementalMarkdown parser_;
    QList<ChatMarkdown::Block> blocks_;
    std::vector<QWidget*> blockWidgets_;
    std::vector<BlockView*> blockTexts_;  // the text view inside each block's widget
    // Per block, its height at the widths asked for.
    mutable std::vector<QHash<int, int>> heights_;
    // Blocks sit in holders of a fixed count ("pages"), so that painting and
    // hit testing a long reply look at a few dozen widgets, not every block.
    std::vector<QWidget*> pages_;
    // Blocks from this one on are placed again at the next layout request;
    // the ones before it sit where the width placedWidth_ put them.
    size_t dirtyFrom_ = 0;
    int placedWidth_ = -1;
    ChatMarkdown::Style style_;
    Layout layout_;
    bool hasStyle_ = false;
    QString text_;
    QString closing_;
    std::function<void(const QUrl&)> opener_;
    std::function<bool(const QUrl&, const QString&)> confirmer_;
};

}  // namespace orvel
