/*
 * Checks how attribute blocks such as {.a #b k=v} are read, printed, queried and rewritten.
 * Sources go through read, and the tests then compare the item list, the text that markdown prints
 * from it, or both. The list keeps source order and duplicates; width, size and alignment are
 * derived from it on request, and the setters rewrite it in place.
 */
#include "ScrivletCore/Document/MarkdownAttributes.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace scrivlet;
using A = MarkdownAttributes;

namespace {

std::optional<A> read(const QString& s) { return A::fromSource(s); }

}  // namespace

TEST(MarkdownAttributes, ReadsAndNormalisesSpacing) {
    for (const QString& src : {QStringLiteral("{ .a  #b k=v }"), QStringLiteral("{\t.a\t#b\tk=v\t}")}) {
        const auto a = read(src);
        ASSERT_TRUE(a) << src.toStdString();
        EXPECT_EQ(a->items, (QList<A::Item>{A::Class{"a"}, A::Id{"b"}, A::Pair{"k", "v"}}));
        EXPECT_EQ(a->markdown(), "{.a #b k=v}");
    }
}

TEST(MarkdownAttributes, EmptyBlockReadsButPrintsNothing) {
    ASSERT_TRUE(read("{}"));
    EXPECT_TRUE(read("{}")->items.isEmpty());
    ASSERT_TRUE(read("{ }"));
    // An empty item list prints as no text at all, not as {}, so an edit that takes away the last
    // item also takes away the braces.
    EXPECT_EQ(A().markdown(), "");
}

TEST(MarkdownAttributes, MalformedBlocksFail) {
    // Spaces outside the braces fail here, although parseLine accepts them. A value has to follow
    // its equals sign directly, and text may not touch a closing quote.
    for (const char* src : {"{.a.b}", "{.}", "{#}", "{foo}", "{foo bar=1}", "{k=}", "{k= 1}", "{k=a=b}", "{=v}",
                            "{k=\"open}", "{k=\"v\"x}", " {.a}", "{.a} ", "{.a\n}", "{", "x"}) {
        EXPECT_FALSE(read(QString::fromUtf8(src))) << src;
    }
}

TEST(MarkdownAttributes, QuotedValuesRoundTrip) {
    struct Case {
        const char* source;
        const char* value;
        const char* printed;
    };
    // Inside quotes a backslash escapes a quote or another backslash; outside them it is an
    // ordinary character, so a\b reads and prints unchanged. An empty value or one with a space
    // prints in quotes, while a comma needs none.
    const Case cases[] = {
        {"{k=\"\"}", "", "{k=\"\"}"},
        {"{k=\"a b\"}", "a b", "{k=\"a b\"}"},
        {"{k=a,b}", "a,b", "{k=a,b}"},
        {"{k=\"say \\\"hi\\\"\"}", "say \"hi\"", "{k=\"say \\\"hi\\\"\"}"},
        {"{k=\"a\\\\ b\\\\\"}", "a\\ b\\", "{k=\"a\\\\ b\\\\\"}"},
        {"{k=a\\b}", "a\\b", "{k=a\\b}"},
    };
    for (const Case& c : cases) {
        const auto a = read(QString::fromUtf8(c.source));
        ASSERT_TRUE(a) << c.source;
        EXPECT_EQ(a->value("k"), QString::fromUtf8(c.value)) << c.source;
        EXPECT_EQ(a->markdown(), QString::fromUtf8(c.printed)) << c.source;
    }
}

