/*
 * Pins down the exact text and selection that formatting edits produce on small inputs. A
 * formatting function builds an edit from a text and a selection, apply runs that edit on the same
 * text, and the outcome is compared with the expected pair. Ranges are written as {location,
 * length}, and the edit must be applied to the text it was built from. Reading a line's prefix and
 * style is checked directly, without an edit.
 */
#include "ScrivletCore/Document/MarkdownFormatting.h"

#include "FormattingTestSupport.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using namespace scrivlet::MarkdownFormatting;
using mdtest::Applied;
using mdtest::apply;

TEST(MarkdownFormatting, ToggleInlineStyles) {
    struct Case {
        InlineStyle style;
        const char* text;
        TextRange selection;
        const char* result;
        TextRange resultSelection;
    };
    // A caret inside a word styles the whole word and keeps its place in it: at 4 in "a word b" it
    // moves to 6, past the two new stars. With no word at the caret, an empty pair is inserted
    // around it, and toggling again removes the pair. A selection may hold the markers or lie
    // between them; both forms remove the style.
    const Case cases[] = {
        {InlineStyle::bold, "a word b", {2, 4}, "a **word** b", {4, 4}},
        {InlineStyle::bold, "a **word** b", {4, 4}, "a word b", {2, 4}},
        {InlineStyle::bold, "a word b", {4, 0}, "a **word** b", {6, 0}},
        {InlineStyle::bold, "a  b", {2, 0}, "a **** b", {4, 0}},
        {InlineStyle::bold, "a **** b", {4, 0}, "a  b", {2, 0}},
        {InlineStyle::italic, "**word**", {2, 4}, "***word***", {3, 4}},
        {InlineStyle::italic, "***word***", {0, 10}, "**word**", {0, 8}},
        {InlineStyle::bold, "**word**", {0, 8}, "word", {0, 4}},
        {InlineStyle::code, "x", {0, 1}, "`x`", {1, 1}},
        {InlineStyle::strikethrough, "~~x~~", {2, 1}, "x", {0, 1}},
        {InlineStyle::italic, "snake_case", {3, 0}, "*snake_case*", {4, 0}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The parentheses around Applied keep the commas inside its braces from splitting the
        // macro's arguments.
        EXPECT_EQ(apply(text, toggle(c.style, text, c.selection)), (Applied{QString::fromUtf8(c.result), c.resultSelection}))
            << c.text;
    }
}

TEST(MarkdownFormatting, RawValues) {
    EXPECT_EQ(inlineStyleFromRawValue(u"strikethrough"), InlineStyle::strikethrough);
    // Names are matched with their case, so a capital letter gives no style.
    EXPECT_FALSE(inlineStyleFromRawValue(u"Bold"));
    EXPECT_EQ(blockStyleFromRawValue(u"subheading"), BlockStyle::subheading);
    EXPECT_EQ(marker(InlineStyle::code), "`");
}

TEST(MarkdownFormatting, LinePrefixes) {
    struct Case {
        const char* line;
        const char* indent;
        qsizetype length;
        BlockStyle style;
    };
    // The length leaves out the indent: "  - [x] a" has indent 2 and prefix 6, the characters "-
    // [x] ". Headings and bullets need a space after their sign, while ">" counts as a quote
    // without one.
    const Case cases[] = {
        {"plain", "", 0, BlockStyle::body},        {"# a", "", 2, BlockStyle::title},
        {"## a", "", 3, BlockStyle::heading},      {"#### a", "", 5, BlockStyle::subheading},
        {">a", "", 1, BlockStyle::quote},           {"  - [x] a", "  ", 6, BlockStyle::task},
        {"\t* a", "\t", 2, BlockStyle::bullet},    {"12) a", "", 4, BlockStyle::numbered},
        {"#a", "", 0, BlockStyle::body},           {"-a", "", 0, BlockStyle::body},
    };
    for (const Case& c : cases) {
        const LinePrefix p = linePrefix(QString::fromUtf8(c.line));
        EXPECT_EQ(p.indent, QString::fromUtf8(c.indent)) << c.line;
        EXPECT_EQ(p.prefixLength, c.length) << c.line;
        EXPECT_EQ(p.style, c.style) << c.line;
    }
    EXPECT_EQ(blockStyle(5, u"x\n## h\n"), BlockStyle::heading);
    // A position past the end is read as being on the last line.
    EXPECT_EQ(blockStyle(99, u"x\n- a"), BlockStyle::bullet);
}

TEST(MarkdownFormatting, SetBlockAndIndent) {
    struct Case {
        BlockStyle style;
        const char* text;
        TextRange selection;
        const char* result;
        TextRange resultSelection;
    };
    // Setting the style that the lines already have takes it off, as the second numbered row
    // shows. A new style replaces the old prefix and the indent: in "  - item" the caret before
    // "item" goes from 4 to 3. Empty lines within a selection get a marker too.
    const Case cases[] = {
        {BlockStyle::bullet, "one\ntwo\n", {1, 0}, "- one\ntwo\n", {3, 0}},
        {BlockStyle::bullet, "one\ntwo\n", {0, 7}, "- one\n- two\n", {0, 11}},
        {BlockStyle::numbered, "a\nb\nc", {0, 5}, "1. a\n2. b\n3. c", {0, 14}},
        {BlockStyle::numbered, "1. a\n2. b\n3. c", {0, 14}, "a\nb\nc", {0, 5}},
        {BlockStyle::heading, "  - item", {4, 0}, "## item", {3, 0}},
        {BlockStyle::task, "x\n\ny", {0, 4}, "- [ ] x\n- [ ] \n- [ ] y", {0, 22}},
        {BlockStyle::body, "> q", {3, 0}, "q", {1, 0}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(apply(text, setBlock(c.style, text, c.selection)),
                  (Applied{QString::fromUtf8(c.result), c.resultSelection}))
            << c.text;
    }
    const auto outdent = [](const char* s) {
        const QString text = QString::fromUtf8(s);
        return apply(text, indent(false, text, {0, 0})).text;
    };
    // One step removes up to four spaces or a single tab, so six spaces leave two.
    EXPECT_EQ(outdent("      x"), "  x");
    EXPECT_EQ(outdent("\t\tx"), "\tx");
    EXPECT_EQ(outdent("x"), "x");
    const QString two = QStringLiteral("a\n\nb\n");
    // The empty line is indented as well, so three tabs stretch the selection from 4 to 7.
    EXPECT_EQ(apply(two, indent(true, two, {0, 4})), (Applied{"\ta\n\t\n\tb\n", {0, 7}}));
}

TEST(MarkdownFormatting, InsertTable) {
    const QString abc = QStringLiteral("abc");
    // Zero columns and rows are raised to one each. The caret lands in the first header cell: the
    // table starts at 5, after "abc" and two line breaks, and 7 is past its pipe and one space.
    const Applied atEnd = apply(abc, insertTable(0, 0, abc, {3, 0}));
    EXPECT_EQ(atEnd.text, "abc\n\n|     |\n|-----|\n|     |\n\n");
    EXPECT_EQ(atEnd.selection, (TextRange{7, 0}));
    const QString empty;
    EXPECT_EQ(apply(empty, insertTable(2, 1, empty, {0, 0})).text,
              "|     |     |\n|-----|-----|\n|     |     |\n\n");
    const QString lines = QStringLiteral("a\n\nb");
    // The blank line already above the caret is used, so no second one is added there.
    EXPECT_EQ(apply(lines, insertTable(1, 1, lines, {3, 0})).text, "a\n\n|     |\n|-----|\n|     |\n\nb");
    const QString single = QStringLiteral("a\nXb");
    // The selected "X" is replaced by the table, and the missing blank lines are added on both
    // sides.
    EXPECT_EQ(apply(single, insertTable(1, 1, single, {2, 1})).text, "a\n\n|     |\n|-----|\n|     |\n\nb");
}
