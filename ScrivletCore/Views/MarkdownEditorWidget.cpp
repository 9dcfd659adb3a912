/*
 * Builds the editor's view tree and keeps it in step with the parameters the host passes in. The
 * constructor wires coordinator, scroll view, container and text view together and ends with
 * update, which also serves later changes. update compares the new parameters with what the
 * coordinator holds, gathers whether a rebuild, a restyle or a scroll restore is due, and carries
 * that out once near its end. The coordinator holds the state shared between updates, such as
 * configuration, scroll offsets and header. Scrolling and viewport resizes arrive in between, by
 * signal and event filter.
 */
#include "ScrivletCore/Views/MarkdownEditorWidget.h"

#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Views/EditorContainers.h"
#include "ScrivletCore/Views/MarkdownEditorController.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/ScrollingHeaderController.h"
#include "ScrivletCore/Views/SpellingMarks.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace scrivlet {

namespace {

// One slot stands for images and one for link previews, with an invalid QVariant for an absent
// service, so the list keeps its shape and can be compared as a whole.
QVariant imageFingerprint(const MarkdownEditorConfiguration& configuration) {
    const MarkdownEditorServices& services = configuration.services;
    return QVariantList{services.images ? services.images->fingerprint() : QVariant(),
                        services.linkPreviews ? services.linkPreviews->fingerprint() : QVariant()};
}

Qt::ScrollBarPolicy policy(bool has, bool autohides) {
    if (!has)
        return Qt::ScrollBarAlwaysOff;
    return autohides ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
}

}  // namespace

MarkdownEditorWidget::MarkdownEditorWidget(MarkdownEditorParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    const MarkdownEditorConfiguration& configuration = params_.configuration;
    coordinator_ = new NativeTextViewCoordinator(params_.text, params_.fontName, params_.fontSize, params_.onLinkClick, this);
    coordinator_->documentId = params_.documentId;
    coordinator_->configuration = configuration;
    // Stored up front, so that the update at the end of the constructor finds the same fingerprint
    // and asks for no restyle on its account.
    coordinator_->lastImageFingerprint = imageFingerprint(configuration);
    coordinator_->spellingSuppression.setPreferences(configuration.spellChecking);
    coordinator_->spellingSuppression.onSpellCheckingPolicyChanged = params_.onSpellCheckingPolicyChanged;
    coordinator_->registerBusObservers();
    coordinator_->registerAppearanceObserver();

    scrollView_ = new ClampedScrollView(this);
    scrollView_->setVerticalScrollBarPolicy(
        policy(configuration.scrollers.hasVerticalScroller, configuration.scrollers.autohidesScrollers));
    scrollView_->setHorizontalScrollBarPolicy(
        policy(configuration.scrollers.hasHorizontalScroller, configuration.scrollers.autohidesScrollers));
    scrollView_->setTopInset(configuration.safeAreaInsets.top);
    scrollView_->setSideInsets(configuration.safeAreaInsets.leading, configuration.safeAreaInsets.trailing,
                               configuration.safeAreaInsets.bottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);

    container_ = new NativeTextViewContainer;
    textView_ = new NativeTextView(container_);
    container_->setTextView(textView_);
    textView_->setConfiguration(configuration);
    textView_->spelling().setSettings({configuration.spellChecking.continuousSpellChecking,
                                       configuration.spellChecking.grammarChecking,
                                       configuration.spellChecking.automaticSpellingCorrection, true, false});
    textView_->setReadOnly(!params_.isEditable);
    textView_->setTextInteractionFlags(params_.isEditable ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse |
                                                                                            Qt::TextSelectableByKeyboard);
    // The coordinator owns the bridge and the view gets a bare pointer to it, while the bridge in
    // turn is built on the view's layout. Replacing either one means telling the other.
    coordinator_->layoutBridge = std::make_unique<LayoutBridge>(&textView_->markdownLayout());
    textView_->setLayoutBridge(coordinator_->layoutBridge.get());
    applyThemeChrome(configuration);
    const MarkdownStyler::BaseStyle base =
        MarkdownStyler::baseFontAndParagraphStyle(params_.fontName, configuration, params_.fontSize);
    textView_->setBaseFont(base.font);
    // A binding without a getter counts as empty text.
    const QString text = params_.text.get ? params_.text.get() : QString();
    textView_->setMarkdown(text);
    scrollView_->setWidget(container_);
    const double clipWidth = scrollView_->viewport()->width();
    container_->resize(int(clipWidth), scrollView_->viewport()->height());
    textView_->resize(int(textView_->readingFrameWidth(clipWidth)), textView_->height());
    coordinator_->setTextView(textView_);
    if (params_.controller) {
        controller_ = params_.controller;
        controller_->setTextView(textView_);
    }
    textView_->updateManagedFrame(scrollView_, std::nullopt, QStringLiteral("?"));
    textView_->setPlaceholder(params_.placeholder);
    if (configuration.readingWidth)
        textView_->centerForReadingWidth(clipWidth);
    // Recorded before the event filter goes in, so the first resize is compared with the width the
    // view was laid out for.
    lastClipWidth_ = clipWidth;
    scrollView_->viewport()->installEventFilter(this);
    connect(scrollView_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The clip position at the top is minus the top inset: with an inset of 20 the top is -20,
        // and values up to -19.5 still count as it. handleClipResize and update read this flag to
        // keep a document at its top.
        atTop_ = scrollView_->clipY() <= 0.5 - scrollView_->topInset();
        // A long text still being styled a slice at a time: what scrolls in first.
        coordinator_->styleVisiblePending(*textView_);
        coordinator_->writingTools.keepPanelInPlace(*coordinator_);
        coordinator_->codeBlockFeed.report(*textView_, *coordinator_, nullptr);
    });
    connect(scrollView_->verticalScrollBar(), &QScrollBar::valueChanged, textView_,
            &NativeTextView::scheduleWideTableOverlayUpdate);
    // Takes the same path as later updates. The document id and configuration were copied to the
    // coordinator above, so no document switch or configuration change is found here.
    update(params_);
}

