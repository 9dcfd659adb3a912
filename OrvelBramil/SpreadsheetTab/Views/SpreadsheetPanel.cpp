/*
 * Shows one spreadsheet tab as a stack of pages and turns clicks, keys and typed text into calls
 * on the tab's buffer. Showing the panel fetches the buffer from the workspace; from then on the
 * buffer's change signals pick the page and refresh the toolbar, notes and sheet tabs. The
 * toolbar, formula bar, grid and sheet bar are built once, when the buffer first reports a loaded
 * sheet, so code that runs earlier must cope with their pointers being null. The selection and the
 * open edit are held here and mirrored into the grid, the formula bar and the buffer. Operations
 * that change sheets enter the open edit first, while its stored sheet index still names the sheet
 * it began on.
 */
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"

#include "OrvelBramil/Foundation/SystemPath.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/ClipboardText.h"
#include "OrvelBramil/SpreadsheetTab/Views/GridGeometry.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetSymbols.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetWorkspace.h"
#include "OrvelBramil/SpreadsheetTab/Views/WorkspaceSpreadsheets.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/Views/DiskConflictBar.h"
#include "OrvelBramil/WorkspaceTabs/Views/ElidedLabel.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewFonts.h"
#include "OrvelBramil/WorkspaceTabs/Views/ViewParts.h"

#include "RazadUved/Sheet/Sheet.h"
#include "RazadUved/Sheet/Workbook.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace orvel {

namespace {

using namespace Qt::StringLiterals;

// The toolbar in order: help text and symbol; an empty entry is a divider.
struct ToolSpec {
    // Also the key by which buildToolbar and updateToolbar find the button again, through its tool
    // tip. A text changed here must change in those lookups too, as toolButton() returns null for
    // a text it does not find.
    const char16_t* helpText;
    const char16_t* symbol;
};
constexpr ToolSpec kTools[] = {
    {u"Undo", u"arrow.uturn.backward"},
    {u"Redo", u"arrow.uturn.forward"},
    {nullptr, nullptr},
    {u"Bold", u"bold"},
    {u"Fill", u"paintbrush.fill"},
    {u"Clear fill", u"paintbrush"},
    {nullptr, nullptr},
    {u"Copy", u"doc.on.doc"},
    {u"Paste", u"doc.on.clipboard"},
    {nullptr, nullptr},
    {u"Insert row", u"arrow.up.and.line.horizontal.and.arrow.down"},
    {u"Insert column", u"arrow.left.and.line.vertical.and.arrow.right"},
};

// Paste and copy stop at the file grid; a block reaching past it is cut.
std::int64_t within(std::int64_t value, std::int64_t limit) {
    // A selection of rows 0 to 5 is read as 1 to 5, and a bottom row past the limit becomes the
    // limit itself. The limit must be at least 1, or std::clamp has no valid range.
    return std::clamp<std::int64_t>(value, 1, limit);
}

QWidget* makeRule(QWidget* parent) {
    return makeDivider(parent, Qt::Horizontal);
}

// The strip of sheet tabs, without scroll bars: the wheel scrolls it
// sideways whichever way it turns, as a mouse has only the vertical one,
// and a resize keeps the shown sheet's tab in view. So does the row of tabs
// taking its new size, which the scroll area gives it only in a layout pass
// after the tabs changed (the tabs made at the start among them), until the
// person scrolls the strip.
class SheetTabScroller final : public QScrollArea {
public:
    // The callback runs from resize events, so it must cope with tabs that do not exist yet;
    // revealActiveSheetTab does, by returning early.
    SheetTabScroller(std::function<void()> resized, QWidget* parent)
        : QScrollArea(parent), resized_(std::move(resized)) {}

    // The shown sheet's tab was brought into view: it is kept there as the row resizes.
    void follow() { following_ = true; }

    // The scroll area watches the widget it holds through this filter. The base class goes first
    // so that its scroll range already matches the row's new size when the callback scrolls to the
    // tab.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool handled = QScrollArea::eventFilter(watched, event);
        if (following_ && watched == widget() && event->type() == QEvent::Resize)
            resized_();
        return handled;
    }

protected:
    // The larger of the two directions wins, and pixel deltas are preferred to angles. One notch
    // down is an angle of -120, which gives 120 * 48 / 120 = 48 pixels to the right.
    void wheelEvent(QWheelEvent* event) override {
        QScrollBar* bar = horizontalScrollBar();
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        // A turn down or to the right reveals the tabs further on.
        int step = 0;
        if (!pixels.isNull())
            step = std::abs(pixels.x()) > std::abs(pixels.y()) ? -pixels.x() : -pixels.y();
        else
            step = (std::abs(angle.x()) > std::abs(angle.y()) ? -angle.x() : -angle.y()) * kPixelsPerNotch / 120;
        // With nothing to scroll the event is passed on, so a parent widget can still use the
        // turn.
        if (step == 0 || bar->maximum() == 0) {
            event->ignore();
            return;
        }
        // The scroll bar holds the value within its range, so a step past either end stops there.
        // Following ends with it: otherwise the next resize of the row would pull the strip back
        // to the shown tab.
        bar->setValue(bar->value() + step);
        following_ = false;
        event->accept();
    }
    // Runs the callback whether or not following is on. Through revealActiveSheetTab this also
    // turns following on again, so a resize of the strip ends the person's own scroll position.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        resized_();
    }

