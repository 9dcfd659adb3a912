/*
 * Shows one deck as a slide list with canvas and form, or as JSON source, and keeps these views
 * equal by passing edits through the buffer's text. An edit in the list, form or name field
 * changes document_, commit() writes it to the buffer without raising the revision, and render()
 * refills the widgets. Text from elsewhere raises the revision and comes in through
 * syncFromBuffer(). Typed source goes to applySource(), which stores it even when it does not
 * parse; canEdit() then blocks the other edits. While code fills widgets, rendering_ mutes their
 * signals. The buffer is attached when the panel is first shown.
 */
#include "OrvelBramil/Slides/Views/SlidesPanel.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/Slides/QDFThemeColors.h"
#include "OrvelBramil/Slides/SlideCanvas.h"
#include "OrvelBramil/Slides/SlidesBuffer.h"
#include "OrvelBramil/Slides/SlidesWorkspace.h"
#include "OrvelBramil/Slides/Views/SlideCanvasView.h"
#include "OrvelBramil/Slides/Views/SlideForm.h"
#include "OrvelBramil/Slides/Views/WorkspaceSlides.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

using namespace Qt::StringLiterals;

// What every thumbnail is drawn with; refreshed by each render. Outside the
// anonymous namespace: the panel's own Thumbnails is one.
struct ThumbnailStyle {
    QDFThemeColors colours;
    // The folder the deck's file lies in; absent while the deck has no local file.
    std::optional<QString> baseDirectory;
    QColor number;
    QColor selection;
};

namespace {

const QColor kOrange(255, 149, 0);
constexpr int kThumbnailHeight = 64;
// The item role under which renderList() stores a slide's JSON object and from which the delegate
// reads it back.
constexpr int kSlideRole = Qt::UserRole + 1;

// A row of the slide list: the slide's 1-based position, then the slide as a
// compact card 64 px high.
class SlideRowDelegate final : public QStyledItemDelegate {
public:
    SlideRowDelegate(const ThumbnailStyle* style, QObject* parent) : QStyledItemDelegate(parent), style_(style) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Narrow, so that the list never scrolls sideways; the row is as wide as the list.
        return {8 + 16 + 8 + 16 + 8, 6 + kThumbnailHeight + 6};
    }

    // The card 64 high, or as large as a narrow list leaves room for.
    static QRectF thumbnailRect(const QRect& row) {
        // A row spends 8 before the number, 16 on it, 8 after it and 8 at its right end; the card
        // takes the rest, from 16 up to 113 wide. A row 120 wide leaves a card of 80 by 45; one
        // 168 wide would leave 128, so the card stops at 113 by about 63.6.
        const QRect top = row.adjusted(8, 6, 0, 0);
        const qreal width = std::clamp(row.width() - (8 + 16 + 8 + 8), 16, int(kThumbnailHeight * 16.0 / 9.0));
        return {qreal(top.left() + 16 + 8), qreal(top.top()), width, width * 9.0 / 16.0};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view draws its rows with one painter, so the font, pen and brush set here must not
        // reach the next row.
        painter->save();
        if (option.state & QStyle::State_Selected) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(style_->selection);
            painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
        }
        QFont number = systemFont(10);
        number.setStyleHint(QFont::Monospace);
        painter->setFont(number);
        painter->setPen(style_->number);
        const QRect top = option.rect.adjusted(8, 6, 0, 0);
        // The number comes from the row's position and is not stored with the slide, so rows
        // renumber themselves when slides are moved, added or deleted.
        painter->drawText(QRect(top.left(), top.top(), 16, 14), Qt::AlignRight | Qt::AlignTop,
                          QString::number(index.row() + 1));
        SlideCanvas canvas{index.data(kSlideRole).toJsonObject(), style_->colours, true, style_->baseDirectory};
        canvas.picturesBeside = true;
        canvas.paint(*painter, thumbnailRect(option.rect));
        painter->restore();
    }

private:
    // Borrowed from the panel and read afresh at each paint, so renderList() restyles the rows by
    // refilling it, without touching the delegate. It has to stay alive for as long as the list
    // can paint.
    const ThumbnailStyle* style_;
};

// A hooked arrow pointing back (undo) or, mirrored, forth (redo). Drawn, not
// lettered, so that the header's width never depends on a font.
QIcon historyIcon(bool forth, const QColor& colour) {
    QIcon icon;
    // Two pixmaps, 16 and 32 pixels square. The device pixel ratio makes both 16 by 16 in painter
    // units, so the same coordinates serve ordinary and double-density screens.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (forth) {
            // Together these map x to 16 - x: the arrow's tip at 3.5 lands at 12.5 and points the
            // other way.
            painter.translate(16, 0);
            painter.scale(-1, 1);
        }
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath hook(QPointF(12.5, 12.5));
        hook.cubicTo(12.5, 7.5, 10, 5.5, 6.5, 5.5);
        hook.lineTo(3.5, 5.5);
        hook.moveTo(6.5, 2.5);
        hook.lineTo(3.5, 5.5);
        hook.lineTo(6.5, 8.5);
        painter.drawPath(hook);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Fixed as plain text because the panel's message label, made here too, shows load errors, and
    // characters such as "<" in them must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The "No slide" state of an empty deck.
