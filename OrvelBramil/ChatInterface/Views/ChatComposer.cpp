/*
 * Keeps the composer's state (draft, attachments, model, streaming flags) in ChatComposer and
 * draws it through nested widgets that hold a pointer back to it and read it when they paint.
 * Typed text comes in through textChanged, lands in draft_ and is reported by draftChanged; values
 * set by the owner go into the field with its signals blocked, so they are not echoed back.
 * Changes of state end in refresh(), which derives the buttons' state. Sending passes through
 * submitFromField() or sendButtonAction() to the owner's callbacks, and the draft stays until the
 * owner replaces it.
 */
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/Views/SymbolIcon.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

constexpr int cornerRadius = 24;

QFont sizedFont(int pixels, QFont::Weight weight) {
    QFont f = ChatMarkdown::bodyFont(pixels);
    f.setWeight(weight);
    return f;
}

// A path in the form attachments are compared by: links resolved, "." and ".."
// gone. A file that no longer exists compares by its cleaned absolute path.
QString comparablePath(const QUrl& url) {
    // A URL that is not a local file is compared by its path part alone.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a file that does not exist, which selects the fallback on
    // the next line.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

// The rounded card behind the three rows.
class ChatComposer::Card : public QWidget {
public:
    Card(ChatComposer* owner) : QWidget(owner), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inset by half a pixel because a 1-pixel pen is centred on its path: in a card 100 wide
        // the outline runs from 0.5 to 99.5 and the stroke covers 0 to 100, so no edge is clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        p.fillPath(path, owner_->theme_.composerFill);
        p.setPen(QPen(owner_->theme_.composerStroke, 1));
        p.drawPath(path);
    }

private:
    ChatComposer* owner_;
};