private:
    static constexpr int kPixelsPerNotch = 48;
    bool following_ = false;
    std::function<void()> resized_;
};

}  // namespace

// The workspace is kept by address and asked for the buffer again whenever the panel is shown, so
// it must still be there at that time.
SpreadsheetPanel::SpreadsheetPanel(const QUuid& tabID, SpreadsheetWorkspace& workspace, QWidget* parent)
    : QWidget(parent), tabID_(tabID), workspace_(&workspace) {
    build();
}

// Makes and owns its own spreadsheet workspace over the store, then works through the same pointer
// as the other constructor.
SpreadsheetPanel::SpreadsheetPanel(const QUuid& tabID, WorkspaceStore& workspace, QWidget* parent)
    : QWidget(parent),
      tabID_(tabID),
      ownedWorkspace_(std::make_unique<WorkspaceSpreadsheets>(workspace)) {
    workspace_ = ownedWorkspace_.get();
    build();
}

SpreadsheetPanel::~SpreadsheetPanel() {
    // The buffer outlives the panel: no edit is open once its editor is gone.
    if (editing_ && buffer_)
        buffer_->setOpenEdit(std::nullopt);
}

// Makes just the three pages that need no buffer. The waiting page is added first, which makes it
// the stack's current page until showState picks another.
void SpreadsheetPanel::build() {
    setObjectName(u"spreadsheetPanel"_s);
    setAutoFillBackground(true);
    auto* column = makeTightColumn(this);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);

    waiting_ = makeWaitingIndicator(stack_);
    stack_->addWidget(waiting_);

    opening_ = new QWidget(stack_);
    auto* openingColumn = new QVBoxLayout(opening_);
    auto* bar = new QProgressBar(opening_);
    // An empty range turns the bar into a busy indicator, as the progress of opening is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(80, 6);
    auto* openingText = new QLabel(u"Opening sheet…"_s, opening_);
    openingText->setTextFormat(Qt::PlainText);
    openingColumn->addStretch(1);
    openingColumn->addWidget(bar, 0, Qt::AlignCenter);
    openingColumn->addWidget(openingText, 0, Qt::AlignCenter);
    openingColumn->addStretch(1);
    stack_->addWidget(opening_);

    message_ = new QLabel(stack_);
    message_->setObjectName(u"spreadsheetLoadError"_s);
    // Plain text keeps the label from reading markup into the message, so a "<" in it shows as it
    // stands.
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setForegroundRole(QPalette::PlaceholderText);
    stack_->addWidget(message_);
    applyColours();
}

// Needs a loaded buffer: the grid takes it by reference and the address reads the selection at
// once. Called by showState when the page does not exist yet.
void SpreadsheetPanel::buildLoaded() {
    loaded_ = new QWidget(stack_);
    loaded_->setObjectName(u"spreadsheetLoaded"_s);
    loaded_->setFocusPolicy(Qt::StrongFocus);
    auto* column = makeTightColumn(loaded_);
    column->addWidget(buildToolbar(loaded_));
    column->addWidget(makeRule(loaded_));
    column->addWidget(buildFormulaBar(loaded_));
    column->addWidget(makeRule(loaded_));

    note_ = new QLabel(loaded_);
    note_->setObjectName(u"spreadsheetNote"_s);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(captionFont());
    note_->setContentsMargins(10, 4, 10, 4);
    note_->setAutoFillBackground(true);
    note_->hide();
    column->addWidget(note_);
    conflictBar_ = new DiskConflictBar(
        [this]() -> std::optional<QString> {
            if (!buffer_)
                return std::nullopt;
            // While the bar shows what the format would lose, Save Anyway
            // accepts that loss as well as the overwrite.
            const auto loss =
                buffer_->refusedForLoss() ? SpreadsheetBuffer::Loss::accept : SpreadsheetBuffer::Loss::refuse;
            return buffer_->save(loss, SaveMode::Overwrite);
        },
        [this] {
            if (buffer_)
                buffer_->dismissDiskConflict();
        },
        loaded_);
    column->addWidget(conflictBar_);

    // A selection set before the sheet had loaded was kept in selection_ and reaches the grid
    // here. The signals are connected afterwards, so this first hand-over does not run the handler
    // below.
    grid_ = new SpreadsheetGridView(*buffer_, GridMetrics{48, 28, 24}, loaded_);
    grid_->setSelection(selection_);
    column->addWidget(grid_, 1);
    column->addWidget(buildSheetBar(loaded_));
    stack_->addWidget(loaded_);

    // Runs for clicks, drags and arrow keys as well as for setSelection. During an edit the cell
    // noted in the buffer moves with the anchor, while refreshFormulaBar leaves the typed text
    // alone.
    connect(grid_, &SpreadsheetGridView::selectionChanged, this, [this] {
        selection_ = grid_->selection();
        address_->setFullText(selectionAddress());
        noteOpenEdit();
        refreshFormulaBar();
    });
    connect(grid_, &SpreadsheetGridView::beginEditRequested, this,
            [this](const std::optional<QString>& typed) { beginCellEdit(typed); });
    connect(grid_, &SpreadsheetGridView::commitEditRequested, this, &SpreadsheetPanel::commitCellEdit);
    // Carries typing from the in-cell editor to the formula bar; buildFormulaBar connects the
    // other way. The two cannot echo each other, because textEdited is emitted for the person's
    // typing and not for setText.
    connect(grid_, &SpreadsheetGridView::editTextEdited, this, [this](const QString& text) {
        if (editing_)
            formulaField_->setText(text);
    });
    // Focus given to the panel lands on the grid, which handles the keys and lets those it does
    // not use travel up to keyPressEvent here.
    setFocusProxy(grid_);
    // The call at the end of build() ran before these widgets existed. This one gives the tool
    // buttons their icons and the bands their colour, and must stay after the toolbar and the
    // sheet bar are made.
    applyColours();
}

