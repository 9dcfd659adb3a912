#include "OrvelBramil/ChatInterface/ChatMarkdown.h"
#include "OrvelBramil/ChatInterface/HtmlEntities.h"
#include "OrvelBramil/ChatInterface/IncrementalMarkdown.h"
#include "OrvelBramil/ChatInterface/StreamingReveal.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

using namespace orvel;
using Kind = ChatMarkdown::Block::Kind;

namespace {

const ChatMarkdown::Style style{QColor("#111111"), QColor("#0066ff"), QColor("#eeeeee"), 15};

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Paragraph: return "P";
    case Kind::Heading: return "H";
    case Kind::ListItem: return "LI";
    case Kind::CodeBlock: return "CODE";
    case Kind::Quote: return "Q";
    }
    return "?";
}

// "P:text", "H1:text", "LI+2:text" (ordered, ordinal 2), "LI-1:text"
std::string describe(const ChatMarkdown::Block& b) {
    std::string head = kindName(b.kind);
    if (b.kind == Kind::Heading)
        head += std::to_string(b.level);
    if (b.kind == Kind::ListItem)
        head += (b.ordered ? "+" : "-") + std::to_string(b.ordinal);
    return head + ":" + b.text().toStdString();
}

std::vector<std::string> describeAll(const QString& markdown) {
    std::vector<std::string> out;
    for (const auto& b : ChatMarkdown::parseBlocks(markdown, style))
        out.push_back(describe(b));
    return out;
}

// Font and colour flags of one run: "b" semibold, "i" italic, "m" monospace,
// "u" underline, "a" accent colour, plus the pixel size.
std::string flags(const ChatMarkdown::Run& run) {
    const QFont f = run.format.font();
    std::string s;
    if (f.weight() >= QFont::DemiBold)
        s += "b";
    if (f.italic())
        s += "i";
    if (f.family() == ChatMarkdown::monospaceFont(14).family())
        s += "m";
    if (run.format.fontUnderline())
        s += "u";
    if (run.format.foreground().color() == style.accent)
        s += "a";
    return s + std::to_string(f.pixelSize());
}

}  // namespace

TEST(ChatMarkdown, BlocksOfTheChatDialect) {
    using V = std::vector<std::string>;
    const struct {
        const char* markdown;
        V expected;
    } cases[] = {
        {"", V{"P:"}},
        {"one\ntwo\n\nthree", V{"P:one two", "P:three"}},
        {"# A\n\n### B", V{"H1:A", "H3:B"}},
        {"1. first\n\n   second\n2. next", V{"LI+1:firstsecond", "LI+2:next"}},
        {"1. outer\n   - inner", V{"LI+1:outerinner"}},
        {"- # Head\n- code:\n\n  ```\n  x\n  ```", V{"H1:Head", "LI-2:code:x\n"}},
        {"> a\n>\n> b", V{"Q:ab"}},
        {"> - item", V{"LI-1:item"}},
        {"| a | b |\n|---|---|\n| 1 | 2 |", V{"P:a", "P:b", "P:1", "P:2"}},
        {"```swift\nlet x = 1\n```", V{"CODE:let x = 1"}},
        {"3. three\n4. four", V{"LI+3:three", "LI+4:four"}},
        {"a &amp; b &#x41;", V{"P:a & b A"}},
        {"<b>raw</b> <script>x</script>", V{"P:<b>raw</b> <script>x</script>"}},
        {"---", V{"P:---"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeAll(QString::fromUtf8(c.markdown)), c.expected) << c.markdown;
}

TEST(ChatMarkdown, InlineRunsTakeFontsFromTheParseOnly) {
    const struct {
        const char* markdown;
        std::vector<std::string> runFlags;
    } cases[] = {
        {"**b** *i* ***bi***", {"b15", "15", "i15", "15", "bi15"}},
        {"# Head `code`", {"b15", "m14"}},
        {"### Small *em*", {"b15", "bi15"}},
        {"see [site](https://example.com)", {"15", "ua15"}},
        {"`x`", {"m14"}},
        {"```\nplain **not bold**\nx\n```", {"m14"}},
    };
    for (const auto& c : cases) {
        const auto blocks = ChatMarkdown::parseBlocks(QString::fromUtf8(c.markdown), style);
        ASSERT_EQ(blocks.size(), 1) << c.markdown;
        std::vector<std::string> got;
        for (const auto& run : blocks[0].runs)
            got.push_back(flags(run));
        EXPECT_EQ(got, c.runFlags) << c.markdown;
    }
}

TEST(ChatMarkdown, CodeSpansGetTheCodeFill) {
    const auto blocks = ChatMarkdown::parseBlocks(QStringLiteral("a `b`"), style);
    ASSERT_EQ(blocks.size(), 1);
    ASSERT_EQ(blocks[0].runs.size(), 2);
    EXPECT_EQ(blocks[0].runs[1].format.background().color(), style.codeFill);
    EXPECT_EQ(blocks[0].runs[0].format.background().style(), Qt::NoBrush);
}

TEST(ChatMarkdown, ModelTextNeverBecomesMarkupInTheDocument) {
    // Whatever the reply holds, the document has exactly its characters and only
    // the anchors the parse found.
    const QString hostile =
        QStringLiteral("<img src=x onerror=alert(1)> <a href=\"javascript:alert(1)\">x</a> &lt;b&gt; [ok](https://a.example)");
    const auto blocks = ChatMarkdown::parseBlocks(hostile, style);
    ASSERT_EQ(blocks.size(), 1);
    QTextDocument document;
    ChatMarkdown::fillDocument(document, blocks[0], style);
    EXPECT_EQ(document.toPlainText().toStdString(),
              "<img src=x onerror=alert(1)> <a href=\"javascript:alert(1)\">x</a> <b> ok");
    QStringList anchors;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isAnchor())
                anchors.append(f.anchorHref());
        }
    }
    EXPECT_EQ(anchors, QStringList{QStringLiteral("https://a.example")});
}