MarkdownEditorWidget::~MarkdownEditorWidget() {
    // The coordinator outlives nothing it observes: the view lets go of it first.
    if (textView_)
        textView_->setNativeDelegate(nullptr);
}

bool MarkdownEditorWidget::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is watched, not this widget, because a scroll bar that appears narrows the text
    // area without resizing the widget.
    if (watched == scrollView_->viewport() && event->type() == QEvent::Resize)
        handleClipResize();
    return QWidget::eventFilter(watched, event);
}

void MarkdownEditorWidget::handleClipResize() {
    const double clipWidth = scrollView_->viewport()->width();
    // A resize can shift the clip; a document that was at its top is put back there.
    if (atTop_ && std::abs(scrollView_->clipY() + scrollView_->topInset()) > 0.5)
        scrollView_->scrollClipTo(-scrollView_->topInset());
    // A change of height alone skips the re-centring and the width restyle; so does a change of
    // width of half a unit or less.
    if (std::abs(clipWidth - lastClipWidth_) > 0.5) {
        lastClipWidth_ = clipWidth;
        if (params_.configuration.readingWidth)
            textView_->centerForReadingWidth(clipWidth);
        coordinator_->didEnsureLayoutForCurrentDocument = false;
        coordinator_->codeBlockFeed.report(*textView_, *coordinator_, nullptr);
        coordinator_->scheduleWidthRestyle(*textView_);
    }
    if (std::abs(container_->height() - scrollView_->visibleHeight()) > 1) {
        textView_->updateManagedFrame(scrollView_, std::nullopt, QStringLiteral("?"));
        scrollView_->clampVerticalScroll();
    }
}