QWidget* SpreadsheetPanel::buildToolbar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(u"spreadsheetToolbar"_s);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    // An entry without help text becomes a divider and is not added to toolButtons_, so loops over
    // that list meet real buttons alone.
    for (const ToolSpec& tool : kTools) {
        if (!tool.helpText) {
            auto* divider = makeDivider(bar, Qt::Vertical);
            divider->setFixedHeight(16);
            row->addWidget(divider, 0, Qt::AlignVCenter);
            continue;
        }
        auto* button = new QToolButton(bar);
        button->setAutoRaise(true);
        // Without a focus policy a click leaves the keyboard where it is, so the grid or an open
        // editor goes on receiving keys.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(QString::fromUtf16(tool.helpText));
        button->setAccessibleName(button->toolTip());
        button->setProperty("symbol", QString::fromUtf16(tool.symbol));
        button->setIconSize(QSize(16, 16));
        // Close around the icon, so that the row with its address fits the
        // narrowest workspace pane.
        button->setFixedWidth(16 + 4);
        row->addWidget(button, 0, Qt::AlignVCenter);
        toolButtons_.append(button);
    }
    // Connects a button by its help text. The actions read buffer_ and selection_ when clicked,
    // not when connected, so they act on the selection of that moment.
    const auto on = [this](const char16_t* helpText, auto action) {
        connect(toolButton(QString::fromUtf16(helpText)), &QToolButton::clicked, this, action);
    };
    on(u"Undo", [this] { buffer_->undo(); });
    on(u"Redo", [this] { buffer_->redo(); });
    on(u"Bold", [this] {
        buffer_->setBold(true, selection_.topRow(), selection_.bottomRow(), selection_.leftColumn(),
                         selection_.rightColumn());
    });
    on(u"Fill", [this] {
        buffer_->setFill(u"DCEBFF"_s, selection_.topRow(), selection_.bottomRow(), selection_.leftColumn(),
                         selection_.rightColumn());
    });
    on(u"Clear fill", [this] {
        buffer_->setFill(std::nullopt, selection_.topRow(), selection_.bottomRow(), selection_.leftColumn(),
                         selection_.rightColumn());
    });
    on(u"Copy", [this] { copySelection(); });
    on(u"Paste", [this] { pasteClipboard(); });
    // Works from the anchor, the cell where the press began, and not from the block's top: after a
    // drag from row 7 up to row 3 the row passed is 7.
    on(u"Insert row", [this] { buffer_->insertRows(selection_.startRow, 1); });
    on(u"Insert column", [this] { buffer_->insertColumns(selection_.startColumn, 1); });
    // The address takes the room the buttons leave, shortened when a long
    // range does not fit.
    address_ = new ElidedLabel(bar);
    address_->setObjectName(u"spreadsheetAddress"_s);
    QFont font = monospacedFont(11);
    font.setWeight(QFont::Medium);
    address_->setFont(font);
    address_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    address_->setForegroundRole(QPalette::PlaceholderText);
    address_->setFullText(selectionAddress());
    row->addWidget(address_, 1);
    return bar;
}

QWidget* SpreadsheetPanel::buildFormulaBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    auto* label = new QLabel(u"ƒx"_s, bar);
    label->setFont(systemFont(12, QFont::DemiBold));
    label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label);
    formulaField_ = new QLineEdit(bar);
    formulaField_->setObjectName(u"formulaBar"_s);
    formulaField_->setPlaceholderText(u"Value or =formula"_s);
    formulaField_->setFont(monospacedFont(13));
    formulaField_->setFrame(false);
    row->addWidget(formulaField_, 1);
    // Typing here shows in the open in-cell editor.
    connect(formulaField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (editing_)
            grid_->setEditText(text);
    });
    // Return here commits even when no edit is open: text typed straight into the bar then goes to
    // the anchor on the active sheet.
    connect(formulaField_, &QLineEdit::returnPressed, this, [this] { commitCellEdit(formulaField_->text()); });
    return bar;
}

