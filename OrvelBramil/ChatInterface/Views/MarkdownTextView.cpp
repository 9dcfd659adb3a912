#include "OrvelBramil/ChatInterface/Views/MarkdownTextView.h"

#include "OrvelBramil/Foundation/HiddenCharacters.h"
#include "OrvelBramil/Theme/ThemedPrompt.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

namespace orvel {

namespace {


// A rounded box behind a code block.
class CodeBox : public QWidget {
public:
    CodeBox(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, fill_);
    }

private:
    QColor fill_;
};

}  // namespace

// One block's text: read-only, selectable, as tall as its text at the given width.
class MarkdownTextView::BlockView : public QTextBrowser {
public:
    BlockView(MarkdownTextView* owner, QWidget* parent) : QTextBrowser(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setUndoRedoEnabled(false);
        setContextMenuPolicy(Qt::NoContextMenu);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(this, &QTextBrowser::anchorClicked, owner, [this, owner](const QUrl& url) {
            const QString href = url.toString(QUrl::FullyEncoded);
            owner->activateLink(href, clicked_.value_or(QString()));
        });
    }

    void setBlock(const ChatMarkdown::Block& block, const ChatMarkdown::Style& style) {
        ChatMarkdown::fillDocument(*document(), block, style);
        document()->setDocumentMargin(0);
        // Heights are measured on a copy of our own: the shown document is laid
        // out by the browser at its viewport's width whenever it likes, and
        // borrowing it for another width could report a layout of neither
        // (a one-line item measured two lines high, left as blank space).
        measure_.reset(document()->clone());
        heights_.clear();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }

    // Layouts ask every block for its height on each change of the column; a long
    // reply has hundreds of blocks, so heights are laid out once per width.
    int heightForWidth(int width) const override {
        if (const auto it = heights_.constFind(width); it != heights_.constEnd())
            return *it;
        if (!measure_)
            measure_.reset(document()->clone());
        measure_->setTextWidth(width);
        const int height = int(std::ceil(measure_->size().height()));
        if (heights_.size() > 8)
            heights_.clear();
        heights_.insert(width, height);
        return height;
    }

    QSize sizeHint() const override {
        const int w = width() > 0 ? width() : 400;
        return {int(std::ceil(document()->idealWidth())), heightForWidth(w)};
    }

    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextBrowser::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            updateGeometry();
    }

    // The link's text is read where the press was, before the browser tells
    // of the click on its release.
    void mousePressEvent(QMouseEvent* event) override {
        clicked_ = linkTextAt(event->position().toPoint());
        QTextBrowser::mousePressEvent(event);
    }

    // A pointer resting on a link shows the address it opens, whatever its text says.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QString href = anchorAt(help->pos());
            if (href.isEmpty()) {
                QToolTip::hideText();
                return true;
            }
            const std::optional<QUrl> url = ChatMarkdown::openableLink(href);
            QToolTip::showText(help->globalPos(),
                               url ? showHiddenCharacters(url->toString(QUrl::FullyEncoded))
                                   : QStringLiteral("This link does not open: ") + showHiddenCharacters(href),
                               viewport());
            return true;
        }
        return QTextBrowser::viewportEvent(event);
    }

private:
    // The whole text of the link under `point`: the run of characters around
    // it that share its address.
    std::optional<QString> linkTextAt(const QPoint& point) const {
        const QString href = anchorAt(point);
        if (href.isEmpty())
            return std::nullopt;
        const QTextCursor at = cursorForPosition(point);
        const QTextBlock block = at.block();
        QString text;
        bool inLink = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const bool same = fragment.charFormat().anchorHref() == href;
            const bool here = fragment.position() <= at.position() && at.position() <= fragment.position() + fragment.length();
            if (same) {
                text += fragment.text();
                inLink = inLink || here;
            } else if (inLink) {
                break;
            } else {
                text.clear();
            }
        }
        return inLink ? std::optional(text) : std::nullopt;
    }

    std::optional<QString> clicked_;
    mutable QHash<int, int> heights_;
    mutable std::unique_ptr<QTextDocument> measure_;
};