// Run again by update when the rendering mode or appearance changes, because the colours are
// resolved for the current appearance and then sit in the palettes as fixed values.
void MarkdownEditorWidget::applyThemeChrome(const MarkdownEditorConfiguration& configuration) {
    const Appearance appearance = MarkdownPlatform::currentAppearance();
    const MarkdownEditorTheme& theme = configuration.theme;
    QPalette colours = textView_->palette();
    if (const std::optional<MarkdownColor> background = configuration.activeBackground()) {
        colours.setColor(QPalette::Base, background->resolved(appearance));
        QPalette scroll = scrollView_->palette();
        scroll.setColor(QPalette::Window, background->resolved(appearance));
        scrollView_->setPalette(scroll);
        scrollView_->setAutoFillBackground(true);
        // The viewport stays unfilled so that the scroll view's own background shows through it.
        scrollView_->viewport()->setAutoFillBackground(false);
    } else {
        colours.setColor(QPalette::Base, Qt::transparent);
        scrollView_->setAutoFillBackground(false);
    }
    // The Text role gets the theme's caret colour, not a text colour.
    colours.setColor(QPalette::Text, theme.caretColor().resolved(appearance));
    if (theme.selection)
        colours.setColor(QPalette::Highlight, theme.selection->resolved(appearance));
    textView_->setPalette(colours);
    container_->setAutoFillBackground(false);
}

void MarkdownEditorWidget::flushQueuedBindingWrite() { coordinator_->flushQueuedBindingWrite(); }