TEST(MarkdownAttributes, PrintThenReadGivesSameItemsForRandomValues) {
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(14);
    // Quotes, backslashes, braces, equals signs and tabs are in here to force quoting and
    // escaping. A line feed is left out because a block cannot span lines.
    const QString alphabet = QStringLiteral("ab \\\"={}|\t,.#äx");
    for (int round = 0; round < 2000; ++round) {
        QList<A::Item> items;
        // At least one item, because an empty list prints without braces and leaves no block to
        // read back.
        const int n = 1 + int(rng() % 4);
        for (int i = 0; i < n; ++i) {
            QString value;
            const int len = int(rng() % 6);
            for (int k = 0; k < len; ++k)
                value.append(alphabet[int(rng() % alphabet.size())]);
            switch (rng() % 3) {
            case 0: items.append(A::Class{QStringLiteral("c%1").arg(i)}); break;
            case 1: items.append(A::Id{QStringLiteral("größe-%1").arg(i)}); break;
            default: items.append(A::Pair{QStringLiteral("k:%1").arg(i), value}); break;
            }
        }
        const A original(items);
        const QString printed = original.markdown();
        const auto back = read(printed);
        ASSERT_TRUE(back) << printed.toStdString();
        EXPECT_EQ(*back, original) << printed.toStdString();
        // The same print must also read as a whole line, with an indent before it and a CRLF after
        // it.
        EXPECT_EQ(A::parseLine(QStringLiteral("  ") + printed + QStringLiteral("\r\n")), original.items);
    }
}

TEST(MarkdownAttributes, NamesAcceptAnyScriptLettersAndMarks) {
    const auto a = read(QStringLiteral("{.größe #a:b_c-1}"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->classes(), QStringList{"größe"});
}

TEST(MarkdownAttributes, DerivedValues) {
    // The last of several widths wins, yet both stay in the list and are printed again.
    EXPECT_EQ(read("{width=100 width=200}")->width(), 200.0);
    EXPECT_EQ(read("{width=100 width=200}")->markdown(), "{width=100 width=200}");
    EXPECT_EQ(read("{width=300px}")->width(), 300.0);
    // The px suffix is case-sensitive and allows no space before it; zero, negative and infinite
    // numbers give no width.
    for (const char* w : {"300PX", "\"300 px\"", "0", "-5", "auto", "\" 3\"", "inf"})
        EXPECT_FALSE(read(QStringLiteral("{width=%1}").arg(QString::fromUtf8(w)))->width()) << w;
    EXPECT_EQ(read("{.small .large}")->size(), A::Size::large);
    EXPECT_EQ(read("{.left .right}")->alignment(), A::Alignment::right);
    for (const char* yes : {"{.preview}", "{.small}", "{height=40}"})
        EXPECT_TRUE(read(yes)->wantsPreview()) << yes;
    // A width that does not parse asks for no preview, unlike a readable height or a size class.
    for (const char* no : {"{width=abc}", "{#x k=v}"})
        EXPECT_FALSE(read(no)->wantsPreview()) << no;
    EXPECT_FALSE(A::sizeFromName(u"Small"));
}

TEST(MarkdownAttributes, EditsRewriteItems) {
    auto a = *read("{.small #x .large}");
    // Both size classes go and the new one is appended, which is why it ends up after #x.
    a.setSize(A::Size::medium);
    EXPECT_EQ(a.markdown(), "{#x .medium}");

    auto b = *read("{.left .right}");
    b.setAlignment(std::nullopt);
    EXPECT_EQ(b.markdown(), "");

    auto c = *read("{.preview .small width=10 #id k=v}");
    // Turning the preview off has to remove whatever asks for one, so the size class and the width
    // go along with .preview.
    c.setPreview(false);
    EXPECT_EQ(c.markdown(), "{#id k=v}");

    auto d = *read("{.small}");
    // The size class already asks for a preview, so no second class is added.
    d.setPreview(true);
    EXPECT_EQ(d.markdown(), "{.small}");
    auto e = *read("{#id}");
    e.setPreview(true);
    EXPECT_EQ(e.markdown(), "{#id .preview}");
}

TEST(MarkdownAttributes, ParseLineTrimsAndRequiresBraces) {
    EXPECT_TRUE(A::parseLine(u"  {cols=10%}\n"));
    EXPECT_TRUE(A::parseLine(u"{}"));
    EXPECT_FALSE(A::parseLine(u"{foo}"));
    EXPECT_FALSE(A::parseLine(u"x {.a}"));
}