QWidget* makeEmptyState(QWidget* parent) {
    auto* empty = new QWidget(parent);
    empty->setObjectName(u"noSlideState"_s);
    empty->setMinimumHeight(240);
    auto* column = new QVBoxLayout(empty);
    column->addStretch(1);
    auto* symbol = new QLabel(u"\u2750"_s, empty);  // two overlapping rectangles
    symbol->setFont(systemFont(28));
    symbol->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(u"No slide"_s, empty);
    title->setFont(systemFont(15, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(secondaryLabel(u"Add a slide to get started."_s, empty), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

}  // namespace

// Lets the panel hold the style through a pointer to a nested type of its own, while the delegate
// takes it as a plain ThumbnailStyle.
struct SlidesPanel::Thumbnails : ThumbnailStyle {};

// The workspace is borrowed and must outlive the panel.
SlidesPanel::SlidesPanel(const QUuid& tabID, SlidesWorkspace& workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(&workspace), thumbnails_(std::make_unique<Thumbnails>()) {
    build();
}

// Wraps the store in an adapter that this panel owns; workspace_ points at that adapter, so the
// rest of the code is the same for both constructors.
SlidesPanel::SlidesPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent)
    : QWidget(parent),
      tabID_(tabID),
      ownedWorkspace_(std::make_unique<WorkspaceSlides>(workspace)),
      thumbnails_(std::make_unique<Thumbnails>()) {
    workspace_ = ownedWorkspace_.get();
    build();
}

// Defined here, where Thumbnails is a complete type, as its unique_ptr needs in order to delete
// it.
SlidesPanel::~SlidesPanel() = default;

void SlidesPanel::build() {
    setObjectName(u"slidesPanel"_s);
    setAutoFillBackground(true);
    auto* column = makeTightColumn(this);
    // Page 0 is the waiting indicator and page 1 the body. render() chooses between them by index,
    // so the two must be added in this order.
    outer_ = new QStackedWidget(this);
    column->addWidget(outer_);
    outer_->addWidget(makeWaitingIndicator(outer_));

    auto* body = new QWidget(outer_);
    auto* bodyColumn = makeTightColumn(body);
    bodyColumn->addWidget(buildHeader());
    bodyColumn->addWidget(makeDivider(body, Qt::Horizontal));
    // The first action writes the deck over the file changed on disk and hands back the error
    // sentence of save(), or nothing when it succeeded or no buffer is attached. The second only
    // ends the question.
    conflictBar_ = new DiskConflictBar(
        [this]() -> std::optional<QString> { return buffer_ ? buffer_->save(SaveMode::Overwrite) : std::nullopt; },
        [this] {
            if (buffer_)
                buffer_->dismissDiskConflict();
        },
        body);
    bodyColumn->addWidget(conflictBar_);
    // The same kind of bar asks about text that is not a deck. The permission has to come before
    // the save, which would otherwise be refused for the same reason again. No error is returned,
    // because saveDeck() reports a failure to the person itself.
    invalidTextBar_ = new DiskConflictBar(
        [this]() -> std::optional<QString> {
            if (buffer_) {
                buffer_->allowInvalidText();
                workspace_->saveDeck(tabID_);
            }
            return std::nullopt;
        },
        [this] {
            if (buffer_)
                buffer_->dismissInvalidText();
        },
        body);
    invalidTextBar_->setObjectName(u"invalidTextBar"_s);
    bodyColumn->addWidget(invalidTextBar_);
    main_ = new QStackedWidget(body);
    main_->setObjectName(u"slidesMainArea"_s);
    message_ = secondaryLabel(QString(), main_);
    message_->setObjectName(u"slidesMessage"_s);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setContentsMargins(16, 16, 16, 16);
    main_->addWidget(message_);
    loading_ = makeWaitingIndicator(main_);
    main_->addWidget(loading_);
    sourcePage_ = buildSourceEditor();
    main_->addWidget(sourcePage_);
    deckEditor_ = buildDeckEditor();
    main_->addWidget(deckEditor_);
    bodyColumn->addWidget(main_, 1);
    outer_->addWidget(body);
    // Runs after the header and both editors are built, since it colours labels and buttons that
    // they create.
    applyColours();
    render();
}

QWidget* SlidesPanel::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(u"slidesHeader"_s);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(4);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    column->addLayout(row);
    nameField_ = new QLineEdit(header);
    nameField_->setObjectName(u"deckNameField"_s);
    nameField_->setPlaceholderText(u"Deck name"_s);
    nameField_->setFrame(false);
    nameField_->setFont(systemFont(13, QFont::DemiBold));
    nameField_->setMinimumWidth(60);
    // textEdited, unlike textChanged, is not sent for setText(), so a name filled in by
    // renderHeader() does not come back as an edit.
    connect(nameField_, &QLineEdit::textEdited, this, &SlidesPanel::setDeckName);
    row->addWidget(nameField_, 1);
    editedBadge_ = new QLabel(u"Edited"_s, header);
    editedBadge_->setObjectName(u"editedBadge"_s);
    editedBadge_->setFont(systemFont(10, QFont::DemiBold));
    row->addWidget(editedBadge_);
    // Under the row, the whole sentence wrapped to the pane's width: cut to
    // fit beside the name it said nothing.
    headerBanner_ = new QLabel(header);
    headerBanner_->setObjectName(u"headerParseBanner"_s);
    headerBanner_->setTextFormat(Qt::PlainText);
    headerBanner_->setWordWrap(true);
    headerBanner_->setFont(systemFont(10));
    lastValidButton_ = new ElidedToolButton(u"Use Last Valid Deck"_s, header);
    lastValidButton_->setObjectName(u"lastValidDeckButton"_s);
    lastValidButton_->setToolTip(u"Replaces the source text with the deck the canvas shows."_s);
    lastValidButton_->setFont(systemFont(11));
    connect(lastValidButton_, &QToolButton::clicked, this, &SlidesPanel::useLastValidDeck);
    row->addWidget(lastValidButton_);
    row->addStretch(0);
    // Makes a button without its icon: that is drawn in a theme colour and set by applyColours(),
    // again after each theme change.
    const auto historyButton = [header, row](const QString& name, const QString& text, QKeySequence::StandardKey key) {
        auto* button = new QToolButton(header);
        button->setObjectName(name);
        button->setText(text);
        button->setAccessibleName(text);
        button->setToolTip(text + u" ("_s + QKeySequence(key).toString(QKeySequence::NativeText) + u")"_s);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        row->addWidget(button);
        return button;
    };
    undoButton_ = historyButton(u"deckUndoButton"_s, u"Undo"_s, QKeySequence::Undo);
    connect(undoButton_, &QToolButton::clicked, this, &SlidesPanel::undo);
    redoButton_ = historyButton(u"deckRedoButton"_s, u"Redo"_s, QKeySequence::Redo);
    connect(redoButton_, &QToolButton::clicked, this, &SlidesPanel::redo);
    sourceToggle_ = new QToolButton(header);
    sourceToggle_->setObjectName(u"sourceToggle"_s);
    sourceToggle_->setCheckable(true);
    sourceToggle_->setFont(systemFont(11));
    // Also fires when renderHeader() sets the check mark; setShowSource() then finds its state
    // unchanged and returns, which ends the round.
    connect(sourceToggle_, &QToolButton::toggled, this, &SlidesPanel::setShowSource);
    row->addWidget(sourceToggle_);
    column->addWidget(headerBanner_);
    return header;
}

QWidget* SlidesPanel::buildDeckEditor() {
    // The slide list and the canvas side by side, the slide's fields under
    // both: the fields get the whole width of the pane, however narrow, and
    // the canvas shrinks instead.
    auto* editor = new QWidget(this);
    editor->setObjectName(u"deckEditor"_s);
    auto* editorColumn = makeTightColumn(editor);
    splitter_ = new QSplitter(Qt::Horizontal, editor);
    splitter_->setObjectName(u"deckSplitter"_s);
    splitter_->setChildrenCollapsible(false);

    auto* left = new QWidget(splitter_);
    left->setObjectName(u"slideListPane"_s);
    left->setAutoFillBackground(true);
    left->setMinimumWidth(140);
    left->setMaximumWidth(220);
    auto* leftColumn = makeTightColumn(left);
    auto* listHeader = new QWidget(left);
    auto* headerRow = new QHBoxLayout(listHeader);
    headerRow->setContentsMargins(10, 8, 10, 8);
    auto* title = secondaryLabel(u"Slides"_s, listHeader);
    title->setFont(systemFont(10, QFont::DemiBold));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    addButton_ = new QToolButton(listHeader);
    addButton_->setObjectName(u"addSlideButton"_s);
    addButton_->setText(u"+"_s);
    addButton_->setToolTip(u"Add slide"_s);
    addButton_->setAutoRaise(true);
    connect(addButton_, &QToolButton::clicked, this, &SlidesPanel::addSlide);
    headerRow->addWidget(addButton_);
    removeButton_ = new QToolButton(listHeader);
    removeButton_->setObjectName(u"deleteSlideButton"_s);
    removeButton_->setText(u"\u2212"_s);
    removeButton_->setToolTip(u"Delete slide"_s);
    removeButton_->setAutoRaise(true);
    connect(removeButton_, &QToolButton::clicked, this, &SlidesPanel::deleteSelectedSlide);
    headerRow->addWidget(removeButton_);
    leftColumn->addWidget(listHeader);
    leftColumn->addWidget(makeDivider(left, Qt::Horizontal));

    list_ = new QListWidget(left);
    list_->setObjectName(u"slideList"_s);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A narrow list draws smaller cards instead of scrolling sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setItemDelegate(new SlideRowDelegate(thumbnails_.get(), list_));
    // The thumbnails' pictures are read beside the main thread: drawn again when they come.
    connect(&NamedPictureCache::shared(), &NamedPictureCache::arrived, list_->viewport(),
            qOverload<>(&QWidget::update));
    // The tab shown takes the keys in its list of slides, where Ctrl+Z undoes.
    setFocusProxy(list_);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // A render sets the current row itself, and row -1 means that the list has no current row;
        // neither is a choice made by the person.
        if (!rendering_ && row >= 0)
            setSelectedIndex(row);
    });
    // The list has already moved its row; the deck follows once the drop has ended.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int destination) {
                if (rendering_)
                    return;
                QMetaObject::invokeMethod(this, [this, start, destination] { moveSlide(start, destination); },
                                          Qt::QueuedConnection);
            });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = list_->indexAt(at).row();
        // Below the last slide indexAt() finds no item and gives row -1. The menu's actions both
        // change the deck, so no menu opens while editing is blocked.
        if (row < 0 || !canEdit())
            return;
        QMenu menu(this);
        menu.addAction(u"Duplicate"_s, this, [this, row] { duplicateSlide(row); });
        menu.addAction(u"Delete"_s, this, [this, row] { deleteSlide(row); });
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
    leftColumn->addWidget(list_, 1);

    // No wider than the narrowest workspace pane leaves beside the slide list:
    // the canvas fits itself to what is there.
    auto* right = new QWidget(splitter_);
    auto* rightColumn = makeTightColumn(right);
    canvasScroll_ = new QScrollArea(right);
    canvasScroll_->setObjectName(u"canvasScroll"_s);
    canvasScroll_->setFrameShape(QFrame::NoFrame);
    canvasScroll_->setWidgetResizable(true);
    canvasScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvasHolder_ = new QWidget(canvasScroll_);
    auto* holderColumn = new QVBoxLayout(canvasHolder_);
    holderColumn->setContentsMargins(16, 16, 16, 16);
    canvas_ = new SlideCanvasView(canvasHolder_);
    canvas_->setObjectName(u"slideCanvas"_s);
    canvas_->setMaximumWidth(900);
    holderColumn->addWidget(canvas_, 0, Qt::AlignHCenter | Qt::AlignTop);
    emptyState_ = makeEmptyState(canvasHolder_);
    holderColumn->addWidget(emptyState_);
    holderColumn->addStretch(1);
    canvasScroll_->setWidget(canvasHolder_);
    // The viewport is watched, not the panel, because its size is the room the slide has: dragging
    // the splitter changes it without resizing the panel.
    canvasScroll_->viewport()->installEventFilter(this);
    rightColumn->addWidget(canvasScroll_, 1);
    formFrame_ = new QWidget(editor);
    auto* formColumn = makeTightColumn(formFrame_);
    formColumn->addWidget(makeDivider(formFrame_, Qt::Horizontal));
    auto* formScroll = new QScrollArea(formFrame_);
    formColumn->addWidget(formScroll);
    formScroll->setObjectName(u"slideFormArea"_s);
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setWidgetResizable(true);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->setMinimumHeight(180);
    formScroll->setMaximumHeight(260);
    form_ = new SlideForm(formScroll);
    form_->setOnChange(
        [this](const QString& field, const SlideForm::Change& change) { editSelectedSlide(field, change); });
    formScroll->setWidget(form_);
    // The fields never run under the scroll bar that their height may bring.
    formScroll->setMinimumWidth(form_->minimumSizeHint().width() + formScroll->verticalScrollBar()->sizeHint().width() +
                                2 * formScroll->frameWidth());

    // The slide view's undo; a focused field takes the keys for its own text first.
    for (const auto& [key, step] :
         {std::pair{QKeySequence::Undo, &SlidesPanel::undo}, std::pair{QKeySequence::Redo, &SlidesPanel::redo}}) {
        // Limited to the deck editor and its children, so these keys step through the deck's
        // history from here, while the source page, a separate widget, keeps its editor's own
        // undo.
        auto* shortcut = new QShortcut(key, editor, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, step);
    }

    splitter_->addWidget(left);
    splitter_->addWidget(right);
    // Added width goes to the canvas; the list keeps what it has until the person drags the
    // handle, within its limits of 140 and 220.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({168, 600});
    editorColumn->addWidget(splitter_, 1);
    editorColumn->addWidget(formFrame_);
    return editor;
}