// The draft: Return submits, Shift+Return breaks the line, Ctrl+Return is the
// send button's shortcut; one to eight lines tall, then it scrolls.
class ChatComposer::DraftField : public QPlainTextEdit {
public:
    explicit DraftField(ChatComposer* owner) : QPlainTextEdit(owner), owner_(owner) {
        setFrameShape(QFrame::NoFrame);
        setFont(ChatMarkdown::bodyFont(15));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The layout belongs to the document, not to the field, so this connection covers the
        // first document alone; showDocument() makes it anew for each one swapped in.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }

    // Shows `document` (owned by another object) in place of the one shown.
    void showDocument(QTextDocument* document) {
        disconnect(this->document()->documentLayout(), nullptr, this, nullptr);
        setDocument(document);
        document->setDocumentMargin(0);
        connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        moveCursor(QTextCursor::End);
        fitHeight();
    }

    int visibleLines() const {
        // QPlainTextDocumentLayout gives its height in lines, wrapped ones included, not in
        // pixels. An empty result counts as 1 line and 12 lines count as 8.
        const int lines = int(document()->documentLayout()->documentSize().height());
        return std::clamp(lines, 1, 8);
    }

    void fitHeight() {
        const int lineHeight = fontMetrics().lineSpacing();
        // With a line spacing of 18, three lines and a margin of 0 this gives 3 * 18 + 0 + 2 = 56
        // pixels.
        const int height = visibleLines() * lineHeight + int(2 * document()->documentMargin()) + 2;
        setFixedHeight(height);
        // Tests the unclamped count, as visibleLines() stops at 8: eight lines still fit without a
        // scroll bar, the ninth brings it.
        const bool overflowing = int(document()->documentLayout()->documentSize().height()) > 8;
        setVerticalScrollBarPolicy(overflowing ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Tested before Shift, so Ctrl+Shift+Return sends too. The composer's QShortcut is bound
        // to Key_Return, so Ctrl with the keypad's Enter sends through this branch.
        if (isReturn && (event->modifiers() & Qt::ControlModifier)) {
            owner_->shortcutSend();
            event->accept();
            return;
        }
        // Goes to submitFromField() and not to the button's action, so Return in a blank field
        // during streaming does nothing, where the button would stop the reply.
        if (isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
            owner_->submitFromField();
            event->accept();
            return;
        }
        if (isReturn) {
            // The base class would put a Unicode line separator inside the same paragraph for
            // Shift+Return; a newline starts a real new block.
            insertPlainText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    ChatComposer* owner_;
};

// The round send/steer/stop button.
class ChatComposer::SendButton : public QToolButton {
public:
    explicit SendButton(ChatComposer* owner) : QToolButton(owner), owner_(owner) {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        // Without focus of its own, a click on the button leaves the caret in the draft field.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // State and symbol are asked for at paint time, so an update() from refresh() is enough to
        // show a change.
        const bool active = owner_->isSendButtonActive();
        QColor circle = active ? owner_->theme_.accent : owner_->theme_.secondaryForeground;
        if (!active)
            circle.setAlphaF(0.45);
        const QColor symbol = active ? owner_->theme_.chatBackground : QColor(Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(circle);
        p.drawEllipse(QRectF(rect()));
        SymbolIcon::paint(p, QRectF(rect()), owner_->sendSymbol(), symbol, 12, true);
    }

private:
    ChatComposer* owner_;
};

// The model menu's label: short model name and an up-down chevron.
class ChatComposer::ModelButton : public QToolButton {
public:
    explicit ModelButton(ChatComposer* owner) : QToolButton(owner), owner_(owner) {
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        setFont(sizedFont(12, QFont::Medium));
    }

    // Left padding 8, text, gap 4, chevron 9, right padding 8. A name 100 pixels wide gives 8 +
    // 104 + 4 + 9 + 8 = 133; one of 300 is capped at 220 and gives 249. paintEvent() uses the same
    // numbers, so change both together.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        // elidedText wants a few pixels beyond horizontalAdvance before it keeps a text whole.
        return {8 + std::min(m.horizontalAdvance(owner_->modelShortName()) + 4, 220) + 4 + 9 + 8, m.height() + 12};
    }
    // Leaves 20 pixels for the elided name when the toolbar is tight: 49 - 29.
    QSize minimumSizeHint() const override { return {8 + 4 + 9 + 8 + 20, QFontMetrics(font()).height() + 12}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = owner_->theme_.secondaryForeground;
        p.setPen(colour);
        p.setFont(font());
        const QRect textBox = rect().adjusted(8, 6, -(8 + 4 + 9), -6);
        const QString elided = QFontMetrics(font()).elidedText(owner_->modelShortName(), Qt::ElideRight, textBox.width());
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
        const int textWidth = QFontMetrics(font()).horizontalAdvance(elided);
        // The chevron follows the text as elided, not the right edge: after 100 pixels of text it
        // spans 112 to 121.
        const QRectF chevron(8 + textWidth + 4, 0, 9, height());
        SymbolIcon::paint(p, chevron, QStringLiteral("chevron.up.chevron.down"), colour, 9, true);
    }

private:
    ChatComposer* owner_;
};

// One attached file: document symbol, name, remove button.
class ChatComposer::Chip : public QWidget {
public:
    Chip(const QUrl& url, ChatComposer* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        auto* doc = new SymbolButton(QStringLiteral("doc"), 14, 11, false, this);
        doc->setColour(owner->theme_.headerForeground);
        // The symbol is a button used as a picture; disabled, it takes no clicks.
        doc->setEnabled(false);
        auto* name = new QLabel(this);
        name->setTextFormat(Qt::PlainText);
        name->setFont(sizedFont(12, QFont::Medium));
        // fileName() is empty when the URL's path ends in a slash; the whole URL then serves as
        // the name.
        const QString fileName = url.fileName().isEmpty() ? url.toString() : url.fileName();
        name->setText(QFontMetrics(name->font()).elidedText(fileName, Qt::ElideRight, 200));
        // Holds the full name, as the label is cut at 200 pixels. Escaped because a tooltip may
        // take its text for rich text: a name containing <b> would be read as a tag.
        name->setToolTip(fileName.toHtmlEscaped());
        QPalette pal = name->palette();
        pal.setColor(QPalette::WindowText, owner->theme_.headerForeground);
        name->setPalette(pal);
        remove_ = new SymbolButton(QStringLiteral("xmark"), 14, 9, true, this);
        remove_->setColour(owner->theme_.headerForeground);
        remove_->setToolTip(QStringLiteral("Remove attachment"));
        remove_->setAccessibleName(QStringLiteral("Remove attachment"));
        // The URL is captured by value, so the handler does not depend on the chip's members.
        QObject::connect(remove_, &QToolButton::clicked, owner, [owner, url] { owner->removeAttachment(url); });
        row->addWidget(doc);
        row->addWidget(name);
        row->addWidget(remove_);
    }
    QAbstractButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, owner_->theme_.selectionFill);
    }

private:
    ChatComposer* owner_;
    SymbolButton* remove_;
};

// theme_ is set before any child exists because the children read it through their owner pointer.
// The setters at the end touch the card, field, chip layout, menu and buttons, so they have to
// come after all of these are built.
ChatComposer::ChatComposer(const AppTheme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    picker_ = [this]() -> std::optional<QList<QUrl>> {
        const QList<QUrl> urls = QFileDialog::getOpenFileUrls(this, QString(), QUrl(), QStringLiteral("All files (*)"));
        if (urls.isEmpty())
            return std::nullopt;
        return urls;
    };

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(0);
    card_ = new Card(this);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The card has the only stretch factor and takes the width up to its maximum; past that the
    // two spacers share the rest and centre it. At a width of 1000, the margins leave 968, the
    // card takes 760 and each side gets 104.
    outer->addStretch(0);
    outer->addWidget(card_, 1);
    outer->addStretch(0);

    auto* rows = new QVBoxLayout(card_);
    rows->setContentsMargins(14, 14, 14, 12);
    rows->setSpacing(10);

    chipRow_ = new QScrollArea(card_);
    chipRow_->setFrameShape(QFrame::NoFrame);
    chipRow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipRow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipRow_->setWidgetResizable(false);
    chipRow_->viewport()->setAutoFillBackground(false);
    chipRow_->setAutoFillBackground(false);
    // Made without a parent, as setWidget() below takes ownership. Its layout is installed before
    // that call, which QScrollArea requires for the holder to show properly.
    chipHolder_ = new QWidget();
    chipLayout_ = new QHBoxLayout(chipHolder_);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(6);
    // The holder keeps the size its chips ask for, so a long row runs past the scroll area's edge
    // instead of squeezing the chips.
    chipLayout_->setSizeConstraint(QLayout::SetFixedSize);
    chipRow_->setWidget(chipHolder_);
    // setWidget turns the holder's background filling on; the card shows through.
    chipHolder_->setAutoFillBackground(false);
    rows->addWidget(chipRow_);
    chipRow_->hide();

    field_ = new DraftField(this);
    // The constructor took the composer as both owner and parent. The card becomes the parent
    // here, while owner_ still points to the composer; the model and send buttons below do the
    // same.
    field_->setParent(card_);
    rows->addWidget(field_);
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = field_->toPlainText();
        // textChanged can arrive with the text as it was; then nothing is reported. draft_ is
        // updated before the signal, so a listener that hands the same text back to setDraft()
        // returns at once.
        if (text == draft_)
            return;
        draft_ = text;
        emit draftChanged(draft_);
        refresh();
    });

    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(8);
    auto* add = new SymbolButton(QStringLiteral("plus"), 28, 15, false, card_);
    add->setToolTip(QStringLiteral("Add attachment"));
    add->setAccessibleName(QStringLiteral("Add attachment"));
    addButton_ = add;
    connect(add, &QToolButton::clicked, this, &ChatComposer::presentFilePicker);
    modelButton_ = new ModelButton(this);
    modelButton_->setParent(card_);
    menu_ = new QMenu(modelButton_);
    modelButton_->setMenu(menu_);
    sendButton_ = new SendButton(this);
    sendButton_->setParent(card_);
    connect(sendButton_, &QToolButton::clicked, this, &ChatComposer::sendButtonAction);
    toolbar->addWidget(add);
    toolbar->addWidget(modelButton_);
    toolbar->addStretch(1);
    toolbar->addWidget(sendButton_);
    rows->addLayout(toolbar);

    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Works while the focus is on the composer or any widget inside it, not just the draft field.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &ChatComposer::shortcutSend);

    setThreadMaxWidth(760);
    setTheme(theme);
    rebuildMenu();
    refresh();
}

