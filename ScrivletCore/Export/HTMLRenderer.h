#pragma once

// Internal to the HTML export: the renderer that walks one text's document tree
// and appends the fragment to one buffer. Blocks live in MarkdownHTML.cpp, lists,
// code and tables in HTMLBlocks.cpp, inline content and math in HTMLInline.cpp,
// images, figures and cards in HTMLImages.cpp.

#include "ScrivletCore/Document/InlineParser.h"
#include "ScrivletCore/Document/MarkdownAttributes.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Export/MarkdownHTML.h"
#include "ScrivletCore/Formula/MarkdownFormulas.h"

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace scrivlet::markdown_html {

// Formula results keyed by the document range of their stored link.
using FormulaMap = std::map<std::pair<qsizetype, qsizetype>, MarkdownFormulas::FormulaResult>;
// Link reference definitions ("[label]: destination"), by their label folded to
// lower case with its runs of blanks as one space; the first of a label holds.
using References = QHash<QString, QString>;
// The label as References keys it.
QString referenceKey(QStringView label);
// The definition `line` holds (its key and destination), if it is one.
std::optional<std::pair<QString, QString>> referenceDefinition(QStringView line);

// Appends `text` escaped as MarkdownHTML::escape does; with `lineBreaks`, every
// "\n" is written as "<br>".
void appendEscaped(QString& out, QStringView text, bool lineBreaks = false);
// A length as a whole number of CSS pixels: truncated towards zero, clamped to a
// range that prints as an integer (not a number gives 0).
QString integerText(double value);
// `value` with exactly `decimals` decimals, whatever the locale.
QString fixedText(double value, int decimals);

class Renderer {
public:
    // `formulas` null: evaluated from `text`. Quotes and list items with lines
    // of content render through nested renderers, `quoteDepth` deep.
    // `references` null: the link reference definitions are read from `text`;
    // nested renderers share the document's.
    Renderer(const QString& text, const MarkdownHTML::Options& options, const FormulaMap* formulas,
             int quoteDepth = 0, const References* references = nullptr);

    void renderDocument(QString& out) const;

    // Blocks (MarkdownHTML.cpp).
    void renderBlock(QString& out, const BlockNode& block) const;
    void renderParagraph(QString& out, const BlockNode& block) const;
    // A paragraph whose first lines are "<details>" (with "<summary>…</summary>"
    // after it) or whose last lines are "</details>" for one open: those lines
    // as the elements, the rest as the document it is; false for any other.
    bool renderDetailsLines(QString& out, const BlockNode& block, int& openDetails) const;
    void renderQuote(QString& out, const BlockNode& block) const;
    // A paragraph over a line of "=", or followed by a rule of "-", as a heading:
    // the blocks taken (2 with that rule), 0 for any other paragraph.
    int renderUnderlinedHeading(QString& out, const BlockNode& paragraph, const BlockNode* next) const;
    // The code of lines indented four columns or more from the paragraph
    // blocks[first] on (and the rest of the paragraph where it ends); the blocks
    // taken, 0 when blocks[first] does not start so.
    qsizetype renderIndentedCode(QString& out, const QList<BlockNode>& blocks, qsizetype first) const;
    void renderProperties(QString& out, QStringView frontmatter) const;

    // Lists, code blocks and tables (HTMLBlocks.cpp).
    // A list block's items, each with the lines of its content after its line.
    struct ItemContent {
        ListItem item;
        TextRange more;          // the lines after the item's line, terminators included
        qsizetype column = 0;    // where the content of those lines starts
        bool continuation = false;  // more of an enclosing item, after the items nested in it
    };
    QList<ItemContent> listItems(TextRange list) const;
    // The list of the blocks in `list` (one list block, or several with blank
    // lines between them).
    void renderList(QString& out, TextRange list) const;
    // An item's inline content, or the blocks of its content when lines follow it.
    void renderItemContent(QString& out, const ItemContent& content) const;
    void renderCodeBlock(QString& out, QStringView source) const;
    void renderTable(QString& out, TextRange range) const;

    // Inline content (HTMLInline.cpp). Inside a link's children bare addresses are
    // not turned into anchors: an anchor may not hold another.
    void renderInlines(QString& out, const QList<InlineNode>& nodes, bool insideLink = false) const;
    // Text with links by reference and addresses in angle brackets as anchors,
    // then bare addresses and #tags.
    void renderText(QString& out, QStringView text, bool insideLink) const;
    // A link by reference from `from` in nodes[i]'s text over the nodes after it,
    // rendered with `i` moved to its last node and `from` past it there; false
    // when none opens there.
    bool renderSpannedReference(QString& out, const QList<InlineNode>& nodes, qsizetype& i,
                                qsizetype& from) const;
    void renderAddresses(QString& out, QStringView text, bool insideLink) const;
    // Escaped text with #tags as spans and line feeds as breaks; a "<br>" and
    // "<kbd>…</kbd>" around text without tags are those elements.
    void renderTags(QString& out, QStringView text) const;
    void renderLink(QString& out, const InlineNode& link) const;
    QString plainText(const QList<InlineNode>& nodes) const;
    void renderLatex(QString& out, const QString& math, bool block) const;

    // Images, figures and cards (HTMLImages.cpp).
    MarkdownAttributes attributes(const MarkerRanges& markers) const;
    void renderImage(QString& out, TextRange alt, TextRange destination, const MarkdownAttributes& attributes,
                     bool isInline) const;
    // False when the paragraph is not a lone image or a lone preview link with a card.
    bool renderFigure(QString& out, const QList<InlineNode>& nodes) const;
    void renderCard(QString& out, const MarkdownHTML::LinkCard& card, const QString& destination,
                    const QString& label, const MarkdownAttributes& attributes) const;

    QStringView source(TextRange range) const { return QStringView(text_).mid(range.location, range.length); }
    const MarkdownHTML::Options& options() const { return options_; }

private:
    const QString& text_;
    const MarkdownHTML::Options& options_;
    FormulaMap ownFormulas_;
    const FormulaMap* formulas_;
    References ownReferences_;
    const References* references_;
    qsizetype longestFormula_ = 0;  // length of the longest range in formulas_
    int quoteDepth_;
};

// Deeper quotes and list item contents are shown as the text of their last level:
// every level re-renders its content, so unbounded nesting would cost quadratic
// time and a deep stack.
constexpr int maxNestingDepth = 32;

// Removes every "<br>" that ends `html` from `from` on.
void removeTrailingBreaks(QString& html, qsizetype from);

}  // namespace scrivlet::markdown_html