QWidget* SlidesPanel::buildSourceEditor() {
    auto* page = new QWidget(this);
    page->setObjectName(u"sourcePage"_s);
    auto* column = makeTightColumn(page);
    sourceEditor_ = new QPlainTextEdit(page);
    sourceEditor_->setObjectName(u"deckSourceEditor"_s);
    sourceEditor_->setFrameShape(QFrame::NoFrame);
    sourceEditor_->setFont(monospacedBodyFont());
    sourceEditor_->document()->setDocumentMargin(8);
    sourceEditor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // JSON reads left to right: a line holding only a Hebrew string keeps its
    // indentation on the left, the string itself still read right to left.
    QTextOption option = sourceEditor_->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    sourceEditor_->document()->setDefaultTextOption(option);
    connect(sourceEditor_, &QPlainTextEdit::textChanged, this, [this] {
        // showSourceText() raises the flag while it writes, so what gets past this line is a
        // change made in the editor: typing, pasting or the editor's own undo.
        if (rendering_)
            return;
        sourceDraft_ = sourceEditor_->toPlainText();
        applySource(sourceDraft_);
    });
    column->addWidget(sourceEditor_, 1);
    sourceBanner_ = new QLabel(page);
    sourceBanner_->setObjectName(u"sourceParseBanner"_s);
    sourceBanner_->setTextFormat(Qt::PlainText);
    sourceBanner_->setFont(captionFont());
    sourceBanner_->setContentsMargins(10, 6, 10, 6);
    column->addWidget(sourceBanner_);
    return page;
}