MarkdownTextView::MarkdownTextView(QWidget* parent) : QWidget(parent) {
    opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    confirmer_ = [this](const QUrl& url, const QString& shownAs) { return confirmOpeningLink(this, url, shownAs); };
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MarkdownTextView::~MarkdownTextView() = default;

void MarkdownTextView::setLinkOpener(std::function<void(const QUrl&)> opener) {
    opener_ = std::move(opener);
}

void MarkdownTextView::setLinkConfirmer(std::function<bool(const QUrl&, const QString&)> confirmer) {
    confirmer_ = std::move(confirmer);
}

bool MarkdownTextView::activateLink(const QString& href, const QString& text) {
    const auto url = ChatMarkdown::openableLink(href);
    if (!url)
        return false;
    // A text that reads as another address would hide where the click goes.
    if (ChatMarkdown::textReadsAsAnotherAddress(text, *url) && !(confirmer_ && confirmer_(*url, text)))
        return false;
    if (opener_)
        opener_(*url);
    return true;
}

namespace {
// Blocks per page: enough that a long reply has few pages, few enough that a
// page is cheap to paint and hit-test.
constexpr size_t blocksPerPage = 16;
}  // namespace

QWidget* MarkdownTextView::makeBlockWidget(const ChatMarkdown::Block& block, QWidget* parent, BlockView** text) {
    using Kind = ChatMarkdown::Block::Kind;
    switch (block.kind) {
    case Kind::CodeBlock: {
        auto* box = new CodeBox(style_.codeFill, parent);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 10, 10, 10);
        auto* view = new BlockView(this, box);
        view->setBlock(block, style_);
        inner->addWidget(view);
        *text = view;
        return box;
    }
    case Kind::ListItem: {
        auto* row = new QWidget(parent);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(layout_.listIndent, 0, 0, 0);
        h->setSpacing(4);
        auto* marker = new QLabel(row);
        marker->setTextFormat(Qt::PlainText);
        marker->setFixedWidth(layout_.listMarkerSlot);
        QColor markerColour = style_.foreground;
        markerColour.setAlphaF(markerColour.alphaF() * 0.7);
        QPalette pal = marker->palette();
        pal.setColor(QPalette::WindowText, markerColour);
        marker->setPalette(pal);
        // The marker shares the first line's height so both sit on one baseline.
        const QFontMetrics body(ChatMarkdown::bodyFont(style_.size));
        marker->setFixedHeight(block.ordered ? body.height() + 4 : body.height());
        if (block.ordered) {
            marker->setFont(ChatMarkdown::bodyFont(style_.size));
            marker->setText(QString::number(block.ordinal) + QLatin1Char('.'));
            marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        } else {
            marker->setFont(ChatMarkdown::bodyFont(int(std::lround(style_.size * 0.55))));
            marker->setText(QStringLiteral("\u25CF"));
            marker->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        }
        auto* view = new BlockView(this, row);
        view->setBlock(block, style_);
        h->addWidget(marker, 0, Qt::AlignTop);
        h->addWidget(view, 1);
        *text = view;
        return row;
    }
    case Kind::Quote: {
        auto* view = new BlockView(this, parent);
        view->setBlock(block, style_);
        auto* dim = new QGraphicsOpacityEffect(view);
        dim->setOpacity(0.75);
        view->setGraphicsEffect(dim);
        *text = view;
        return view;
    }
    case Kind::Paragraph:
    case Kind::Heading: break;
    }
    auto* view = new BlockView(this, parent);
    view->setBlock(block, style_);
    *text = view;
    return view;
}

bool MarkdownTextView::refill(size_t index, const ChatMarkdown::Block& block) {
    const ChatMarkdown::Block& shown = blocks_[qsizetype(index)];
    if (shown.kind != block.kind || shown.level != block.level || shown.ordered != block.ordered ||
        shown.ordinal != block.ordinal)
        return false;
    blockTexts_[index]->setBlock(block, style_);
    return true;
}

int MarkdownTextView::blockHeight(size_t index, int width) const {
    QHash<int, int>& known = heights_[index];
    if (const auto it = known.constFind(width); it != known.constEnd())
        return *it;
    QWidget* block = blockWidgets_[index];
    int height = block->heightForWidth(width);
    if (height < 0)
        height = block->sizeHint().height();
    if (known.size() >= 4)
        known.clear();
    known.insert(width, height);
    return height;
}

int MarkdownTextView::heightForWidth(int width) const {
    // The blocks placed at this width sit where their heights put them: only
    // the rest is added up.
    size_t from = 0;
    int height = 0;
    if (width == placedWidth_ && dirtyFrom_ > 0 && dirtyFrom_ <= blockWidgets_.size()) {
        const QWidget* last = blockWidgets_[dirtyFrom_ - 1];
        height = last->parentWidget()->y() + last->y() + last->height();
        from = dirtyFrom_;
    }
    for (size_t i = from; i < blockWidgets_.size(); ++i)
        height += blockHeight(i, width) + (i > 0 ? layout_.blockGap : 0);
    return height;
}

QSize MarkdownTextView::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QWidget* MarkdownTextView::pageFor(size_t index) {
    const size_t page = index / blocksPerPage;
    while (pages_.size() <= page) {
        // A plain holder, placed by hand like the blocks: painting and hit
        // testing look at a page's blocks only when the page is concerned.
        auto* holder = new QWidget(this);
        pages_.push_back(holder);
    }
    return pages_[page];
}