ChatComposer::~ChatComposer() = default;

void ChatComposer::setDraft(const QString& draft) {
    // Both copies must match before the call can be skipped. When only the field matches, its text
    // is left alone below, since setPlainText() would reset the cursor and the undo history.
    if (draft == draft_ && field_->toPlainText() == draft)
        return;
    draft_ = draft;
    if (field_->toPlainText() != draft) {
        // Blocks textChanged, so the owner's own value does not come back to it as draftChanged.
        QSignalBlocker block(field_);
        field_->setPlainText(draft);
        field_->moveCursor(QTextCursor::End);
        field_->fitHeight();
    }
    refresh();
}

// The same key again is a plain update in place. Another key swaps documents: the one shown goes
// to the front of kept_, and the new key's is taken out of kept_ or made. With a limit of 2,
// showing A, B, C and D in turn leaves C and B kept and deletes A.
void ChatComposer::showDraft(const QString& key, const QString& text, const QList<QUrl>& attachments) {
    if (shownKey_ && *shownKey_ == key) {
        setDraft(text);
        setAttachments(attachments);
        return;
    }
    QTextDocument* document = nullptr;
    QString keptText;
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptDraft& k) { return k.key == key; });
    if (kept != kept_.end()) {
        document = kept->document;
        keptText = kept->text;
        // Taken off the list because the document is about to be shown; the trimming below deletes
        // whatever falls off the list's end.
        kept_.erase(kept);
    }
    // The document shown goes on holding its key's text, for coming back.
    QTextDocument* left = field_->document();
    // setDocument() deletes the editor's current document when that is the editor's child. With
    // the composer as parent it outlives the swap.
    left->setParent(this);
    if (shownKey_)
        kept_.prepend({*shownKey_, left, draft_});
    else
        left->deleteLater();
    if (!document) {
        document = new QTextDocument(this);
        // Both the plain-text layout and the font belong to the document, so a new one needs them
        // set before the field can show it.
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setDefaultFont(field_->font());
    }
    {
        QSignalBlocker block(field_);
        // Kept as the key's text stands: swapped in with its layout and its
        // undo history. Changed since (sent, or cleared): filled again.
        if (keptText != text)
            document->setPlainText(text);
        field_->showDocument(document);
    }
    shownKey_ = key;
    draft_ = text;
    while (kept_.size() > kKeptDocuments)
        delete kept_.takeLast().document;
    setAttachments(attachments);
    refresh();
}

