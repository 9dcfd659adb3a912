/*
 * Draws one tool call as a rounded card. The constructor builds it from top to bottom: a header
 * line, an optional detail text, the options of a question, then Allow and Deny. Clicks go out
 * through the given actions, with the call's id added. After construction only the summary line
 * and the Allow button can change, through two setters that do nothing when the card was built
 * without an Allow button. The private option button paints its own fill and holds its texts as
 * child labels.
 */
#include "OrvelBramil/ChatInterface/Views/ToolPartView.h"

#include "OrvelBramil/ChatInterface/ThreadActivity.h"
#include "OrvelBramil/ChatInterface/ToolCard.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/Foundation/HiddenCharacters.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace orvel {

using ChatWidgets::label;

namespace {

// An option of a question: label and description on a rounded fill.
class OptionButton : public QPushButton {
public:
    // An option nobody can act on is drawn muted and takes no clicks.
    OptionButton(const ChatAskOption& option, bool enabled, const AppTheme& theme, QWidget* parent)
        : QPushButton(parent), theme_(theme) {
        setFlat(true);
        setEnabled(enabled);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(2);
        auto* title = label(option.label, 12, QFont::DemiBold,
                            enabled ? theme.headerForeground : ChatWidgets::withAlpha(theme.secondaryForeground, 0.8), this);
        // Both labels ignore the mouse and select no text, so that a click on the words presses
        // the button beneath them.
        title->setTextInteractionFlags(Qt::NoTextInteraction);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(title);
        if (option.description) {
            auto* detail = label(*option.description, 11, QFont::Normal, theme.secondaryForeground, this);
            detail->setTextInteractionFlags(Qt::NoTextInteraction);
            detail->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(detail);
        }
        // The button's own text is empty, as the words sit in child labels, so assistive tools get
        // the name from here.
        setAccessibleName(option.label);
    }
    // QPushButton would size itself from its own text, which is empty here; the layout knows the
    // room the labels need.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        QColor fill = theme_.selectionFill;
        // Disabled is tested before hover, so an option that takes no clicks doesn't light up
        // under the pointer.
        if (!isEnabled())
            fill = ChatWidgets::withAlpha(theme_.selectionFill, 0.5);
        else if (underMouse())
            fill = theme_.rowHoverFill;
        p.fillPath(path, fill);
    }

private:
    AppTheme theme_;
};

}  // namespace