void MarkdownTextView::place(size_t from) {
    const int w = width();
    if (w <= 0)
        return;  // not laid out yet; the first resize places everything
    if (w != placedWidth_)
        from = 0;
    const size_t count = blockWidgets_.size();
    from = std::min(from, count);
    const int gap = layout_.blockGap;
    size_t page = from / blocksPerPage;
    int pageTop = 0;
    if (page > 0 && page <= pages_.size()) {
        const QWidget* before = pages_[page - 1];
        pageTop = before->y() + before->height() + gap;
    }
    for (; page < pages_.size(); ++page) {
        const size_t first = page * blocksPerPage;
        const size_t last = std::min(count, first + blocksPerPage);
        const size_t start = std::max(first, std::min(from, last));
        int y = 0;
        if (start > first) {
            const QWidget* before = blockWidgets_[start - 1];
            y = before->y() + before->height() + gap;
        }
        for (size_t i = start; i < last; ++i) {
            const QRect geometry(0, y, w, blockHeight(i, w));
            if (blockWidgets_[i]->geometry() != geometry)
                blockWidgets_[i]->setGeometry(geometry);
            if (blockWidgets_[i]->isHidden())
                blockWidgets_[i]->show();
            y += geometry.height() + gap;
        }
        const int pageHeight = last > first ? y - gap : 0;
        const QRect pageGeometry(0, pageTop, w, pageHeight);
        if (pages_[page]->geometry() != pageGeometry)
            pages_[page]->setGeometry(pageGeometry);
        if (pages_[page]->isHidden())
            pages_[page]->show();
        pageTop += pageHeight + gap;
    }
    placedWidth_ = w;
    dirtyFrom_ = count;
}

void MarkdownTextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(event->oldSize().width() != event->size().width() ? 0 : dirtyFrom_);
}

bool MarkdownTextView::event(QEvent* event) {
    // Blocks changed (setMarkdown posts this, compressed with the rest of the
    // frame's changes): they and the blocks after them are placed.
    if (event->type() == QEvent::LayoutRequest) {
        place(dirtyFrom_);
        return true;
    }
    return QWidget::event(event);
}

void MarkdownTextView::setMarkdown(const QString& text, const ChatMarkdown::Style& style, const Layout& layout,
                                   const QString& closing) {
    const bool styleChanged = !hasStyle_ || style.foreground != style_.foreground || style.accent != style_.accent
                              || style.codeFill != style_.codeFill || style.size != style_.size
                              || layout.blockGap != layout_.blockGap || layout.listIndent != layout_.listIndent
                              || layout.listMarkerSlot != layout_.listMarkerSlot;
    // The reveal redraws 30 times a second; an unchanged text needs no new parse.
    if (!styleChanged && text == text_ && closing == closing_)
        return;
    text_ = text;
    closing_ = closing;
    style_ = style;
    layout_ = layout;
    hasStyle_ = true;
    QList<ChatMarkdown::Block> next = parser_.parse(text, closing, style);
    qsizetype keep = 0;
    if (!styleChanged) {
        // The blocks the parser carried over are the very ones shown.
        keep = std::min({parser_.carriedBlocks(), next.size(), blocks_.size()});
        while (keep < next.size() && keep < blocks_.size() && next[keep] == blocks_[keep])
            ++keep;
    }
    // A block that grew (the one the reply is writing) keeps its view.
    size_t refilled = size_t(keep);
    if (!styleChanged) {
        while (refilled < blockWidgets_.size() && qsizetype(refilled) < next.size() &&
               refill(refilled, next[qsizetype(refilled)]))
            ++refilled;
    }
    for (size_t i = blockWidgets_.size(); i > refilled; --i)
        delete blockWidgets_[i - 1];
    blockWidgets_.resize(refilled);
    blockTexts_.resize(refilled);
    while (pages_.size() > (refilled + blocksPerPage - 1) / blocksPerPage) {
        delete pages_.back();
        pages_.pop_back();
    }
    for (qsizetype i = qsizetype(refilled); i < next.size(); ++i) {
        BlockView* blockText = nullptr;
        // Shown when placed, with every other change of this frame.
        QWidget* w = makeBlockWidget(next[i], pageFor(size_t(i)), &blockText);
        blockWidgets_.push_back(w);
        blockTexts_.push_back(blockText);
    }
    // Heights are remembered for the blocks that stayed as they were.
    heights_.resize(blockWidgets_.size());
    for (size_t i = size_t(keep); i < heights_.size(); ++i)
        heights_[i].clear();
    dirtyFrom_ = std::min(dirtyFrom_, size_t(keep));
    blocks_ = std::move(next);
    updateGeometry();
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

}  // namespace orvel