// Serves the menu and the owner alike, and unlike setDraft() it emits in both cases; the equality
// test ends the round trip when a listener sets the same id again. An id missing from models_ is
// accepted and simply gets no checkmark.
void ChatComposer::setSelectedModelID(const QString& id) {
    if (id == selectedModelID_)
        return;
    selectedModelID_ = id;
    rebuildMenu();
    refresh();
    emit selectedModelIDChanged(id);
}

void ChatComposer::setModels(const QStringList& modelIDs) {
    models_ = modelIDs;
    rebuildMenu();
    refresh();
}

void ChatComposer::setStreaming(bool streaming) {
    streaming_ = streaming;
    refresh();
}

void ChatComposer::setCanSend(bool canSend) {
    canSend_ = canSend;
    refresh();
}

void ChatComposer::setPlaceholder(const QString& placeholder) {
    if (field_->placeholderText() == placeholder)
        return;
    field_->setPlaceholderText(placeholder);
    // The field repaints only when the placeholder's visibility changes, not
    // its text: without this an empty field keeps showing the old hint.
    field_->viewport()->update();
}

void ChatComposer::setThreadMaxWidth(int width) {
    card_->setMaximumWidth(width);
}

void ChatComposer::setTheme(const AppTheme& theme) {
    // Stored before rebuildChips(), as new chips take their colours from theme_ when they are
    // built. The card and the send and model buttons read it when painting.
    theme_ = theme;
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, theme.headerForeground);
    // Lets the card's fill show through the field.
    pal.setColor(QPalette::Base, Qt::transparent);
    QColor placeholder = theme.secondaryForeground;
    pal.setColor(QPalette::PlaceholderText, placeholder);
    field_->setPalette(pal);
    // Relies on the constructor having put a SymbolButton in addButton_; another type there would
    // make this cast invalid.
    static_cast<SymbolButton*>(addButton_)->setColour(theme.headerForeground);
    rebuildChips();
    update();
}