QWidget* SpreadsheetPanel::buildSheetBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(u"spreadsheetSheetBar"_s);
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);
    allSheetsButton_ = new QToolButton(bar);
    allSheetsButton_->setObjectName(u"allSheetsButton"_s);
    allSheetsButton_->setAutoRaise(true);
    allSheetsButton_->setFocusPolicy(Qt::NoFocus);
    allSheetsButton_->setFixedSize(24, 24);
    allSheetsButton_->setArrowType(Qt::UpArrow);
    allSheetsButton_->setToolTip(u"All sheets"_s);
    allSheetsButton_->setAccessibleName(allSheetsButton_->toolTip());
    // The menu lives until this handler ends. exec() blocks until the menu closes and a chosen
    // action runs before it returns, so freeing the menu afterwards cuts nothing off.
    connect(allSheetsButton_, &QToolButton::clicked, this, [this] {
        const std::unique_ptr<QMenu> menu = makeSheetsMenu();
        // Above the button: the bar sits at the bottom of the tab.
        menu->exec(allSheetsButton_->mapToGlobal(QPoint(0, -menu->sizeHint().height())));
    });
    row->addWidget(allSheetsButton_);
    // revealActiveSheetTab casts tabScroller_ back to SheetTabScroller, so an object of that type
    // must be stored here.
    auto* scroller = new SheetTabScroller([this] { revealActiveSheetTab(); }, bar);
    tabScroller_ = scroller;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    auto* tabs = new QWidget(scroller);
    tabs->setObjectName(u"spreadsheetSheetTabs"_s);
    tabRow_ = new QHBoxLayout(tabs);
    tabRow_->setContentsMargins(0, 0, 0, 0);
    tabRow_->setSpacing(2);
    // The stretch keeps the tabs to the left and stays the last item: new tabs are inserted at the
    // index equal to the number of tabs, which lies just before it.
    tabRow_->addStretch(1);
    scroller->setWidget(tabs);
    scroller->setFixedHeight(30);
    row->addWidget(scroller, 1);
    addSheetButton_ = new QToolButton(bar);
    addSheetButton_->setObjectName(u"addSheetButton"_s);
    addSheetButton_->setAutoRaise(true);
    addSheetButton_->setFocusPolicy(Qt::NoFocus);
    addSheetButton_->setFixedSize(24, 24);
    addSheetButton_->setIconSize(QSize(14, 14));
    addSheetButton_->setToolTip(u"Add sheet"_s);
    connect(addSheetButton_, &QToolButton::clicked, this, &SpreadsheetPanel::addSheetTab);
    row->addWidget(addSheetButton_);
    return bar;
}

// --- State --------------------------------------------------------------------

SpreadsheetBuffer* SpreadsheetPanel::buffer() const { return buffer_; }

const SpreadsheetSelection& SpreadsheetPanel::selection() const {
    return selection_;
}

// The panel's copy is set first, so the grid's selectionChanged handler finds it already up to
// date. The grid ignores a selection equal to its own, and then no signal refreshes the formula
// bar; callers that change what the cell holds must set the bar's text themselves.
void SpreadsheetPanel::setSelection(const SpreadsheetSelection& selection) {
    selection_ = selection;
    if (grid_)
        grid_->setSelection(selection);
    if (address_)
        address_->setFullText(selectionAddress());
    noteOpenEdit();
}

QString SpreadsheetPanel::editText() const {
    return grid_ ? grid_->editText() : QString();
}

QString SpreadsheetPanel::formulaBarText() const {
    return formulaField_ ? formulaField_->text() : QString();
}

QString SpreadsheetPanel::selectionAddress() const {
    return orvel::selectionAddress(selection_);
}

QToolButton* SpreadsheetPanel::toolButton(const QString& helpText) const {
    for (QToolButton* button : toolButtons_)
        if (button->toolTip() == helpText)
            return button;
    return nullptr;
}

// The buttons in layout order, which is also sheet order. The closing stretch has no widget and
// drops out at the cast.
QList<QToolButton*> SpreadsheetPanel::sheetTabs() const {
    QList<QToolButton*> tabs;
    if (!tabRow_)
        return tabs;
    for (int i = 0; i < tabRow_->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(tabRow_->itemAt(i)->widget()))
            tabs.append(button);
    return tabs;
}

QString SpreadsheetPanel::anchorInputText() const {
    return buffer_ ? buffer_->inputText(selection_.startRow, selection_.startColumn) : QString();
}

// Equal text is left alone because setText moves the cursor to the end and clears the field's undo
// history, which would disturb someone typing in the bar.
void SpreadsheetPanel::setFormulaBarText(const QString& text) {
    if (formulaField_ && formulaField_->text() != text)
        formulaField_->setText(text);
}

// --- Operations ---------------------------------------------------------------