// Asking for the buffer makes and starts it, so this waits until the panel is shown: a tab that
// stays hidden does not start reading its file from here. If the workspace has no buffer yet, the
// next show asks again.
void SlidesPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attachBuffer();
}

bool SlidesPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvasScroll_->viewport() && event->type() == QEvent::Resize)
        fitCanvas();
    return QWidget::eventFilter(watched, event);
}

void SlidesPanel::fitCanvas() {
    // The whole slide in the room above the form, padded 16 on each side and
    // at most 900 wide: a slide cut off behind a scroll bar hides its end.
    const QSize room = canvasScroll_->viewport()->size() - QSize(32, 32);
    // A viewport of 632 by 302 leaves room for 600 by 270. The height is the limit there, so the
    // card becomes 480 by 270 and the spare width stays empty at its sides.
    const QSizeF card = SlideCanvas::cardSize(QSizeF(std::min(900, room.width()), room.height()));
    // In a very small pane the room can shrink to nothing or below zero after the padding is taken
    // off; the canvas still keeps a width of 100.
    const int width = std::max(100, int(card.width()));
    canvas_->setFixedSize(width, canvas_->heightForWidth(width));
}

bool SlidesPanel::event(QEvent* event) {
    if (isThemeChange(event))
        applyColours();
    return QWidget::event(event);
}