void ChatComposer::setFilePicker(std::function<std::optional<QList<QUrl>>()> picker) {
    picker_ = std::move(picker);
}

void ChatComposer::presentFilePicker() {
    if (!picker_)
        return;
    const auto picked = picker_();
    if (picked)
        addPickedFiles(*picked);
}

void ChatComposer::setAttachments(const QList<QUrl>& urls) {
    if (urls == attachments_)
        return;
    attachments_ = urls;
    rebuildChips();
    refresh();
}

void ChatComposer::addPickedFiles(const QList<QUrl>& urls) {
    const QList<QUrl> before = attachments_;
    for (const QUrl& url : urls) {
        const QString path = comparablePath(url);
        // Checks against the list as it grows, so a file picked twice in one go, or once directly
        // and once through a symbolic link, is added once. The first URL given is the one kept.
        const bool present = std::any_of(attachments_.begin(), attachments_.end(),
                                         [&](const QUrl& a) { return comparablePath(a) == path; });
        if (!present)
            attachments_.append(url);
    }
    rebuildChips();
    refresh();
    if (attachments_ != before)
        emit attachmentsChanged();
}

// Compares the URLs' paths without looking at the disk, so a file deleted meanwhile can still be
// removed. A second click before the chip is gone finds no match and returns without a signal.
void ChatComposer::removeAttachment(const QUrl& url) {
    const QString path = url.path();
    if (attachments_.removeIf([&](const QUrl& a) { return a.path() == path; }) == 0)
        return;
    // The chip that asked is deleted after its click has returned.
    QMetaObject::invokeMethod(this, [this] { rebuildChips(); }, Qt::QueuedConnection);
    refresh();
    emit attachmentsChanged();
}

// A draft of spaces and line breaks counts as blank, so during streaming the button still offers
// to stop.
bool ChatComposer::hasDraftText() const {
    // Read in place: a draft of megabytes is asked this several times a key.
    return std::any_of(draft_.cbegin(), draft_.cend(), [](QChar c) { return !c.isSpace(); });
}

QString ChatComposer::currentModelID() const {
    return selectedModelID_;
}

// "a/b/c" gives "c"; an id without a slash is returned whole.
QString ChatComposer::modelShortName() const {
    const QString id = currentModelID();
    const qsizetype slash = id.lastIndexOf(u'/');
    return slash < 0 ? id : id.mid(slash + 1);
}

// During streaming the button stays active whatever canSend_ says, since it can stop or steer.
// Otherwise attachments alone are enough to send.
bool ChatComposer::isSendButtonActive() const {
    return streaming_ || (canSend_ && (hasDraftText() || !attachments_.isEmpty()));
}

QString ChatComposer::sendSymbol() const {
    return streaming_ && !hasDraftText() ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up");
}

QString ChatComposer::sendToolTip() const {
    if (!streaming_)
        return QStringLiteral("Send");
    return hasDraftText() ? QStringLiteral("Steer") : QStringLiteral("Stop");
}