void SpreadsheetPanel::attachBuffer() {
    // Null means the workspace has no buffer to give for this tab; the page shown stays, and the
    // next show event asks again.
    SpreadsheetBuffer* buffer = workspace_->spreadsheetBuffer(tabID_);
    if (!buffer)
        return;
    // Showing the panel again with the same buffer skips the connections; repeating them would run
    // the handlers twice for one change.
    if (buffer != buffer_) {
        if (buffer_)
            disconnect(buffer_, nullptr, this, nullptr);
        buffer_ = buffer;
        connect(buffer, &SpreadsheetBuffer::changed, this, &SpreadsheetPanel::showState);
        connect(buffer, &SpreadsheetBuffer::revisionChanged, this, &SpreadsheetPanel::refreshFormulaBar);
        // The tab closed under the panel: nothing more to show or edit.
        connect(buffer, &QObject::destroyed, this, [this] { stack_->setCurrentWidget(waiting_); });
    }
    // Has to come before the formula bar is filled: for a sheet that is already loaded, this call
    // is what creates the field.
    showState();
    if (formulaField_)
        setFormulaBarText(anchorInputText());
}

// The checks go from least to most available: no buffer, a load error, still opening, loaded. It
// runs on each change the buffer signals, so the early returns must leave the loaded page as it
// is.
void SpreadsheetPanel::showState() {
    if (!buffer_) {
        stack_->setCurrentWidget(waiting_);
        return;
    }
    if (buffer_->loadError()) {
        message_->setText(*buffer_->loadError());
        stack_->setCurrentWidget(message_);
        return;
    }
    if (!buffer_->isLoaded()) {
        stack_->setCurrentWidget(opening_);
        return;
    }
    // The loaded page is built on the first pass only. Later passes refresh it in place, which
    // keeps the grid's scroll offset and selection.
    const bool fresh = !loaded_;
    // The grid takes the keys the panel was given while the sheet loaded,
    // never the keys of the composer the person types in meanwhile.
    const bool keysWereHere = holdsKeyboardFocus(this);
    if (fresh)
        buildLoaded();
    stack_->setCurrentWidget(loaded_);
    updateToolbar();
    updateNotes();
    rebuildSheetTabs();
    if (fresh) {
        setFormulaBarText(anchorInputText());
        if (keysWereHere)
            grid_->setFocus(Qt::OtherFocusReason);
    }
}

// While an edit is open the bar holds the text being typed, which a change in the buffer must not
// replace with the stored text.
void SpreadsheetPanel::refreshFormulaBar() {
    if (buffer_ && !editing_)
        setFormulaBarText(anchorInputText());
}

// Typed text replaces the cell's content, while none starts from the stored input. For a cell
// holding =A1+1, typing 5 opens the edit with "5" and a double click opens it with "=A1+1".
void SpreadsheetPanel::beginCellEdit(const std::optional<QString>& typed) {
    if (!buffer_ || !grid_)
        return;
    const QString text = typed ? *typed : anchorInputText();
    grid_->setEditText(text);
    setFormulaBarText(text);
    editing_ = true;
    // Remembers the sheet the edit belongs to, so that the commit writes there. It must be set
    // before noteOpenEdit, which hands it to the buffer.
    editSheet_ = buffer_->activeSheetIndex();
    noteOpenEdit();
    grid_->setEditing(true);
}

// Tells the buffer which cell is being edited, or that none is. It has to follow a change of
// editing_, editSheet_ or the selection, or the buffer would keep naming the former cell.
void SpreadsheetPanel::noteOpenEdit() {
    if (!buffer_)
        return;
    // The anchor is the edit's cell: a click on another cell moves the editor with it.
    buffer_->setOpenEdit(editing_ ? std::optional<SpreadsheetBuffer::OpenEdit>(
                                        {editSheet_, selection_.startRow, selection_.startColumn})
                                  : std::nullopt);
}

// Commits the open edit instead of dropping it. The commit also moves the selection a row down, so
// callers that switch sheets set their own selection afterwards.
void SpreadsheetPanel::enterOpenEdit() {
    if (editing_ && grid_)
        commitCellEdit(grid_->editText());
}

// Both editors end here on Return, as does enterOpenEdit. The row and column are copied first
// because the selection moves on before the method ends.
void SpreadsheetPanel::commitCellEdit(const QString& text) {
    if (!buffer_ || !grid_)
        return;
    const std::int64_t row = selection_.startRow;
    const std::int64_t column = selection_.startColumn;
    // editing_ is still true during this call, so refreshFormulaBar does nothing if the buffer
    // reports the new revision from inside it. The bar is filled below, once the edit is closed.
    buffer_->setCells(editing_ ? editSheet_ : buffer_->activeSheetIndex(), {{row, column, text}});
    editing_ = false;
    noteOpenEdit();
    grid_->setEditing(false);
    // Shows the input as the buffer now holds it. When the clamp below leaves the anchor where it
    // is, no selection signal follows, and this line alone brings the bar up to date.
    setFormulaBarText(buffer_->inputText(row, column));
    // The limits as they are after the edit: a value stored on the last row
    // widens the grid, so the selection can move on.
    const razad::Sheet& sheet = buffer_->activeSheet();
    // A commit in row 5 selects row 6. In the last row of a 200-row grid, 201 is clamped to 200
    // and the anchor stays.
    const std::int64_t nextRow = std::clamp<std::int64_t>(row + 1, 1, gridRowLimit(sheet));
    const std::int64_t nextColumn = std::clamp<std::int64_t>(column, 1, gridColumnLimit(sheet));
    setSelection(SpreadsheetSelection::cell(nextRow, nextColumn));
    // Typing down a column never leaves the cell being typed out of sight.
    grid_->showCell({nextRow, nextColumn});
    // Closing the in-cell editor returns the focus only if that editor had it. After Return in the
    // formula bar this line is what lets the next typed character open an edit in the grid.
    grid_->setFocus(Qt::OtherFocusReason);
}