// The badge's style sheet, the drawn icons and the banners' palettes hold fixed colours that do
// not follow the theme, so they are made again at each theme change. The render at the end
// refreshes the colours of the slide list, which renderList() takes from the theme.
void SlidesPanel::applyColours() {
    applyPanelPalette(this);
    const AppTheme theme = AppTheme::of(this);
    QColor fill = theme.accent;
    fill.setAlphaF(0.12f);
    editedBadge_->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 7px; padding: 2px 6px; }"_s.arg(
        cssColour(theme.accent), cssColour(fill)));
    undoButton_->setIcon(historyIcon(false, theme.headerForeground));
    redoButton_->setIcon(historyIcon(true, theme.headerForeground));
    for (QWidget* orange : {static_cast<QWidget*>(headerBanner_), static_cast<QWidget*>(sourceBanner_)}) {
        QPalette palette = orange->palette();
        palette.setColor(QPalette::WindowText, kOrange);
        orange->setPalette(palette);
    }
    render();
}

void SlidesPanel::attachBuffer() {
    if (buffer_)
        return;
    SlidesBuffer* buffer = workspace_->slidesBuffer(tabID_);
    if (!buffer)
        return;
    buffer_ = buffer;
    // The two signals are kept apart on purpose: `changed` redraws from what the panel already
    // holds, `revisionChanged` reads the text again. The panel's own edits leave the revision
    // alone, so they do not return as foreign text and rebuild document_ from outside while a
    // commit is under way.
    connect(buffer, &SlidesBuffer::changed, this, &SlidesPanel::render);
    connect(buffer, &SlidesBuffer::revisionChanged, this, &SlidesPanel::syncFromBuffer);
    connect(buffer, &SlidesBuffer::undoStateChanged, this, &SlidesPanel::renderHeader);
    // A buffer that was loaded before this panel was attached has already sent its signals, so its
    // present text is read once here.
    syncFromBuffer();
}

// The slide to show for the present selection, without changing it: selectedIndex_ 5 in a deck of
// three slides gives 2. An empty deck gives 0, which is no valid position there, so a caller has
// to compare the result with the number of slides.
qint64 SlidesPanel::clampedIndex() const {
    const qsizetype count = document_ ? document_->slides().size() : 0;
    if (count == 0)
        return 0;
    return std::clamp<qint64>(selectedIndex_, 0, count - 1);
}

// Whether document_ may be written out at all. A document holding a fallback, or one whose file
// failed to load, does not stand for the person's deck and must not replace it.
bool SlidesPanel::showsValidDeck() const {
    return document_ && !document_->holdsFallback() && buffer_ && !buffer_->loadError();
}

bool SlidesPanel::canEdit() const {
    // The parse message stands for text in the buffer that the document does
    // not show: an edit here would write the document over it.
    return showsValidDeck() && !parseBanner_;
}

void SlidesPanel::useLastValidDeck() {
    if (!showsValidDeck() || !parseBanner_)
        return;
    parseBanner_.reset();
    // With no step name this becomes an undo step of its own, so undo brings back the source text
    // that is replaced here.
    commit();
    render();
}