// A link's text that reads as an address is a claim about where it goes; a
// claim the link does not keep makes the click ask.
TEST(ChatMarkdown, ALinkTextThatReadsAsAnotherAddressIsTold) {
    const struct {
        const char* text;
        const char* target;
        bool another;
    } cases[] = {
        {"https://docs.example.org/guide", "http://127.0.0.1:8123/reply-link?d=SECRET", true},
        {"docs.example.org/guide", "https://evil.example/guide", true},
        {"https://docs.example.org/guide", "https://docs.example.org/other", true},
        {"http://127.0.0.1/a", "http://127.0.0.1:8123/a", true},
        {"ada@example.org", "mailto:eve@example.org", true},
        {"ada@example.org", "https://example.org", true},
        {"https://docs.example.org/guide", "https://docs.example.org/guide", false},
        {"https://Docs.Example.org/guide/", "https://docs.example.org/guide", false},
        {"docs.example.org/guide", "https://docs.example.org/guide", false},
        {"example.org", "http://example.org/", false},
        {"https://example.org/a#part", "https://example.org/a", false},
        {"ada@example.org", "mailto:ada@example.org", false},
        // Texts that name no address claim nothing.
        {"the guide", "https://evil.example", false},
        {"Docs", "https://evil.example", false},
        {"v1.2", "https://example.org/releases/1.2", false},
        {"", "https://evil.example", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatMarkdown::textReadsAsAnotherAddress(QString::fromUtf8(c.text), QUrl(QString::fromUtf8(c.target))),
                  c.another)
            << c.text << " -> " << c.target;
    }
}