// Copies the text the cells show, not their input, so a formula goes out as its result. A block
// B2:C3 gives two rows of two texts.
void SpreadsheetPanel::copySelection() {
    if (!buffer_)
        return;
    std::vector<QStringList> rows;
    const std::int64_t bottom = within(selection_.bottomRow(), SpreadsheetBuffer::kMaxRow);
    const std::int64_t right = within(selection_.rightColumn(), SpreadsheetBuffer::kMaxColumn);
    for (std::int64_t r = within(selection_.topRow(), SpreadsheetBuffer::kMaxRow); r <= bottom; ++r) {
        QStringList cells;
        for (std::int64_t c = within(selection_.leftColumn(), SpreadsheetBuffer::kMaxColumn); c <= right; ++c)
            cells.append(buffer_->displayText(r, c));
        rows.push_back(std::move(cells));
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(joinClipboardRows(rows));
}

void SpreadsheetPanel::pasteClipboard() {
    if (!buffer_)
        return;
    // The clipboard may offer no data, or data without text such as an image; the cells then stay
    // untouched.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    // The pasted block starts at the anchor, whatever the size of the selection. With the anchor
    // in row 2, column 2, the text at i = 1, j = 2 goes to row 3, column 4. Rows may differ in
    // length, and the cells go to the buffer in a single call.
    const std::vector<QStringList> rows = splitClipboardText(data->text());
    std::vector<SpreadsheetBuffer::CellUpdate> cells;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (qsizetype j = 0; j < rows[i].size(); ++j)
            cells.push_back({selection_.startRow + std::int64_t(i), selection_.startColumn + std::int64_t(j),
                             rows[i][j]});
    buffer_->setCells(cells);
    setFormulaBarText(anchorInputText());
}

// The open edit is entered before the switch, and A1 is selected after it. The bar is set directly
// because A1 may have been selected on the former sheet too, in which case no selection signal
// comes.
void SpreadsheetPanel::selectSheetTab(std::int64_t index) {
    if (!buffer_)
        return;
    enterOpenEdit();
    buffer_->selectSheet(index);
    setSelection(SpreadsheetSelection::cell(1, 1));
    setFormulaBarText(buffer_->inputText(1, 1));
}

void SpreadsheetPanel::addSheetTab() {
    if (!buffer_)
        return;
    enterOpenEdit();
    buffer_->addSheet();
    setSelection(SpreadsheetSelection::cell(1, 1));
    setFormulaBarText(buffer_->inputText(1, 1));
}

void SpreadsheetPanel::beginRename(std::int64_t index) {
    if (!buffer_ || index < 0 || index >= std::int64_t(buffer_->workbook().sheets.size()))
        return;
    // The rename acts on the active sheet: the clicked tab becomes it first.
    if (index != buffer_->activeSheetIndex())
        selectSheetTab(index);
    sheetNameDraft_ = QString::fromStdString(buffer_->activeSheet().name);
    // The dialog is made on first use and kept for later renames, so its connections are made
    // once.
    if (!renameDialog_) {
        renameDialog_ = new QDialog(this);
        renameDialog_->setWindowTitle(u"Rename Sheet"_s);
        auto* column = new QVBoxLayout(renameDialog_);
        auto* title = new QLabel(u"Rename Sheet"_s, renameDialog_);
        title->setFont(systemFont(13, QFont::DemiBold));
        column->addWidget(title);
        renameField_ = new QLineEdit(renameDialog_);
        renameField_->setPlaceholderText(u"Sheet name"_s);
        column->addWidget(renameField_);
        auto* buttons = new QDialogButtonBox(renameDialog_);
        buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
        buttons->addButton(u"Rename"_s, QDialogButtonBox::AcceptRole)->setDefault(true);
        column->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, renameDialog_, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, renameDialog_, &QDialog::reject);
        connect(renameField_, &QLineEdit::textEdited, this, [this](const QString& text) { sheetNameDraft_ = text; });
        connect(renameDialog_, &QDialog::accepted, this, &SpreadsheetPanel::confirmRename);
    }
    // setText does not emit textEdited, so the draft was set separately above. Accepting without
    // typing therefore passes on the current name.
    renameField_->setText(sheetNameDraft_);
    renameField_->selectAll();
    // Returns at once. The rename happens later, when the dialog's accepted signal reaches
    // confirmRename.
    renameDialog_->open();
}

