#pragma once

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace orvel {

// The chat's Markdown as a column of blocks, one selectable text view each.
// Documents are built from the parse with text cursors, never from HTML. A link
// opens only when it is http, https or mailto. Main thread.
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

    // Parses and shows the text; blocks that did not change keep their views, so
    // a growing reply redraws only its tail.
    void setMarkdown(const QString& text, const ChatMarkdown::Style& style, const Layout& layout);
    void setMarkdown(const QString& text, const ChatMarkdown::Style& style) { setMarkdown(text, style, Layout{}); }

    const QList<ChatMarkdown::Block>& blocks() const { return blocks_; }

    // Opens a link that passed the scheme check; the default hands it to the desktop.
    void setLinkOpener(std::function<void(const QUrl&)> opener);

    // What a click on a link with this href does: opens it through the opener
    // when it is safe, and reports whether it did.
    bool activateLink(const QString& href);

private:
    class BlockView;
    QWidget* makeBlockWidget(const ChatMarkdown::Block& block, QWidget* parent);
    QWidget* pageForNextBlock();

    QVBoxLayout* column_;
    QList<ChatMarkdown::Block> blocks_;
    std::vector<QWidget*> blockWidgets_;
    // Blocks sit in pages of a fixed count, so a change at the end of a long
    // reply lays out one page and the list of pages, not every block.
    std::vector<QWidget*> pages_;
    ChatMarkdown::Style style_;
    Layout layout_;
    bool hasStyle_ = false;
    QString text_;
    std::function<void(const QUrl&)> opener_;
};

}  // namespace orvel
