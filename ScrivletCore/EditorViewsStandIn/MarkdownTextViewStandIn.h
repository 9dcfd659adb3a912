#pragma once

// Stand-in for the editor's text view and its coordinator until the editor views
// are built: a QTextEdit on the Markdown document layout that restyles after every
// edit and selection change, with the smallest scope that keeps the incremental
// road equal to the whole-document road (the blocks an edit changed, the blocks
// around the old and the new caret, the paragraphs of tokens whose markers switch).
// No list continuation, menus, find or spelling. Main thread only.

#include "ScrivletCore/Configuration/MarkdownEditorConfiguration.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownToken.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownLayoutHost.h"
#include "ScrivletCore/Styling/StyledTextView.h"

#include <QSet>
#include <QTextEdit>

#include <optional>

namespace scrivlet {

class MarkdownDocumentLayout;

class MarkdownTextViewStandIn : public QTextEdit, public StyledTextView, public MarkdownLayoutHost {
    Q_OBJECT
public:
    explicit MarkdownTextViewStandIn(QWidget* parent = nullptr);
    ~MarkdownTextViewStandIn() override;

    // Applies a configuration (and font) and restyles the whole document.
    void setConfiguration(const MarkdownEditorConfiguration& configuration, const QString& fontName = QStringLiteral("system"),
                          double fontSize = 14);
    // Replaces the text (one undo step) and restyles the whole document.
    void setMarkdown(const QString& text);
    // The caret the styling sees: the selection's start when editable, else -1.
    qsizetype styledCaret() const;

    MarkdownDocumentLayout& markdownLayout() { return *layout_; }
    LayoutBridge& layoutBridge() { return bridge_; }
    const QSet<qsizetype>& activeTokens() const { return active_; }
    const QList<MarkdownToken>& tokens() const { return tokens_; }
    // The scope of the last incremental restyle.
    const QList<TextRange>& lastScope() const { return lastScope_; }

    // The whole-document road over the current text, caret and configuration.
    void restyleWholeDocument();

    // StyledTextView
    QString string() const override { return text_; }
    void setTypingAttributes(const TextAttributes& attributes) override;
    MarkdownTextStorage* textStorage() override;
    void setNeedsDisplayInVisibleRect() override;
    MarkdownDocumentLayout* editorLayout() override { return layout_; }
    QRectF visibleRect() const override;

    // MarkdownLayoutHost
    const MarkdownEditorConfiguration& configuration() const override { return configuration_; }
    QFont baseFont() const override { return baseFont_; }
    QFont font() const override { return QTextEdit::font(); }
    QList<TextRange> selectedRanges() const override;
    std::optional<double> backingScaleFactor() const override;

private:
    void textChangedAt(int from, int removed, int added);
    void restyleAfterEdit();
    void restyleAfterSelection();
    void restyle(QList<TextRange> scope);
    void applyTheme();
    QList<TextRange> blocksAround(qsizetype position) const;
    QSet<qsizetype> computeActive() const;

    MarkdownEditorConfiguration configuration_ = MarkdownEditorConfiguration::defaults();
    QString fontName_ = QStringLiteral("system");
    double fontSize_ = 14;
    QFont baseFont_;
    MarkdownDocumentLayout* layout_ = nullptr;
    LayoutBridge bridge_;
    QString text_;
    QList<Block> blocks_;
    QList<MarkdownToken> tokens_;
    QSet<qsizetype> active_;
    qsizetype caret_ = -1;
    QList<TextRange> lastScope_;
    // The edit not yet restyled, in the current text.
    qsizetype editStart_ = -1;
    qsizetype editEnd_ = -1;
    QString textBeforeEdit_;
    QList<Block> blocksBeforeEdit_;
    bool loading_ = false;
};

}  // namespace scrivlet