void SlidesPanel::syncFromBuffer() {
    if (!buffer_)
        return;
    appliedRevision_ = buffer_->revision();
    // Built anew instead of updated, so no deck from the earlier text stays behind when the new
    // text does not parse.
    document_.emplace(buffer_->json());
    parseBanner_ = document_->parseError();
    const qsizetype count = document_->slides().size();
    // The selection keeps its position when the new deck still has it and otherwise moves to the
    // last slide: position 4 becomes 2 in a deck of three.
    if (selectedIndex_ >= count)
        selectedIndex_ = count == 0 ? 0 : count - 1;
    setSourceDraft(buffer_->json());
    render();
}

// The common way out for edits made to document_: callers change it first, then commit, then set
// the selection and render. A non-empty `step` lets a run of edits under the same name share one
// undo step.
void SlidesPanel::commit(const QString& step) {
    if (!document_ || !buffer_)
        return;
    const QString text = document_->serialised();
    // `false` keeps the revision still, so syncFromBuffer() does not run for the panel's own edit.
    buffer_->updateJSON(text, false, step);
    // Parsed again from the text just stored, so that the views show what a reader of that text
    // would get.
    document_.emplace(text);
    setSourceDraft(text);
}

// Callers pass text that the buffer already has, and an identical text changes nothing there. With
// the source view open, applying it therefore serves to bring document_ and the parse message up
// to date and to render.
void SlidesPanel::setSourceDraft(const QString& text) {
    sourceDraft_ = text;
    showSourceText(text);
    if (showSource_)
        applySource(text);
}

void SlidesPanel::showSourceText(const QString& text) {
    // Text that is already shown is left alone, which keeps the caret in place and the editor's
    // undo steps as they are while the person types.
    const QString shown = sourceEditor_->toPlainText();
    if (shown == text)
        return;
    rendering_ = true;
    // One undoable edit of the stretch that differs: undo in the source takes
    // back an agent's edit (or a canvas edit) and hands the text back.
    const scrivlet::ChangedStretch stretch = wholeCharacterStretch(shown, text);
    // Selects from the end of the common start to the beginning of the common end. Going from
    // "abcd" to "abXd" the head is 2 and the tail 1: positions 2 to 3, the "c", are replaced by
    // "X".
    QTextCursor cursor(sourceEditor_->document());
    cursor.beginEditBlock();
    cursor.setPosition(int(stretch.head));
    cursor.setPosition(int(shown.size() - stretch.tail), QTextCursor::KeepAnchor);
    cursor.insertText(text.mid(stretch.head, stretch.addedIn(text)));
    cursor.endEditBlock();
    // Line ends other than "\n" do not survive a text document: shown whole.
    if (sourceEditor_->toPlainText() != text)
        sourceEditor_->setPlainText(text);
    rendering_ = false;
}

void SlidesPanel::applySource(const QString& text) {
    // Stored before it is parsed, so half-typed JSON is kept like any other edit. The fixed step
    // name makes a run of typing one step in the deck's history.
    if (buffer_)
        buffer_->updateJSON(text, false, u"source"_s);
    if (document_) {
        // Text that parses replaces the document and ends the parse message. Text that does not
        // sets the message, and canEdit() then blocks the list, form and name field until the text
        // parses or useLastValidDeck() replaces it.
        if (document_->update(text)) {
            document_.emplace(text);
            parseBanner_.reset();
        } else {
            parseBanner_ = document_->parseError();
        }
    } else if (QDFDocument::parseDeck(text)) {
        document_.emplace(text);
        parseBanner_.reset();
    } else {
        parseBanner_ = QDFDocument::parseErrorMessage();
    }
    render();
}

QString SlidesPanel::deckName() const { return document_ ? document_->name() : u"Untitled Deck"_s; }

void SlidesPanel::setDeckName(const QString& name) {
    if (!canEdit())
        return;
    document_->setRootMember(u"name"_s, name);
    // Typing a name makes one undo step, not one for each letter.
    commit(u"name"_s);
    // An emptied field is stored in the deck as an empty name; the tab alone gets the title
    // "Untitled Deck" for it. The workspace passes over a tab whose deck has a file.
    workspace_->updateUntitledSlidesTitle(tabID_, name.isEmpty() ? u"Untitled Deck"_s : name);
    render();
}

void SlidesPanel::editSelectedSlide(const QString& field, const std::function<void(QJsonObject&)>& change) {
    if (!canEdit())
        return;
    const qint64 index = clampedIndex();
    QList<QJsonObject> slides = document_->slides();
    // In an empty deck clampedIndex() gives 0, which is turned away here.
    if (index < 0 || index >= slides.size())
        return;
    // The change works on a copy of the slide; the document takes the result as a whole in
    // replaceSlide().
    QJsonObject slide = slides[index];
    change(slide);
    document_->replaceSlide(index, slide);
    // The step is named after slide and field, as in "slide 2 title": typing on in that field
    // joins the step, while going to another field or another slide begins a new one.
    commit(u"slide %1 %2"_s.arg(index).arg(field));
    render();
}