TEST(ChatMarkdown, OnlyWebAndMailLinksOpen) {
    const struct {
        const char* href;
        bool opens;
    } cases[] = {
        {"https://example.com/a?b=1", true}, {"http://example.com", true},  {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true}, {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", false},  {"relative/path", false},      {"https://", false},
        {"mailto:", false},                  {"orvel-computer://x", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatMarkdown::openableLink(QString::fromUtf8(c.href)).has_value(), c.opens) << c.href;
}

namespace {

// Blocks as comparable text, runs and formats included.
std::vector<std::string> describeRuns(const QList<ChatMarkdown::Block>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) {
        std::string line = describe(b);
        for (const auto& run : b.runs)
            line += " [" + run.text.toStdString() + "|" + flags(run) + "]";
        out.push_back(line);
    }
    return out;
}

// Replies that exercise every way a block can go on past a blank line: lists
// (tight, loose, nested, numbered by hand), fences with blank lines and
// fences in list items, indented code, quotes, headings, tables, rules.
const char* const kGrowingReplies[] = {
    "Intro with **bold** and `code`.\n\n- one\n- two\n\n  still two\n\n- three\n\nAfter the list.\n\n1. a\n1. b\n\n1. c\n\n"
    "Done.\n",
    "## Plan\n\nText before.\n\n```\nfirst\n\nafter a blank line\n\n```\n\nText after.\n\n~~~python\n```\n\nx\n~~~\n\nEnd.",
    "Para one\ncontinued line\n\n    indented code\n\n    more code\n\nPara two\n\n> quoted\n\n> another quote\n\n---\n\n"
    "| a | b |\n|---|---|\n| 1 | 2 |\n\nTail *emph",
    "1. step\n\n   ```\n   code in item\n\n   more\n   ```\n\n2. next\n\n- bullet\n  - nested\n\n    deeper\n\nText.\n\n"
    "* star\n\n***\n\nLast `open",
    "A paragraph [with a link](https://example.com/x) and **strong *nested* text**.\n\nSecond\n===\n\nThird\n\n"
    "```js\nlet a = `tick`;\n```\n\n``` not`a fence\n\ntext\n\n```\nreal fence\n\nmore",
};

// Grows `full` one character at a time: every length must give the blocks of
// a fresh parse of that text.
void expectEveryPrefixParsesWhole(const QString& full) {
    ChatMarkdown::IncrementalMarkdown incremental;
    for (qsizetype length = 0; length <= full.size(); ++length) {
        const QString text = full.left(length);
        const QString closing = StreamingReveal::closeOpenMarkup(text).mid(text.size());
        const auto& blocks = incremental.parse(text, closing, style);
        ASSERT_EQ(describeRuns(blocks), describeRuns(ChatMarkdown::parseBlocks(text + closing, style)))
            << "after " << length << " characters of:\n" << full.toStdString();
    }
}

}  // namespace

// The blocks of every length of a growing reply are the blocks of a fresh
// parse of that text, though all but the last stretch are kept from before;
// with any of the line breaks the parser knows.
TEST(IncrementalMarkdown, EveryPrefixParsesAsTheWholeTextDoes) {
    for (const char* lineBreak : {"\n", "\r\n", "\r"}) {
        for (const char* source : kGrowingReplies)
            expectEveryPrefixParsesWhole(QString::fromUtf8(source).replace(u'\n', QString::fromUtf8(lineBreak)));
    }
}

// md4c ends a list item at a line after two blank lines, or not, by where in
// the text's bytes the item's last line lies before them (its offset, not its
// content, decides). A reply parsed from its stable cuts must have each line
// read as at its place in the whole reply: the lead paragraph, two bytes a
// character with one odd byte when needed, moves the item across that place.
TEST(IncrementalMarkdown, AListItemAfterTwoBlankLinesParsesAsInTheWholeReply) {
    const char* const ends[] = {
        "- x\n\n\n  y",                    // the line before the blanks holds text
        "- ```\n  code\n  ```\n\n\n  y",  // it is a code line in a fence
    };
    for (const char* end : ends) {
        for (int bytes = 240; bytes < 272; ++bytes) {
            const QString lead = QString(bytes / 2, QChar(0xE9)) + (bytes % 2 ? QStringLiteral("a") : QString());
            expectEveryPrefixParsesWhole(lead + QStringLiteral("\n\nb\n\nc\n\n") + QString::fromUtf8(end));
        }
    }
}

// A link reference definition reaches text before it and after it, past any
// number of blocks, whatever lines its label takes.
TEST(IncrementalMarkdown, ALinkDefinitionReachesTheWholeReply) {
    const char* const replies[] = {
        "[a] before\n\nx\n\n[a]: https://a.example\n\ny\n\nz\n\n[a] after\n\nend\n",
        "x\n\n[two\nlines]: https://a.example\n\ny\n\nz\n\n[two lines] after\n\nend\n",
        "x\n\n[three\nline\nlabel]: https://a.example\n\ny\n\nz\n\n[three line label] after\n\nend\n",
        "x\n\n- item\n\n  [in\n  item]: https://a.example\n\ny\n\nz\n\n[in item] after\n\nend\n",
    };
    for (const char* source : replies) {
        const QString full = QString::fromUtf8(source);
        bool linked = false;
        for (const auto& block : ChatMarkdown::parseBlocks(full, style)) {
            for (const auto& run : block.runs)
                linked = linked || run.format.anchorHref() == QStringLiteral("https://a.example");
        }
        ASSERT_TRUE(linked) << source;
        expectEveryPrefixParsesWhole(full);
    }
}

// Whatever ends its lines: a lone carriage return ends one too.
TEST(IncrementalMarkdown, AGrowingReplyIsParsedOnlyFromItsLastStableBlock) {
    const struct {
        const char* name;
        const char* chars;
    } lineBreaks[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    for (const auto& [name, chars] : lineBreaks) {
        const QString br = QString::fromUtf8(chars);
        const QString paragraph = QStringLiteral("Paragraph %1 explains **one point** of the plan.") + br + br;
        const QString list = QStringLiteral("- a list item") + br + QStringLiteral("- and another") + br + br;
        QString reply;
        ChatMarkdown::IncrementalMarkdown incremental;
        for (int i = 0; i < 400; ++i) {
            reply += paragraph.arg(i);
            if (i % 10 == 0)
                reply += list;
            incremental.parse(reply, {}, style);
        }
        const qsizetype blocks = incremental.parse(reply, {}, style).size();
        EXPECT_GT(incremental.stableLength(), reply.size() - 100) << name;
        EXPECT_GE(incremental.carriedBlocks(), blocks - 2) << name;
        // An edit inside what was kept starts over, and still parses right.
        reply[10] = u'X';
        EXPECT_EQ(describeRuns(incremental.parse(reply, {}, style)), describeRuns(ChatMarkdown::parseBlocks(reply, style)));
        EXPECT_EQ(incremental.carriedBlocks(), 0);
    }
}

// Every named character reference of HTML is decoded (a generated table of
// 2,125 names), not a handful; an unknown name, or a known one in the wrong
// letter case, stays as written.
TEST(ChatMarkdown, NamedCharacterReferencesOfHtmlAreDecoded) {
    const struct {
        const char* markdown;
        const char16_t* text;
    } cases[] = {
        {"&amp; &lt;&gt; &quot;", u"& <> \""},
        {"&hellip;&mdash;&copy;&nbsp;", u"\u2026\u2014\u00A9\u00A0"},
        {"&AElig;&Aacute;&zwj;&rarr;&frac12;&euro;", u"\u00C6\u00C1\u200D\u2192\u00BD\u20AC"},
        {"&CounterClockwiseContourIntegral;", u"\u2233"},
        {"&NotEqualTilde;", u"\u2242\u0338"},  // two code points
        {"&zwnj;&ZeroWidthSpace;&Xopf;&Zopf;", u"\u200C\u200B\U0001D54F\u2124"},
        {"&AMP; &Amp; &notaname; &amp", u"& &Amp; &notaname; &amp"},
        {"&#65;&#x42; &#0;", u"AB \uFFFD"},
    };
    for (const auto& c : cases) {
        const auto blocks = ChatMarkdown::parseBlocks(QString::fromUtf8(c.markdown), style);
        ASSERT_EQ(blocks.size(), 1) << c.markdown;
        EXPECT_EQ(blocks[0].text(), QString::fromUtf16(c.text)) << c.markdown;
    }
    // In a link's target too.
    const auto link = ChatMarkdown::parseBlocks(QStringLiteral("[x](https://example.com/?a=1&para;b)"), style);
    ASSERT_EQ(link.size(), 1);
    ASSERT_EQ(link[0].runs.size(), 1);
    EXPECT_EQ(link[0].runs[0].format.anchorHref(), QStringLiteral("https://example.com/?a=1\u00B6b"));
    // The first and last names of the table are found.
    EXPECT_EQ(htmlNamedCharacter(u"AElig"), QStringLiteral("\u00C6"));
    EXPECT_EQ(htmlNamedCharacter(u"zwnj"), QStringLiteral("\u200C"));
    EXPECT_EQ(htmlNamedCharacter(u""), std::nullopt);
    EXPECT_EQ(htmlNamedCharacter(u"\u00E9"), std::nullopt);
}