void MarkdownEditorWidget::update(const MarkdownEditorParams& params) {
    NativeTextViewCoordinator& coordinator = *coordinator_;
    NativeTextView& view = *textView_;
    // The old controller lets go of the view before the new one takes it, so two controllers do
    // not report on one editor.
    if (params.controller != controller_.data()) {
        if (controller_)
            controller_->setTextView(nullptr);
        controller_ = params.controller;
    }
    // Repeated on later updates without effect: setTextView returns at once for the view it
    // already has.
    if (controller_)
        controller_->setTextView(textView_);
    // A writing-assistant session on this document owns the text until it ends.
    if (coordinator.isWritingToolsActive && params.documentId == coordinator.documentId.value_or(QString())) {
        // The header lies outside the text, so it is still brought up to date during the session.
        applyHeader(params);
        return;
    }

    if (params.retainedScrollDocumentIds) {
        // Drops the saved positions of documents the host no longer lists, sparing the one being
        // shown. erase already returns the next entry, so the iterator is advanced by hand only
        // when an entry stays.
        for (auto it = coordinator.scrollOffsets.begin(); it != coordinator.scrollOffsets.end();) {
            if (it.key() != params.documentId && !params.retainedScrollDocumentIds->contains(it.key()))
                it = coordinator.scrollOffsets.erase(it);
            else
                ++it;
        }
    }
    // While a Writing Tools session rewrites this document nothing else is pushed.
    if (coordinator.isWritingToolsActive && coordinator.documentId == params.documentId) {
        applyHeader(params);
        params_ = params;
        return;
    }

    // What has to be done is gathered on the way down and carried out once near the end: a rebuild
    // makes restyleAll needless, and restoreOffset is set on a document switch alone.
    bool rebuild = !coordinator.didInitialFormatting;
    bool restyleAll = false;
    std::optional<double> restoreOffset;

    // A switch of documents: keep the position of the one left.
    if (params.documentId != coordinator.documentId.value_or(QString())) {
        // Must come before the id is replaced and the text rebuilt: here coordinator.documentId
        // still names the document being left, and the scroll view still shows it. With a list of
        // retained documents, the position is kept if that document is on it.
        if (coordinator.documentId &&
            (!params.retainedScrollDocumentIds || params.retainedScrollDocumentIds->contains(*coordinator.documentId)))
            coordinator.scrollOffsets.insert(*coordinator.documentId, scrollView_->clipY());
        coordinator.documentId = params.documentId;
        coordinator.isWritingToolsActive = false;
        coordinator.didEnsureLayoutForCurrentDocument = false;
        view.removeAllWideTableOverlays();
        // A document with a saved offset returns to it; another one starts at the top, which is
        // minus the top inset.
        if (coordinator.scrollOffsets.contains(params.documentId))
            restoreOffset = coordinator.scrollOffsets.value(params.documentId);
        else
            restoreOffset = -scrollView_->topInset();
        rebuild = true;
    }
    if (params.fontName != coordinator.fontName || params.fontSize != coordinator.fontSize) {
        coordinator.fontName = params.fontName;
        coordinator.fontSize = params.fontSize;
        rebuild = true;
    }
    // A reference, not a copy: once coordinator.configuration is assigned further down, old reads
    // as the new values. Comparisons against it have to stand before that assignment, so their
    // results are kept in variables such as modeOrAppearance, geometry and observe.
    const MarkdownEditorConfiguration& old = coordinator.configuration;
    const MarkdownEditorConfiguration& configuration = params.configuration;
    const bool modeOrAppearance =
        old.renderingMode != configuration.renderingMode || old.appearanceRevision != configuration.appearanceRevision;
    const bool geometry = old.textInsets != configuration.textInsets || old.readingWidth != configuration.readingWidth;
    const Qt::ScrollBarPolicy vertical =
        policy(configuration.scrollers.hasVerticalScroller, configuration.scrollers.autohidesScrollers);
    if (scrollView_->verticalScrollBarPolicy() != vertical)
        scrollView_->setVerticalScrollBarPolicy(vertical);
    const Qt::ScrollBarPolicy horizontal =
        policy(configuration.scrollers.hasHorizontalScroller, configuration.scrollers.autohidesScrollers);
    if (scrollView_->horizontalScrollBarPolicy() != horizontal)
        scrollView_->setHorizontalScrollBarPolicy(horizontal);
    const SafeAreaInsets& was = old.safeAreaInsets;
    const SafeAreaInsets& insets = configuration.safeAreaInsets;
    if (std::abs(was.top - insets.top) > 0.5 || std::abs(was.leading - insets.leading) > 0.5 ||
        std::abs(was.trailing - insets.trailing) > 0.5 || std::abs(was.bottom - insets.bottom) > 0.5) {
        // Read before the insets change, since the top is measured against the old inset. With the
        // top inset going from 20 to 50, a clip at -20 moves to -50, while a clip at 300 is put
        // back to 300.
        const double clipY = scrollView_->clipY();
        const bool top = clipY <= 0.5 - scrollView_->topInset();
        scrollView_->setTopInset(insets.top);
        scrollView_->setSideInsets(insets.leading, insets.trailing, insets.bottom);
        // The clip origin stays where it was, unless the document was at its top.
        scrollView_->scrollClipTo(top ? -insets.top : clipY);
        view.updateManagedFrame(scrollView_, std::nullopt, QStringLiteral("?"));
    }
    const QVariant fingerprint = imageFingerprint(configuration);
    // The observers follow a re-applied configuration (and a bus of other names).
    const bool observe = fingerprint != coordinator.lastImageFingerprint || modeOrAppearance ||
                         old.services.bus != configuration.services.bus;
    if (fingerprint != coordinator.lastImageFingerprint) {
        coordinator.lastImageFingerprint = fingerprint;
        restyleAll = true;
    }
    coordinator.configuration = configuration;
    // Follows the assignment above because the registration takes no arguments and has to find the
    // new configuration in the coordinator.
    if (observe) {
        coordinator.registerBusObservers();
        coordinator.registerAppearanceObserver();
    }
    view.setConfiguration(configuration);
    if (modeOrAppearance) {
        view.removeAllWideTableOverlays();
        applyThemeChrome(configuration);
        rebuild = true;
    }
    // Insets and reading width move the text without changing it, so the container is stacked anew
    // and no rebuild is asked for.
    if (geometry) {
        coordinator.didEnsureLayoutForCurrentDocument = false;
        container_->restack(true);
        if (configuration.readingWidth)
            view.centerForReadingWidth(scrollView_->viewport()->width());
    }
    // Equal values mean the view is out of step, as read-only and editable are opposites: a
    // read-only view with isEditable true has to change, and so has an editable one with it false.
    if (view.isReadOnly() == params.isEditable) {
        view.setReadOnly(!params.isEditable);
        restyleAll = true;
    }
    view.setPlaceholder(params.placeholder);

    // A key typed this turn whose write still waits for the queue is newer than the
    // binding: it goes in first, or a rebuild from the binding would drop it.
    coordinator.flushQueuedBindingWrite();
    // Text from outside the editor.
    const QString text = params.text.get ? params.text.get() : QString();
    if (text != coordinator.lastSyncedText)
        rebuild = true;

    if (rebuild) {
        // Keep the first visible line (or the top) across an appearance rebuild.
        const double before = scrollView_->clipY();
        // Taken before the rebuild, like the offset above, because scrolling during it runs the
        // valueChanged handler, which overwrites atTop_.
        const bool top = atTop_;
        coordinator.rebuildDocument(view, text, false);
        view.updateManagedFrame(scrollView_, std::nullopt, QStringLiteral("?"));
        // The managed frame is updated first, so the offset is applied to the new document's size.
        // On a document switch the restored offset wins over the place held before.
        if (restoreOffset)
            scrollView_->scrollClipTo(*restoreOffset);
        else
            scrollView_->scrollClipTo(top ? -scrollView_->topInset() : before);
        // A kept or restored offset can lie past the end when the text has become shorter.
        scrollView_->clampVerticalScroll();
        // Runs after the scroll, so that the part styled first is the part now in view.
        coordinator.styleVisiblePending(view);
    } else if (restyleAll) {
        // Covers the full length of the string but does not load the text from the binding again,
        // as a rebuild does.
        coordinator.restyle({{0, view.string().size()}}, view);
    }
    applyHeader(params);
    view.setPasteImageHandler(params.onPasteImage);
    view.setDropFilesHook(params.onDropFiles);
    coordinator.codeBlockFeed.onCodeBlockSelectionChange = params.onCodeBlockSelectionChange;
    // The blocks of a document just built are placed from its parse, not from an
    // empty cache, so a host's buttons show before the first caret move.
    QTimer::singleShot(0, coordinator_, [coordinator = QPointer(coordinator_), view = QPointer(textView_)] {
        // The call runs from the event loop after update has returned, when either object may be
        // gone, so both are held weakly and tested.
        if (coordinator && view)
            coordinator->codeBlockFeed.report(*view, *coordinator, &coordinator->parsedDocument(view->string()).snapshot);
    });
    // Stored last, for the handlers that run between updates: handleClipResize reads the reading
    // width from it.
    params_ = params;
}

// The header controller is made on first need and kept after an uninstall, so a header that comes
// back later goes through installHeader on the same controller.
void MarkdownEditorWidget::applyHeader(const MarkdownEditorParams& params) {
    std::unique_ptr<ScrollingHeaderController>& controller = coordinator_->headerController;
    if (!params.header) {
        if (controller && controller->isInstalled())
            controller->uninstallHeader(container_);
        return;
    }
    if (!controller)
        controller = std::make_unique<ScrollingHeaderController>();
    if (!controller->isInstalled()) {
        controller->installHeader(params.header, params.headerExpanded, container_, params.headerCollapsedHeight);
        return;
    }
    // The header is exchanged first, so that the expansion state and collapsed height are then
    // applied to the one just put in.
    controller->replaceHeader(params.header);
    controller->updateHeader(params.headerExpanded, container_, params.headerCollapsedHeight);
}

}  // namespace scrivlet