void SlidesPanel::addSlide() {
    if (!canEdit())
        return;
    // Right after the selected slide, or at the end when the selection lies past it. With slide 0
    // of three selected the new one goes to 1; in an empty deck it goes to 0.
    const qint64 index = std::min<qint64>(document_->slides().size(), selectedIndex_ + 1);
    document_->insertSlide(QJsonObject{{"title"_L1, u"New slide"_s}, {"text"_L1, u"Add content"_s}}, index);
    commit();
    // Set after commit(), because a render set off by the buffer's signal can fit the old
    // selection to the new count in the meantime.
    selectedIndex_ = index;
    render();
}

void SlidesPanel::deleteSelectedSlide() {
    if (!canEdit() || document_->slides().isEmpty())
        return;
    const qint64 index = std::min<qint64>(document_->slides().size() - 1, selectedIndex_);
    document_->removeSlide(index);
    commit();
    // The position stays and so falls on the slide that followed; after deleting the last one it
    // steps back. Deleting position 2 of three slides selects 1, and deleting the only slide
    // leaves 0.
    selectedIndex_ = std::min<qint64>(index, std::max<qint64>(document_->slides().size() - 1, 0));
    render();
}

void SlidesPanel::deleteSlide(qint64 index) {
    // Selecting the row first lets one function do the deleting. The earlier selection is not
    // restored: afterwards a neighbour of the deleted slide is selected.
    selectedIndex_ = index;
    deleteSelectedSlide();
}

void SlidesPanel::duplicateSlide(qint64 index) {
    if (!canEdit())
        return;
    const QList<QJsonObject> slides = document_->slides();
    // Checked again here, because the row was taken when the context menu opened and the deck can
    // change while the menu is up.
    if (index < 0 || index >= slides.size())
        return;
    document_->insertSlide(slides[index], index + 1);
    commit();
    selectedIndex_ = index + 1;
    render();
}

void SlidesPanel::moveSlide(qint64 from, qint64 destination) {
    if (!canEdit()) {
        render();  // puts the list back as the deck has it
        return;
    }
    // The list model names the row before which the slide is dropped, counted with the slide still
    // in its old place. Moving row 0 behind row 2 gives destination 3, so the slide ends at 2;
    // moving row 2 to the front gives 0, which needs no correction.
    const qint64 to = from < destination ? destination - 1 : destination;
    document_->moveSlide(from, to);
    commit();
    const qsizetype count = document_->slides().size();
    selectedIndex_ = count == 0 ? 0 : std::min<qint64>(to, count - 1);
    render();
}

// Asks for less than canEdit(): text that does not parse may still be stepped away from, which
// makes undo a way out of a broken edit.
bool SlidesPanel::canStepThroughHistory() const {
    return buffer_ && buffer_->isLoaded() && !buffer_->loadError();
}

// Nothing is rendered here: the buffer raises its revision when it steps, and syncFromBuffer()
// then reads the text and redraws.
void SlidesPanel::undo() {
    if (canStepThroughHistory())
        buffer_->undo();
}

void SlidesPanel::redo() {
    if (canStepThroughHistory())
        buffer_->redo();
}

void SlidesPanel::setSelectedIndex(qint64 index) {
    if (selectedIndex_ == index)
        return;
    selectedIndex_ = index;
    render();
}

void SlidesPanel::setShowSource(bool show) {
    if (showSource_ == show)
        return;
    showSource_ = show;
    if (show) {
        // The text the editor starts with is not applied.
        sourceDraft_ = buffer_ ? buffer_->json() : sourceDraft_;
        showSourceText(sourceDraft_);
    } else {
        // Slides may have been removed in the source while the list was not being rendered, so the
        // selection is brought back into the deck before the canvas shows it.
        selectedIndex_ = clampedIndex();
    }
    render();
}

void SlidesPanel::fitSelection(qsizetype count) {
    if (count == 0)
        selectedIndex_ = 0;
    else if (selectedIndex_ >= count)
        selectedIndex_ = count - 1;
}

void SlidesPanel::render() {
    // There are no pages to choose from until build() has made them.
    if (!main_)
        return;
    outer_->setCurrentIndex(buffer_ ? 1 : 0);
    renderHeader();
    if (!buffer_)
        return;
    QWidget* page = nullptr;
    // The order of the cases matters. A load error comes first, so that neither the source nor the
    // canvas is offered for a file that could not be read; then comes loading, and only a loaded
    // deck reaches one of the two editors.
    if (const auto error = buffer_->loadError()) {
        message_->setText(*error);
        page = message_;
    } else if (!buffer_->isLoaded()) {
        page = loading_;
    } else if (showSource_) {
        page = sourcePage_;
    } else if (document_) {
        page = deckEditor_;
    } else {
        message_->setText(u"Couldn\u2019t parse this deck."_s);
        page = message_;
    }
    main_->setCurrentWidget(page);
    sourceBanner_->setVisible(parseBanner_.has_value());
    sourceBanner_->setText(parseBanner_.value_or(QString()));
    if (page == deckEditor_)
        renderDeckEditor();
}

