#include "OrvelBramil/ChatInterface/Views/ApprovalBanner.h"

#include "OrvelBramil/ChatInterface/ChatMarkdown.h"

#include "OrvelBramil/ChatInterface/ThreadActivity.h"
#include "OrvelBramil/ChatInterface/ToolCard.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace orvel {

namespace {

// The first two lines of `text`, with "…" when more follows.
QString twoLines(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString shown = lines.mid(0, 2).join(QLatin1Char('\n'));
    if (lines.size() > 2)
        shown += QChar(0x2026);
    return shown;
}

// The summary in two lines at the width the row leaves it, a long line
// wrapped onto the second and what is left cut with "…": a long command must
// give way to the buttons beside it, never push them out of the banner or run
// under them (the whole text is one click away).
class ElidedLines : public QLabel {
public:
    // `onCut` hears when the two lines first cut some of the text at their width.
    ElidedLines(const QString& text, std::function<void()> onCut, QWidget* parent)
        : QLabel(parent), full_(text), onCut_(std::move(onCut)) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full_);
    }

    QSize sizeHint() const override {
        QSize hint = QLabel::sizeHint();
        hint.setWidth(std::min(hint.width(), fontMetrics().averageCharWidth() * 40));
        return hint;
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const int width = std::max(1, contentsRect().width());
        QStringList shown;
        bool cut = false;
        for (const QString& line : full_.split(QLatin1Char('\n'))) {
            if (shown.size() == 2) {
                cut = true;
                break;
            }
            QTextLayout layout(line, font());
            QTextOption wrapping;
            wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(wrapping);
            layout.beginLayout();
            const qsizetype before = shown.size();
            for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
                piece.setLineWidth(width);
                const bool rest = piece.textStart() + piece.textLength() < line.size();
                if (shown.size() == 1 && rest) {
                    // The second line ends the summary: what does not fit is cut.
                    shown.append(fontMetrics().elidedText(line.mid(piece.textStart()), Qt::ElideRight, width));
                    cut = true;
                    break;
                }
                QString part = line.mid(piece.textStart(), piece.textLength());
                // The space a line wraps at stays out of it.
                while (rest && !part.isEmpty() && part.back().isSpace())
                    part.chop(1);
                shown.append(part);
                if (!rest)
                    break;
            }
            layout.endLayout();
            if (shown.size() == before)
                shown.append(QString());
        }
        const QString text = shown.join(QLatin1Char('\n'));
        if (text != this->text())
            setText(text);
        if (cut && onCut_)
            std::exchange(onCut_, nullptr)();
    }

private:
    QString full_;
    std::function<void()> onCut_;
};

}  // namespace

ApprovalBanner::ApprovalBanner(const PendingApproval& approval, std::function<void(const QString&)> onApprove,
                               std::function<void(const QString&)> onDeny, const AppTheme& theme,
                               QWidget* parent)
    : QWidget(parent), approval_(approval), theme_(theme) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new ChatWidgets::SymbolView(QStringLiteral("hand.raised"), theme.headerForeground, {18, 18}, 16, this), 0,
                   Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ChatWidgets::label(ThreadActivity::displayName(approval.toolName), 12, QFont::DemiBold,
                                        theme.headerForeground, this));
    texts_ = texts;
    // A summary its lines cut at the column's width is offered whole too:
    // nothing the person is asked to allow is out of reach.
    summary_ = new ElidedLines(twoLines(approval.summary), [this] { offerFullText(); }, this);
    summary_->setFont(ChatWidgets::font(12, QFont::Normal));
    ChatWidgets::setTextColour(summary_, theme.secondaryForeground);
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(summary_);
    row->addLayout(texts, 1);

    const bool hidesSome = ToolCard::needsExpanding(approval.summary);
    auto* allow = ChatWidgets::borderedButton(QStringLiteral("Allow"), theme, false, this);
    auto* deny = ChatWidgets::borderedButton(QStringLiteral("Deny"), theme, true, this);
    mayAllow_ = !hidesSome;
    allow->setEnabled(mayAllow_);
    if (!mayAllow_)
        allow->setToolTip(QStringLiteral("Show the full %1 first").arg(noun_));
    const QString id = approval.id;
    connect(allow, &QPushButton::clicked, this, [onApprove, id] {
        if (onApprove)
            onApprove(id);
    });
    connect(deny, &QPushButton::clicked, this, [onDeny, id] {
        if (onDeny)
            onDeny(id);
    });
    row->addWidget(allow);
    row->addWidget(deny);
    allow_ = allow;
    deny_ = deny;
    outer->addLayout(row);
    if (hidesSome)
        offerFullText();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void ApprovalBanner::offerFullText() {
    if (expand_)
        return;
    // Under the summary it opens, not beside Allow and Deny: the row then
    // fits the narrowest chat column.
    noun_ = ToolCard::fullTextNoun(approval_.toolName);
    auto* expand = ChatWidgets::textButton(QStringLiteral("Show full ") + noun_, theme_, this);
    expand->setCheckable(true);
    expand->setToolTip(QStringLiteral("Show the whole text before allowing"));
    connect(expand, &QPushButton::toggled, this, &ApprovalBanner::setExpanded);
    texts_->addWidget(expand, 0, Qt::AlignLeft);
    expand_ = expand;

    full_ = new QPlainTextEdit(this);
    full_->setReadOnly(true);
    full_->setPlainText(approval_.summary);
    full_->setFont(ChatMarkdown::monospaceFont(12));
    full_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    full_->setMaximumHeight(160);
    full_->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; }")
                             .arg(theme_.headerForeground.name(), theme_.chatBackground.name(), theme_.composerStroke.name()));
    full_->setVisible(false);
    static_cast<QVBoxLayout*>(layout())->addWidget(full_);
}

bool ApprovalBanner::isExpanded() const {
    return full_ && !full_->isHidden();
}

void ApprovalBanner::setExpanded(bool expanded) {
    if (!full_)
        return;
    full_->setVisible(expanded);
    summary_->setVisible(!expanded);
    if (expanded && !mayAllow_) {
        // The whole text has been shown.
        mayAllow_ = true;
        allow_->setEnabled(true);
        allow_->setToolTip(QString());
        emit mayAllowChanged();
    }
    if (expand_) {
        const QSignalBlocker block(expand_);
        expand_->setChecked(expanded);
        expand_->setText((expanded ? QStringLiteral("Hide full ") : QStringLiteral("Show full ")) + noun_);
    }
}

void ApprovalBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme_.selectionFill);
}

}  // namespace orvel