void SpreadsheetPanel::confirmRename() {
    if (buffer_)
        buffer_->renameActiveSheet(sheetNameDraft_);
}

void SpreadsheetPanel::deleteSheetTab(std::int64_t index) {
    // The last sheet is kept: with one sheet the call does nothing, which matches the disabled
    // Delete entry in makeTabMenu.
    if (!buffer_ || buffer_->workbook().sheets.size() < 2)
        return;
    if (index < 0 || index >= std::int64_t(buffer_->workbook().sheets.size()))
        return;
    // Has to come before the deletion, which can shift the positions of the sheets: editSheet_ is
    // such a position and must still name the sheet the edit began on.
    enterOpenEdit();
    // The menu was opened on this tab: delete it, not whichever is active.
    if (index != buffer_->activeSheetIndex())
        selectSheetTab(index);
    buffer_->deleteActiveSheet();
    setSelection(SpreadsheetSelection::cell(1, 1));
    refreshFormulaBar();
}

std::unique_ptr<QMenu> SpreadsheetPanel::makeSheetsMenu() {
    auto menu = std::make_unique<QMenu>();
    if (!buffer_)
        return menu;
    const auto& sheets = buffer_->workbook().sheets;
    for (std::int64_t index = 0; index < std::int64_t(sheets.size()); ++index) {
        // Names are shown verbatim: "&" is not a mnemonic here.
        QAction* action =
            menu->addAction(QString::fromStdString(sheets[std::size_t(index)].name).replace(u'&', u"&&"_s));
        action->setCheckable(true);
        action->setChecked(index == buffer_->activeSheetIndex());
        // The index is captured by value, so the entry still knows its sheet after the loop has
        // moved on.
        connect(action, &QAction::triggered, this, [this, index] { selectSheetTab(index); });
    }
    return menu;
}

// The entries carry the index and not the sheet, so beginRename and deleteSheetTab check it
// against the sheets present when they run.
std::unique_ptr<QMenu> SpreadsheetPanel::makeTabMenu(std::int64_t index) {
    auto menu = std::make_unique<QMenu>();
    QAction* rename = menu->addAction(u"Rename…"_s);
    connect(rename, &QAction::triggered, this, [this, index] { beginRename(index); });
    QAction* remove = menu->addAction(u"Delete"_s);
    remove->setEnabled(buffer_ && buffer_->workbook().sheets.size() >= 2);
    connect(remove, &QAction::triggered, this, [this, index] { deleteSheetTab(index); });
    return menu;
}

// --- Rendering ----------------------------------------------------------------

void SpreadsheetPanel::updateToolbar() {
    if (!buffer_ || toolButtons_.isEmpty())
        return;
    // These two are looked up without a null check, so their help texts must stay in kTools.
    toolButton(u"Undo"_s)->setEnabled(buffer_->canUndo());
    toolButton(u"Redo"_s)->setEnabled(buffer_->canRedo());
}

void SpreadsheetPanel::updateNotes() {
    QStringList lines;
    if (buffer_->notice())
        lines.append(*buffer_->notice());
    if (buffer_->evaluationNote())
        lines.append(*buffer_->evaluationNote());
    note_->setText(lines.join(u'\n'));
    note_->setVisible(!lines.isEmpty());
    // A conflict combined with a refused lossy save asks about the loss. In the other states
    // showConflict is called even without a conflict, so the bar also learns when one is over.
    if (buffer_->hasDiskConflict() && buffer_->lossRefusal())
        conflictBar_->ask(true, *buffer_->lossRefusal());
    else
        conflictBar_->showConflict(buffer_->hasDiskConflict(), readableFileName(buffer_->fileURL().toLocalFile()),
                                   buffer_->diskConflictFromAnotherTab());
}