void SlidesPanel::renderHeader() {
    // A plain flag and not a counter: it drops at the end of this function, and renderDeckEditor()
    // raises it again for itself. Neither of the two may run inside the other's stretch, or the
    // rest of that stretch would send signals.
    rendering_ = true;
    // Written only when it differs, since setText() would move the caret while the person types in
    // the field.
    if (nameField_->text() != deckName()) {
        nameField_->setText(deckName());
        // A name longer than a narrow field shows its start.
        if (!nameField_->hasFocus())
            nameField_->setCursorPosition(0);
    }
    // A deck that failed to load, or text that is not a deck, must not be
    // replaced through the name field.
    nameField_->setEnabled(canEdit());
    editedBadge_->setVisible(buffer_ && buffer_->isDirty());
    headerBanner_->setVisible(parseBanner_.has_value());
    headerBanner_->setText(parseBanner_.value_or(QString()));
    // The source view has its editor's own undo.
    undoButton_->setVisible(buffer_ && !showSource_);
    redoButton_->setVisible(buffer_ && !showSource_);
    // The check comes first because it also makes sure that there is a buffer to ask.
    undoButton_->setEnabled(canStepThroughHistory() && buffer_->canUndo());
    redoButton_->setEnabled(canStepThroughHistory() && buffer_->canRedo());
    sourceToggle_->setChecked(showSource_);
    sourceToggle_->setText(showSource_ ? u"Canvas"_s : u"Source"_s);
    const QString fileName = buffer_ ? readableFileName(buffer_->fileURL().toLocalFile()) : QString();
    conflictBar_->showConflict(buffer_ && buffer_->hasDiskConflict(), fileName,
                               buffer_ && buffer_->diskConflictFromAnotherTab());
    invalidTextBar_->ask(buffer_ && buffer_->refusedInvalidText(), SlidesBuffer::invalidTextQuestion(fileName));
    lastValidButton_->setVisible(showsValidDeck() && parseBanner_);
    rendering_ = false;
}

// Fits the rows to the deck by reusing them: surplus rows go from the end, missing ones are added,
// and each row is given the slide of its position. This also puts a refused drag right, because
// the slides are written back in the deck's order. Needs rendering_ raised, since setting the
// current row sends a signal.
void SlidesPanel::renderList(const QList<QJsonObject>& slides) {
    ThumbnailStyle* style = thumbnails_.get();
    const AppTheme theme = AppTheme::of(this);
    style->colours = QDFThemeColors::forTheme(document_->themeID());
    style->baseDirectory = std::nullopt;
    if (buffer_ && buffer_->fileURL().isLocalFile())
        style->baseDirectory = QFileInfo(buffer_->fileURL().toLocalFile()).absolutePath();
    style->number = theme.secondaryForeground;
    style->selection = theme.selectionFill;
    // takeItem() hands the item over to the caller, which has to delete it.
    while (list_->count() > slides.size())
        delete list_->takeItem(list_->count() - 1);
    for (qsizetype i = 0; i < slides.size(); ++i) {
        QListWidgetItem* item = list_->item(int(i));
        if (!item) {
            item = new QListWidgetItem(list_);
            // Without the drop flag an item cannot be dropped onto, so a dragged slide lands
            // between two rows and does not overwrite one.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
        item->setData(kSlideRole, slides[i]);
    }
    list_->setCurrentRow(slides.isEmpty() ? -1 : int(clampedIndex()));
    list_->setDragDropMode(canEdit() ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    // The colours and the base folder are not part of the items, so a change of these alone would
    // not make the list paint again.
    list_->viewport()->update();
}

// Needs document_ to be set; render() sees to that by calling this only when it has chosen the
// deck editor's page.
void SlidesPanel::renderDeckEditor() {
    const QList<QJsonObject> slides = document_->slides();
    // The stored selection is corrected when the number of slides has changed since the last
    // render; otherwise clampedIndex() below is enough to pick a slide.
    if (slides.size() != shownCount_) {
        shownCount_ = slides.size();
        fitSelection(slides.size());
    }
    rendering_ = true;
    renderList(slides);
    const bool editable = canEdit();
    addButton_->setEnabled(editable);
    removeButton_->setEnabled(editable && !slides.isEmpty());
    const qint64 index = clampedIndex();
    // False for an empty deck, where both sides are 0; the "No slide" state then takes the place
    // of canvas and form.
    const bool hasSlide = index < slides.size();
    canvas_->setVisible(hasSlide);
    emptyState_->setVisible(!hasSlide);
    formFrame_->setVisible(hasSlide);
    if (hasSlide) {
        // The colours and the folder are those renderList() has just filled in, so the list has to
        // be rendered before the canvas.
        canvas_->setCanvas(SlideCanvas{slides[index], thumbnails_->colours, false, thumbnails_->baseDirectory});
        fitCanvas();
        form_->show(slides[index]);
        // While the parse message stands the fields still show the slide but take no typing, as
        // editSelectedSlide() would drop it.
        form_->setEnabled(editable);
    }
    rendering_ = false;
}

}  // namespace orvel
