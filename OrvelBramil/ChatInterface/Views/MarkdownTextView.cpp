#include "OrvelBramil/ChatInterface/Views/MarkdownTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <memory>

namespace orvel {

namespace {

bool sameBlock(const ChatMarkdown::Block& a, const ChatMarkdown::Block& b) {
    if (a.kind != b.kind || a.level != b.level || a.ordered != b.ordered || a.ordinal != b.ordinal
        || a.runs.size() != b.runs.size())
        return false;
    for (qsizetype i = 0; i < a.runs.size(); ++i) {
        if (a.runs[i].text != b.runs[i].text || !(a.runs[i].format == b.runs[i].format))
            return false;
    }
    return true;
}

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
        connect(this, &QTextBrowser::anchorClicked, owner,
                [owner](const QUrl& url) { owner->activateLink(url.toString(QUrl::FullyEncoded)); });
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

private:
    mutable QHash<int, int> heights_;
    mutable std::unique_ptr<QTextDocument> measure_;
};

MarkdownTextView::MarkdownTextView(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MarkdownTextView::~MarkdownTextView() = default;

void MarkdownTextView::setLinkOpener(std::function<void(const QUrl&)> opener) {
    opener_ = std::move(opener);
}

bool MarkdownTextView::activateLink(const QString& href) {
    const auto url = ChatMarkdown::openableLink(href);
    if (!url)
        return false;
    if (opener_)
        opener_(*url);
    return true;
}

QWidget* MarkdownTextView::makeBlockWidget(const ChatMarkdown::Block& block, QWidget* parent) {
    using Kind = ChatMarkdown::Block::Kind;
    switch (block.kind) {
    case Kind::CodeBlock: {
        auto* box = new CodeBox(style_.codeFill, parent);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 10, 10, 10);
        auto* view = new BlockView(this, box);
        view->setBlock(block, style_);
        inner->addWidget(view);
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
        return row;
    }
    case Kind::Quote: {
        auto* view = new BlockView(this, parent);
        view->setBlock(block, style_);
        auto* dim = new QGraphicsOpacityEffect(view);
        dim->setOpacity(0.75);
        view->setGraphicsEffect(dim);
        return view;
    }
    case Kind::Paragraph:
    case Kind::Heading: break;
    }
    auto* view = new BlockView(this, parent);
    view->setBlock(block, style_);
    return view;
}

namespace {
constexpr int blocksPerPage = 16;
}

QWidget* MarkdownTextView::pageForNextBlock() {
    if (pages_.empty() || pages_.back()->layout()->count() >= blocksPerPage) {
        auto* page = new QWidget(this);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(layout_.blockGap);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        page->setSizePolicy(policy);
        column_->addWidget(page);
        pages_.push_back(page);
    }
    return pages_.back();
}


void MarkdownTextView::setMarkdown(const QString& text, const ChatMarkdown::Style& style, const Layout& layout) {
    const bool styleChanged = !hasStyle_ || style.foreground != style_.foreground || style.accent != style_.accent
                              || style.codeFill != style_.codeFill || style.size != style_.size
                              || layout.blockGap != layout_.blockGap || layout.listIndent != layout_.listIndent
                              || layout.listMarkerSlot != layout_.listMarkerSlot;
    // The reveal redraws 30 times a second; an unchanged text needs no new parse.
    if (!styleChanged && text == text_)
        return;
    text_ = text;
    style_ = style;
    layout_ = layout;
    hasStyle_ = true;
    column_->setSpacing(layout.blockGap);
    QList<ChatMarkdown::Block> next = ChatMarkdown::parseBlocks(text, style);
    qsizetype keep = 0;
    if (!styleChanged) {
        while (keep < next.size() && keep < blocks_.size() && sameBlock(next[keep], blocks_[keep]))
            ++keep;
    }
    for (size_t i = blockWidgets_.size(); i > size_t(keep); --i)
        delete blockWidgets_[i - 1];
    blockWidgets_.resize(size_t(keep));
    while (!pages_.empty() && pages_.back()->layout()->count() == 0) {
        delete pages_.back();
        pages_.pop_back();
    }
    for (QWidget* page : pages_)
        page->layout()->setSpacing(layout.blockGap);
    for (qsizetype i = keep; i < next.size(); ++i) {
        QWidget* page = pageForNextBlock();
        QWidget* w = makeBlockWidget(next[i], page);
        // The layout shows it from the event loop, with every other change of
        // this frame: showing it here would lay out the page at once.
        page->layout()->addWidget(w);
        blockWidgets_.push_back(w);
    }
    blocks_ = std::move(next);
    updateGeometry();
}

}  // namespace orvel