// Needs a loaded buffer and a built sheet bar; both callers see to that.
void SpreadsheetPanel::rebuildSheetTabs() {
    const auto& sheets = buffer_->workbook().sheets;
    const std::int64_t active = buffer_->activeSheetIndex();
    QList<QToolButton*> tabs = sheetTabs();
    // Keep the buttons that are there; make or drop the difference.
    while (tabs.size() > qsizetype(sheets.size()))
        delete tabs.takeLast();
    while (tabs.size() < qsizetype(sheets.size())) {
        auto* tab = new QToolButton(tabRow_->parentWidget());
        // The index stays right for the button's whole life because buttons are added and dropped
        // at the end alone. When three sheets become two, the third button goes and the others
        // keep 0 and 1, with their texts set anew below.
        const std::int64_t index = tabs.size();
        tab->setObjectName(u"sheetTab"_s);
        tab->setAutoRaise(true);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tab, &QToolButton::clicked, this, [this, index] { selectSheetTab(index); });
        connect(tab, &QWidget::customContextMenuRequested, this, [this, tab, index](const QPoint& at) {
            const std::unique_ptr<QMenu> menu = makeTabMenu(index);
            menu->exec(tab->mapToGlobal(at));
        });
        tabRow_->insertWidget(int(tabs.size()), tab);
        tabs.append(tab);
    }
    const AppTheme theme = AppTheme::of(this);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        QToolButton* tab = tabs[i];
        const bool isActive = i == active;
        // Names are shown verbatim: "&" is not a mnemonic here.
        const QString text = QString::fromStdString(sheets[std::size_t(i)].name).replace(u'&', u"&&"_s);
        const QString style =
            u"QToolButton { padding: 6px 10px; border: none; border-radius: 6px; color: %1; background: %2; }"_s.arg(
                cssColour(isActive ? theme.headerForeground : theme.secondaryForeground),
                isActive ? cssColour(theme.selectionFill) : u"transparent"_s);
        // Restyling on every edit would re-polish every tab; only a change does.
        if (tab->text() != text)
            tab->setText(text);
        // The font is set here as well because its weight depends on the same active state as the
        // style, so a tab that becomes active or stops being so passes through this branch.
        if (tab->styleSheet() != style) {
            tab->setFont(systemFont(11, isActive ? QFont::DemiBold : QFont::Normal));
            tab->setStyleSheet(style);
        }
    }
    // Only when the shown sheet or the sheets change: an edit leaves the
    // strip where the person scrolled it.
    if (revealedSheet_ != active || revealedCount_ != std::int64_t(sheets.size())) {
        revealedSheet_ = active;
        revealedCount_ = std::int64_t(sheets.size());
        revealActiveSheetTab();
    }
}

// Called by rebuildSheetTabs when the active sheet or the number of sheets changes, and by the
// scroller on resizes. The range check covers a resize that comes before the tabs have been made
// to match the sheets.
void SpreadsheetPanel::revealActiveSheetTab() {
    if (!buffer_ || !tabScroller_)
        return;
    const QList<QToolButton*> tabs = sheetTabs();
    const std::int64_t active = buffer_->activeSheetIndex();
    if (active < 0 || active >= tabs.size())
        return;
    // The tabs' places as they are now; the next layout pass, which may
    // give the row its new size, reveals the tab again.
    tabRow_->activate();
    tabScroller_->ensureWidgetVisible(tabs[active], 8, 0);
    static_cast<SheetTabScroller*>(tabScroller_)->follow();
}

// Runs while building and on theme changes, so parts not yet made are skipped. The check on
// addSheetButton_ covers note_ too, which buildLoaded creates earlier.
void SpreadsheetPanel::applyColours() {
    applyPanelPalette(this);
    const AppTheme theme = AppTheme::of(this);
    for (QToolButton* button : toolButtons_)
        button->setIcon(spreadsheetSymbol(button->property("symbol").toString(), theme.headerForeground, 16));
    if (addSheetButton_) {
        addSheetButton_->setIcon(spreadsheetSymbol(u"plus"_s, theme.headerForeground, 14));
        QPalette bandPalette = palette();
        bandPalette.setColor(QPalette::Window, theme.rowHoverFill);
        addSheetButton_->parentWidget()->setPalette(bandPalette);
        note_->setPalette(bandPalette);
    }
    // The tabs take their colours from style sheets built with the theme's values, which a new
    // palette does not reach, so they are styled again here.
    if (buffer_ && buffer_->isLoaded() && tabRow_)
        rebuildSheetTabs();
}

// --- Events -------------------------------------------------------------------

void SpreadsheetPanel::showEvent(QShowEvent* event) {
    // The buffer is fetched on showing rather than in the constructor, so a panel that has not
    // been shown has no buffer.
    QWidget::showEvent(event);
    attachBuffer();
}

bool SpreadsheetPanel::event(QEvent* event) {
    if (isThemeChange(event))
        applyColours();
    return QWidget::event(event);
}

// Receives keys the focused child passed on: the grid ignores keys with Ctrl that it has no use
// for, among them Ctrl with Page Up and Page Down.
void SpreadsheetPanel::keyPressEvent(QKeyEvent* event) {
    const bool command = event->modifiers() & Qt::ControlModifier;
    if (command && buffer_ && loaded_) {
        switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // On the first sheet Page Up gives -1 and past the last one Page Down gives the number
            // of sheets; both leave the sheet as it is, and the key still counts as handled.
            const std::int64_t next = buffer_->activeSheetIndex() + (event->key() == Qt::Key_PageUp ? -1 : 1);
            if (next >= 0 && next < std::int64_t(buffer_->workbook().sheets.size()))
                selectSheetTab(next);
            return;
        }
        case Qt::Key_C: copySelection(); return;
        case Qt::Key_V: pasteClipboard(); return;
        case Qt::Key_Z:
            if (event->modifiers() & Qt::ShiftModifier)
                buffer_->redo();
            else
                buffer_->undo();
            return;
        default: break;
        }
    }
    // Passes the key on to the parent widgets, since a key event counts as accepted unless it is
    // ignored.
    event->ignore();
}

}  // namespace orvel