ToolPartView::ToolPartView(const ChatToolPart& part, Actions actions, const AppTheme& theme, QWidget* parent,
                           bool turnOver)
    : QWidget(parent), part_(part), theme_(theme) {
    // Both conditions count: an unfinished call in a reply still being written is shown as it
    // stands. The flag picks the step's wording and the state word, and keeps the approval buttons
    // off a stopped call.
    const bool stopped = turnOver && ThreadActivity::endedUnfinished(part);
    const ThreadActivity::Step step =
        stopped ? ThreadActivity::stoppedStep(part) : ThreadActivity::step(ChatPart(part), ToolCard::isLive(part.state));
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(10, 10, 10, 10);
    card->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        new ChatWidgets::SymbolView(ToolCard::symbolName(part.toolName), theme.secondaryForeground, {13, 13}, 13, this));
    auto* verb = label(step.verb, 12, QFont::DemiBold, theme.headerForeground, this, false);
    header->addWidget(verb);
    if (!step.chip.isEmpty()) {
        auto* chip = label(step.chip, 12, QFont::Normal, theme.secondaryForeground, this, false);
        // With an ignored width hint and no minimum, a long chip takes only what the verb and the
        // state word leave over and is clipped there, rather than widening the card.
        chip->setMinimumWidth(0);
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(chip, 1);
    } else {
        // Without a chip this stretch takes up the free width, so the state word stays at the
        // trailing edge.
        header->addStretch(1);
    }
    header->addWidget(label(stopped ? ToolCard::stoppedWord() : ToolCard::stateWord(ThreadActivity::shownState(part)), 11,
                            QFont::Normal, theme.secondaryForeground, this, false));
    card->addLayout(header);

    if (const auto detail = ToolCard::detailText(part)) {
        // At most four lines.
        const QStringList lines = detail->split(QLatin1Char('\n'));
        QString shown = lines.mid(0, 4).join(QLatin1Char('\n'));
        // The mark joins the end of the fourth line rather than taking a line of its own: "a",
        // "b", "c", "d", "e" shows as "a", "b", "c", "d…".
        if (lines.size() > 4)
            shown += QChar(0x2026);
        auto* d = label(shown, 12, QFont::Normal, theme.secondaryForeground, this);
        // The cut above counts line breaks only; this also caps the height, so text that wraps
        // stays within four lines. A line spacing of 15 gives 62 pixels.
        d->setMaximumHeight(d->fontMetrics().lineSpacing() * 4 + 2);
        card->addWidget(d);
    }

    // The click handlers below capture this copy and copies of the actions, since the
    // constructor's parameters are gone by the time of a click.
    const QString id = part.toolCallId;
    if (part.toolName == QLatin1String("ask_question") && part.question) {
        for (const ChatAskItem& item : part.question->questions) {
            auto* block = new QVBoxLayout;
            block->setSpacing(6);
            block->addWidget(label(item.question, 13, QFont::Medium, theme.headerForeground, this));
            for (const ChatAskOption& option : item.options) {
                // An action that was not given turns the option off and leaves it unconnected, but
                // it is still listed in options_.
                auto* button = new OptionButton(option, bool(actions.onPickOption), theme, this);
                if (actions.onPickOption) {
                    // The answer is reported by the option's label, not by its position or its
                    // question.
                    connect(button, &QPushButton::clicked, this,
                            [pick = actions.onPickOption, id, text = option.label] { pick(id, text); });
                }
                block->addWidget(button);
                options_ << button;
            }
            card->addLayout(block);
        }
    }

    // Both actions are needed for either button to appear. If the row is skipped, allow_ and deny_
    // stay null.
    if (!stopped && ToolCard::showsApprovalButtons(part) && actions.onApprove && actions.onDeny) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* allow = ChatWidgets::borderedButton(QStringLiteral("Allow"), theme, false, this);
        auto* deny = ChatWidgets::borderedButton(QStringLiteral("Deny"), theme, true, this);
        connect(allow, &QPushButton::clicked, this, [approve = actions.onApprove, id] { approve(id); });
        connect(deny, &QPushButton::clicked, this, [refuse = actions.onDeny, id] { refuse(id); });
        row->addWidget(allow);
        row->addWidget(deny);
        row->addStretch(1);
        card->addLayout(row);
        // The card's chip shows one clipped line of a command; a command it cannot
        // show whole is allowed from the banner, which can show all of it.
        allow_ = allow;
        deny_ = deny;
        // Only a command's input is read whole: a document's may be megabytes.
        const auto command = ThreadActivity::runsCommand(part.toolName)
                                 ? ThreadActivity::inputString(part.inputJSON, QStringLiteral("command"))
                                 : std::nullopt;
        // Allow starts enabled if there is no command to check, or if the chip holds all of it.
        // The command goes through showHiddenCharacters and is trimmed before the comparison, so a
        // chip that differs in any character leaves Allow grey. This must follow the assignment of
        // allow_, without which the setter returns at once.
        setAllowEnabled(!command || (!ToolCard::needsExpanding(*command) && step.chip == showHiddenCharacters(*command).trimmed()));
    }
    // The card may be shorter than its size hint but doesn't grow past it when the parent has
    // height to spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Can be called repeatedly: the label is made on the first call and reused after that. A summary
// of "a", "b", "c" shows "a" and "b…"; an empty one hides the label.
void ToolPartView::setApprovalSummary(const QString& summary) {
    if (!allow_)
        return;
    QStringList lines = summary.split(QLatin1Char('\n'));
    const bool more = lines.size() > 2;
    lines = lines.mid(0, 2);
    const QString shown = lines.join(QLatin1Char('\n')) + (more ? QString(QChar(0x2026)) : QString());
    if (!summary_) {
        summary_ = label(QString(), 12, QFont::Normal, theme_.secondaryForeground, this);
        summary_->setObjectName(QStringLiteral("approvalSummary"));
        summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 2 + 2);
        // Index 1 is just below the header, above any detail text. The cast relies on the
        // constructor having installed a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, summary_);
    }
    summary_->setText(shown);
    summary_->setVisible(!summary.isEmpty());
}

QString ToolPartView::approvalSummaryShown() const {
    // isHidden tells whether the label itself was hidden, so the text is also returned while the
    // card's window is not yet on screen.
    return summary_ && !summary_->isHidden() ? summary_->text() : QString();
}

void ToolPartView::setAllowEnabled(bool enabled) {
    if (!allow_)
        return;
    allow_->setEnabled(enabled);
    // The tooltip tells why the button is grey, so enabling it clears the text again.
    allow_->setToolTip(enabled ? QString() : QStringLiteral("Review the full command in the banner below"));
}

void ToolPartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, ChatWidgets::withAlpha(theme_.selectionFill, 0.65));
}

}  // namespace orvel
