// CR LF documents must behave like LF documents in every operation: each operation
// runs on an LF document and on the same document with CR LF line ends, and the
// results must agree once CR LF positions are mapped back to LF positions (and
// CR LF result texts are read with LF line ends).

#include "ScrivletCore/Document/MarkdownAttributeEditing.h"
#include "ScrivletCore/Document/MarkdownDocumentParser.h"
#include "ScrivletCore/Document/MarkdownFormatting.h"
#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"

#include "FormattingTestSupport.h"
#include "TestPrinters.h"
#include "TokenTestSupport.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::MarkdownFormatting;

namespace {

// The texts use plain "\n" with no "\r", so toCrlf turns them into pure CR LF copies. They mix
// front matter, headings, a quote, lists, tasks with an indented note, code and math blocks, a
// table with an escaped pipe, and inline constructs. The looping tests below run over this array,
// so a construct added here is covered by them at once.
const char* const documents[] = {
    "---\ntitle: x\n---\n# Heading *em*\n\npara **b** `c` $x$\nmore\n\n> q1\n> q2\n\n- a\n- [x] b\n  - [ ] c\n1. n\n",
    "```js\nlet a = 1;\n```\n\n$$\nx^2\n$$\n\n| a | b |\n|---|:-:|\n| 1 \\| 2 | 3 |\n{cols=\"10,auto\"}\n",
    "- [ ] one\n- [x] two\n\tnote\n- [ ] three\n\nafter ![i](p.png){.small} and https://x.y/z\n",
    "plain\n\n***\n\n## Sub\ntext ~~s~~ [l](u)\n",
};

// Expects text without CR LF pairs: a "\r\n" already there would become "\r\r\n", and positions
// mapped back would count one character too many for that line.
QString toCrlf(const QString& lf) {
    QString out = lf;
    out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return out;
}

QString toLf(const QString& crlf) {
    QString out = crlf;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

// The LF position of a CR LF position (a position never falls inside a CR LF pair).
qsizetype lfPosition(const QString& crlf, qsizetype position) {
    // Takes off one for each pair that lies wholly before the position. In "a\r\nb" the "b" at 3
    // has one pair before it, so it maps to 2, its place in "a\nb".
    return position - crlf.left(position).count(QStringLiteral("\r\n"));
}

// The inverse of lfPosition: adds the "\r" of each line break before the position. In "a\nb"
// position 2 becomes 3, while position 1, just before the break, stays 1 and so lands before the
// "\r", not between the two characters.
qsizetype crlfPosition(const QString& lf, qsizetype position) { return position + lf.left(position).count(u'\n'); }

// Maps both ends and takes the difference, as the length changes too when the range spans a line
// break: in "a\r\nb" the range {0, 4} becomes {0, 3}. The text must be the one the range belongs
// to.
TextRange lfRange(const QString& crlf, TextRange r) {
    const qsizetype start = lfPosition(crlf, r.location);
    return {start, lfPosition(crlf, r.end()) - start};
}

TextRange crlfRange(const QString& lf, TextRange r) {
    const qsizetype start = crlfPosition(lf, r.location);
    return {start, crlfPosition(lf, r.end()) - start};
}

// Works on its own copy of the list and rewrites the whole range, the content range and the marker
// ranges, so the result can be compared field by field with the tokens of the LF text.
QList<MarkdownToken> mapped(const QString& crlf, QList<MarkdownToken> tokens) {
    for (MarkdownToken& t : tokens) {
        t.range = lfRange(crlf, t.range);
        t.contentRange = lfRange(crlf, t.contentRange);
        for (CompactRange& m : t.markerRanges)
            m = lfRange(crlf, m);
    }
    return tokens;
}

// Applies the edit to the CR LF text and reads the outcome as LF. The selection is mapped through
// the edited text, not the one passed in, because an edit can add or remove line breaks and the
// count before a position then differs.
mdtest::Applied lfApplied(const QString& crlf, const MarkdownFormattingEdit& e) {
    const mdtest::Applied a = mdtest::apply(crlf, e);
    return {toLf(a.text), lfRange(a.text, a.selection)};
}

}  // namespace

TEST(MarkdownCrlf, BlocksTokensAndTreeMatchTheLfDocument) {
    for (const char* doc : documents) {
        const QString lf = QString::fromUtf8(doc);
        const QString crlf = toCrlf(lf);
        const auto lfBlocks = MarkdownBlockScanner::scan(lf);
        const auto crlfBlocks = MarkdownBlockScanner::scan(crlf);
        // Stops the test on a different count, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(lfBlocks.size(), crlfBlocks.size()) << doc;
        for (qsizetype i = 0; i < lfBlocks.size(); ++i) {
            EXPECT_EQ(crlfBlocks[i].kind, lfBlocks[i].kind) << doc;
            EXPECT_EQ(lfRange(crlf, crlfBlocks[i].range), lfBlocks[i].range) << doc;
        }
        // Compares the printed form of the tokens, so a failure shows both lists as text.
        EXPECT_EQ(mdtest::describe(mapped(crlf, MarkdownTokenizer::tokenize(crlf))),
                  mdtest::describe(MarkdownTokenizer::tokenize(lf)))
            << doc;
        const auto lfTree = MarkdownDocumentParser::parse(lf);
        const auto crlfTree = MarkdownDocumentParser::parse(crlf);
        ASSERT_EQ(lfTree.size(), crlfTree.size());
        for (qsizetype i = 0; i < lfTree.size(); ++i) {
            EXPECT_EQ(crlfTree[i].kind, lfTree[i].kind);
            EXPECT_EQ(crlfTree[i].items.size(), lfTree[i].items.size());
            for (qsizetype k = 0; k < lfTree[i].items.size(); ++k) {
                EXPECT_EQ(lfRange(crlf, crlfTree[i].items[k].contentRange), lfTree[i].items[k].contentRange) << doc;
                EXPECT_EQ(crlfTree[i].items[k].checked, lfTree[i].items[k].checked);
            }
            // Inline nodes are compared by count, and for headings alone; item contents are
            // compared by range above.
            if (lfTree[i].kind == BlockNode::Kind::heading) {
                EXPECT_EQ(crlfTree[i].inlines.size(), lfTree[i].inlines.size());
            }
        }
    }
}

TEST(MarkdownCrlf, QueriesAtEveryPositionMatch) {
    for (const char* doc : documents) {
        const QString lf = QString::fromUtf8(doc);
        const QString crlf = toCrlf(lf);
        const auto lfTokens = MarkdownTokenizer::tokenize(lf);
        const auto crlfTokens = MarkdownTokenizer::tokenize(crlf);
        // Runs up to and including the size, so the caret at the very end of the document is tried
        // as well.
        for (qsizetype p = 0; p <= lf.size(); ++p) {
            const qsizetype c = crlfPosition(lf, p);
            EXPECT_EQ(MarkdownTokenizer::isInCode(c, 0, crlf), MarkdownTokenizer::isInCode(p, 0, lf)) << p;
            EXPECT_EQ(MarkdownTokenizer::isInLatex(c, crlf), MarkdownTokenizer::isInLatex(p, lf)) << p;
            // The results are indices into the token lists, not positions, so they are compared
            // unmapped. That works because both lists hold the same tokens in the same order,
            // which the test above checks.
            EXPECT_EQ(MarkdownTokenizer::activeTokenIndices({c, 0}, crlfTokens, crlf, false, std::nullopt, true),
                      MarkdownTokenizer::activeTokenIndices({p, 0}, lfTokens, lf, false, std::nullopt, true))
                << doc << " at " << p;
            EXPECT_EQ(blockStyle(c, crlf), blockStyle(p, lf)) << p;
            const QList<MarkdownAttributeTarget::Kind> kinds{MarkdownAttributeTarget::Kind::image,
                                                             MarkdownAttributeTarget::Kind::link,
                                                             MarkdownAttributeTarget::Kind::bareURL};
            const auto lfTarget = MarkdownAttributeEditing::target(p, lf, kinds);
            const auto crlfTarget = MarkdownAttributeEditing::target(c, crlf, kinds);
            // Both sides must agree on whether there is a target before the CR LF one is
            // dereferenced below.
            ASSERT_EQ(crlfTarget.has_value(), lfTarget.has_value()) << p;
            if (lfTarget) {
                EXPECT_EQ(lfRange(crlf, crlfTarget->fullRange()), lfTarget->fullRange());
            }
        }
        EXPECT_EQ(checklistProgress(crlf), checklistProgress(lf));
    }
}

TEST(MarkdownCrlf, FormattingEditsMatch) {
    for (const char* doc : documents) {
        const QString lf = QString::fromUtf8(doc);
        const QString crlf = toCrlf(lf);
        const qsizetype n = lf.size();
        // Carets at the start, inside, in the middle and at the end, then the whole text and two
        // ranges that can cross lines. In the first document {5, 9} starts inside "title: x" and
        // ends one character into the closing "---", so it spans a line break.
        const QList<TextRange> selections{{0, 0}, {3, 0}, {n / 2, 0}, {0, n}, {n / 3, n / 3}, {n, 0}, {5, 9}};
        for (const TextRange& s : selections) {
            const TextRange c = crlfRange(lf, s);
            for (InlineStyle style : {InlineStyle::bold, InlineStyle::italic, InlineStyle::code})
                EXPECT_EQ(lfApplied(crlf, toggle(style, crlf, c)), mdtest::apply(lf, toggle(style, lf, s)));
            // Counts through the enumerator values from 0 to quote; a style numbered after quote
            // would not be tried unless this bound moves. The checklist loop below depends on
            // deleteChecked in the same way.
            for (int b = 0; b <= int(BlockStyle::quote); ++b) {
                EXPECT_EQ(lfApplied(crlf, setBlock(BlockStyle(b), crlf, c)),
                          mdtest::apply(lf, setBlock(BlockStyle(b), lf, s)))
                    << doc << " style " << b << " at " << s.location << "," << s.length;
            }
            for (bool deeper : {true, false})
                EXPECT_EQ(lfApplied(crlf, indent(deeper, crlf, c)), mdtest::apply(lf, indent(deeper, lf, s)));
            EXPECT_EQ(lfApplied(crlf, insertTable(2, 2, crlf, c)), mdtest::apply(lf, insertTable(2, 2, lf, s)));
            for (int a = 0; a <= int(ChecklistAction::deleteChecked); ++a) {
                const auto lfEdit = checklist(ChecklistAction(a), lf, s);
                const auto crlfEdit = checklist(ChecklistAction(a), crlf, c);
                // Having no edit is a valid answer, but both documents must give it together; the
                // assertion also keeps the dereference of crlfEdit below valid.
                ASSERT_EQ(crlfEdit.has_value(), lfEdit.has_value()) << doc << " action " << a;
                if (lfEdit) {
                    EXPECT_EQ(lfApplied(crlf, *crlfEdit), mdtest::apply(lf, *lfEdit)) << doc << " action " << a;
                }
            }
            for (bool move : {false, true}) {
                // Takes a position, so the length of the selection plays no part here; both values
                // of the move flag are tried.
                const auto lfEdit = toggleCheckbox(s.location, lf, move);
                const auto crlfEdit = toggleCheckbox(c.location, crlf, move);
                ASSERT_EQ(crlfEdit.has_value(), lfEdit.has_value());
                if (lfEdit) {
                    EXPECT_EQ(lfApplied(crlf, *crlfEdit), mdtest::apply(lf, *lfEdit)) << doc;
                }
            }
        }
    }
}

TEST(MarkdownCrlf, TypingRulesMatch) {
    for (const char* doc : documents) {
        const QString lf = QString::fromUtf8(doc);
        const QString crlf = toCrlf(lf);
        for (qsizetype p = 0; p <= lf.size(); ++p) {
            for (const char* typed : {"\n", "\t", "[", ">"}) {
                // Fresh views for each typed text, because handleReturn can change the view and
                // the next one must start from the untouched document.
                mdtest::FakeTextView lfView(lf);
                mdtest::FakeTextView crlfView(crlf);
                const bool lfVerdict = handleReturn(lfView, {p, 0}, QString::fromUtf8(typed), std::nullopt);
                const bool crlfVerdict =
                    handleReturn(crlfView, {crlfPosition(lf, p), 0}, QString::fromUtf8(typed), std::nullopt);
                // The typed character is printed as a number, since a line feed or tab would not
                // be readable in the message: 10 for "\n", 9 for "\t".
                ASSERT_EQ(crlfVerdict, lfVerdict) << doc << " at " << p << " typing " << int(typed[0]);
                ASSERT_EQ(toLf(crlfView.string()), lfView.string()) << doc << " at " << p << " typing " << int(typed[0]);
                if (lfView.selection) {
                    // Mapped through the view's text after the edit, for the same reason as in
                    // lfApplied.
                    EXPECT_EQ(lfRange(crlfView.string(), *crlfView.selection), *lfView.selection);
                }
            }
        }
    }
}

TEST(MarkdownCrlf, TablesReadTheSame) {
    const QString lf = QStringLiteral("| a | b |\n|---|--:|\n| 1 | 2 |\n{cols=\"10,auto\" .x}\n");
    // The tables are compared without any mapping, so a parsed table must carry no trace of the
    // line ends it was read from. The same holds for the text written back by markdown() below.
    EXPECT_EQ(MarkdownTable::fromSource(toCrlf(lf)), MarkdownTable::fromSource(lf));
    EXPECT_EQ(MarkdownTable::fromSource(toCrlf(lf))->markdown(), MarkdownTable::fromSource(lf)->markdown());
}