// Files are handed over before the text. During streaming they stay attached and only the text is
// passed on, as a steer. With files and a blank draft, onSend is not called.
void ChatComposer::submitFromField() {
    if (!streaming_ && !attachments_.isEmpty()) {
        // Emptied before the signal and the callback run, so either of them reading attachments()
        // sees the files as already gone.
        const QList<QUrl> handed = std::exchange(attachments_, {});
        rebuildChips();
        emit attachmentsChanged();
        if (onAttachFiles)
            onAttachFiles(handed);
    }
    if (hasDraftText() && onSend)
        onSend();
    refresh();
}

// When idle this equals Return in the field. When streaming, a blank draft stops the reply and any
// other text steers it.
void ChatComposer::sendButtonAction() {
    if (!streaming_) {
        submitFromField();
        return;
    }
    if (!hasDraftText()) {
        if (onStop)
            onStop();
    } else if (onSend) {
        onSend();
    }
    refresh();
}

void ChatComposer::shortcutSend() {
    // refresh() keeps the enabled state equal to isSendButtonActive(), so the shortcut obeys the
    // same conditions as a click.
    if (sendButton_->isEnabled())
        sendButtonAction();
}

void ChatComposer::refresh() {
    const bool active = isSendButtonActive();
    sendButton_->setEnabled(active);
    sendButton_->setToolTip(sendToolTip());
    sendButton_->setAccessibleName(sendToolTip());
    sendButton_->update();
    modelButton_->setEnabled(!models_.isEmpty());
    modelButton_->setToolTip((QStringLiteral("Model: ") + currentModelID()).toHtmlEscaped());
    modelButton_->setAccessibleName(QStringLiteral("Model"));
    modelButton_->setAccessibleDescription(currentModelID());
    // The button's size hint depends on the model name, so the toolbar has to measure it again.
    modelButton_->updateGeometry();
    modelButton_->update();
}

// Deletes the chips at once, which is why removeAttachment(), called from a chip's own click,
// queues this instead of calling it directly. takeAt() hands over the layout item but leaves the
// widget alive, so both are deleted.
void ChatComposer::rebuildChips() {
    while (QLayoutItem* item = chipLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QUrl& url : attachments_)
        chipLayout_->addWidget(new Chip(url, this, chipHolder_));
    chipHolder_->adjustSize();
    // The row is as tall as its chips, and hidden when there are none so that it takes no room in
    // the card.
    chipRow_->setFixedHeight(chipHolder_->sizeHint().height());
    chipRow_->setVisible(!attachments_.isEmpty());
}

void ChatComposer::rebuildMenu() {
    menu_->clear();
    // A checkmark on the selected model only: checkable entries would draw an
    // empty box beside every other model.
    const QIcon checkmark = SymbolIcon::icon(QStringLiteral("checkmark"), menu_->palette().color(QPalette::Text), 12);
    for (const QString& id : models_) {
        QString title = id;
        // A single ampersand in a menu title marks a shortcut letter: "a&b" becomes "a&&b" and
        // shows as "a&b". The replacement works on a copy, so the handler below selects the
        // unchanged id.
        QAction* action = menu_->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (id == selectedModelID_)
            action->setIcon(checkmark);
        connect(action, &QAction::triggered, this, [this, id] { setSelectedModelID(id); });
    }
}

// This and the next accessors return base types, as the nested classes are private. The widgets
// remain the composer's.
QPlainTextEdit* ChatComposer::draftField() const {
    return field_;
}
QAbstractButton* ChatComposer::sendButton() const {
    return sendButton_;
}
QToolButton* ChatComposer::modelMenuButton() const {
    return modelButton_;
}
QMenu* ChatComposer::modelMenu() const {
    return menu_;
}
QAbstractButton* ChatComposer::addAttachmentButton() const {
    return addButton_;
}

// In the order of the chips on show. The pointers hold until the next rebuildChips(), which
// deletes the chips along with their buttons.
QList<QAbstractButton*> ChatComposer::chipRemoveButtons() const {
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < chipLayout_->count(); ++i) {
        if (auto* chip = dynamic_cast<Chip*>(chipLayout_->itemAt(i)->widget()))
            buttons.append(chip->removeButton());
    }
    return buttons;
}

void ChatComposer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme_.composerBar);
}

}  // namespace orvel
