/*
 * Shows an assistant reply as a column that is either one prose bubble or, when the parser finds a
 * spec, prose pieces and spec views in text order with the time beneath. The constructor and both
 * setters lead to rebuild(), which parses the text and recreates the children. plain_ is set only
 * while the column is the single bubble, and the setters then update that bubble in place where
 * they can.
 */
#include "OrvelBramil/ChatInterface/Views/AssistantInlineText.h"

#include "OrvelBramil/ChatInterface/ChatTimeLabels.h"
#include "OrvelBramil/ChatInterface/InlineSpec.h"
#include "OrvelBramil/ChatInterface/Views/AssistantMessageView.h"
#include "OrvelBramil/ChatInterface/Views/ChatWidgets.h"
#include "OrvelBramil/ChatInterface/Views/SpecBlockView.h"

#include <QBoxLayout>

namespace orvel {

namespace {

// A reply longer than this is shown as prose only: looking for a spec in it
// would read all of it each time its row is built, and what it shows of it is
// its start anyway (LongText).
constexpr qsizetype kLongestReplyWithSpec = 1024 * 1024;

// A text of exactly 1,048,576 UTF-16 units is still parsed; one unit more yields a default result
// without parsing.
InlineSpec::ParseResult parsedReply(const QString& text, bool final) {
    return text.size() > kLongestReplyWithSpec ? InlineSpec::ParseResult{} : InlineSpec::parse(text, final);
}

}  // namespace

AssistantInlineText::AssistantInlineText(const QString& text, const std::optional<QDateTime>& createdAt,
                                         bool isStreaming, bool pace, const QString& revealKey,
                                         std::function<void(const QString&)> onReply, const AppTheme& theme,
                                         QWidget* parent)
    : QWidget(parent), text_(text), createdAt_(createdAt), isStreaming_(isStreaming), pace_(pace),
      revealKey_(revealKey), onReply_(std::move(onReply)), theme_(theme), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    rebuild();
}

void AssistantInlineText::setText(const QString& text, bool isStreaming, bool pace) {
    // The flags count as well as the text: a stream may end without new text, yet its end changes
    // how the reply is parsed and whether the time shows.
    if (text == text_ && isStreaming == isStreaming_ && pace == pace_)
        return;
    text_ = text;
    isStreaming_ = isStreaming;
    pace_ = pace;
    // A plain reply that stays plain keeps its bubble (and its reveal).
    if (plain_ && !parsedReply(text_, !isStreaming_).hasSpec) {
        plain_->setText(text_);
        plain_->setStreaming(isStreaming_);
        plain_->setPace(pace_);
        return;
    }
    rebuild();
}

void AssistantInlineText::setCreatedAt(const std::optional<QDateTime>& createdAt) {
    if (createdAt == createdAt_)
        return;
    createdAt_ = createdAt;
    // Outside the single bubble the time is a label that no member points to, so only a rebuild
    // can change it.
    if (plain_)
        plain_->setCreatedAt(createdAt_);
    else
        rebuild();
}

void AssistantInlineText::rebuild() {
    // takeAt() hands over the layout item alone; its widget remains a child of this view and must
    // be deleted separately.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The bubble was just deleted, and the spec path below never sets this again, so a stale
    // pointer would reach the setters.
    plain_ = nullptr;
    const InlineSpec::ParseResult parsed = parsedReply(text_, !isStreaming_);
    if (!parsed.hasSpec || !parsed.spec) {
        plain_ = new AssistantMessageView(text_, createdAt_, isStreaming_, pace_, revealKey_, theme_, this);
        layout_->addWidget(plain_);
        return;
    }
    for (int i = 0; i < parsed.segments.size(); ++i) {
        const InlineSpec::Segment& segment = parsed.segments[i];
        if (segment.kind == InlineSpec::Segment::Kind::Spec) {
            // Each spec segment draws the one spec parsed from the whole reply.
            layout_->addWidget(new SpecBlockView(*parsed.spec, isStreaming_, onReply_, theme_, this));
        } else if (!QStringView(segment.text).trimmed().isEmpty()) {
            // The key uses the segment's index, counting specs and skipped blanks: prose, spec,
            // prose under "k" gives "k-seg-0" and "k-seg-2". No date is passed, since the time
            // goes once under the whole reply.
            layout_->addWidget(new AssistantMessageView(segment.text, std::nullopt, isStreaming_, pace_,
                                                        revealKey_ + QStringLiteral("-seg-") + QString::number(i),
                                                        theme_, this));
        }
    }
    if (!isStreaming_ && createdAt_)
        layout_->addWidget(ChatWidgets::label(ChatTimeLabels::timeOfDay(*createdAt_), 11, QFont::Normal,
                                              theme_.secondaryForeground, this));
}

}  // namespace orvel
