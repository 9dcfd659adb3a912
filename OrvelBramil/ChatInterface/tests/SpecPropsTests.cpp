/*
 * Checks how SpecProps reads the loosely typed JSON properties of an inline spec's elements, and
 * which elements its walk visits. Small helpers build an element, parse one JSON fragment and
 * collect the visited ids in order. The property tests feed wrong types, fractions and huge
 * numbers and expect a fallback value. The walk tests use cyclic, unknown and very deep trees,
 * where the walk has to end by itself.
 */
#include "OrvelBramil/ChatInterface/SpecProps.h"

#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

InlineSpec::Element element(const QString& type, const QJsonObject& props = {}, QStringList children = {}) {
    InlineSpec::Element e;
    e.type = type;
    for (auto it = props.begin(); it != props.end(); ++it)
        e.props.insert(it.key(), AnyCodable{it.value()});
    e.children = std::move(children);
    return e;
}

// QJsonDocument parses an array or object at the top level, so a bare value is wrapped in brackets
// and taken out again.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

std::vector<QString> shown(const InlineSpec::Spec& spec) {
    std::vector<QString> ids;
    SpecProps::walk(spec, [&](const QString& id, int) { ids.push_back(id); });
    return ids;
}

}  // namespace

TEST(SpecProps, GapAndHeadingSizes) {
    // A numeric gap is not taken as a size: 8 gives 12, the same as "md".
    const std::pair<const char*, int> gaps[] = {{"\"sm\"", 8}, {"\"lg\"", 16}, {"\"md\"", 12}, {"8", 12}};
    for (const auto& [gap, expected] : gaps)
        EXPECT_EQ(SpecProps::stackGap(element(QStringLiteral("Stack"), {{"gap", json(gap)}})), expected) << gap;

    // 2.9 gives 17 and so is not rounded up to 3, which would give 15. A string or a number beyond
    // the integer range gives 17 too, like a missing level.
    const std::pair<const char*, int> levels[] = {{"1", 20},   {"2", 17},   {"3", 15},   {"4", 14},
                                                  {"0", 14},   {"2.9", 17}, {"\"1\"", 17}, {"1e30", 17},
                                                  {"-1e300", 17}};
    for (const auto& [level, expected] : levels)
        EXPECT_EQ(SpecProps::headingSize(element(QStringLiteral("Heading"), {{"level", json(level)}})), expected)
            << level;
    EXPECT_EQ(SpecProps::headingSize(element(QStringLiteral("Heading"))), 17);
    EXPECT_FALSE(SpecProps::isHorizontal(element(QStringLiteral("Stack"), {{"direction", "Horizontal"}})));
    EXPECT_TRUE(SpecProps::isHorizontal(element(QStringLiteral("Stack"), {{"direction", "horizontal"}})));
}

TEST(SpecProps, MetricValuesAndNumbersBeyondInt64) {
    // -9.3e18 lies just below the smallest int64, about -9.22e18, so it shows the dash, as a
    // boolean does.
    const std::pair<const char*, QString> values[] = {
        {"42", QStringLiteral("42")},     {"3.0", QStringLiteral("3")},    {"3.14", QStringLiteral("3.1")},
        {"\"12%\"", QStringLiteral("12%")}, {"1e30", QStringLiteral("\u2014")}, {"-9.3e18", QStringLiteral("\u2014")},
        {"true", QStringLiteral("\u2014")}};
    for (const auto& [value, expected] : values)
        EXPECT_EQ(SpecProps::metricValueText(element(QStringLiteral("Metric"), {{"value", json(value)}})), expected)
            << value;
    EXPECT_EQ(SpecProps::metricValueText(element(QStringLiteral("Metric"))), QStringLiteral("\u2014"));
    EXPECT_EQ(SpecProps::wholeNumber(element(QStringLiteral("Heading"), {{"level", json("1e19")}}), QStringLiteral("level")),
              std::nullopt);
}

TEST(SpecProps, ButtonsAndTables) {
    EXPECT_EQ(SpecProps::buttonReply(element(QStringLiteral("Button"), {{"label", "Go"}})), QStringLiteral("Go"));
    EXPECT_EQ(SpecProps::buttonReply(element(QStringLiteral("Button"), {{"label", "Go"}, {"message", "go now"}})),
              QStringLiteral("go now"));
    EXPECT_EQ(SpecProps::buttonLabel(element(QStringLiteral("Button"))), QStringLiteral("Continue"));
    EXPECT_EQ(SpecProps::buttonReply(element(QStringLiteral("Button"))), QStringLiteral("Continue"));

    // The number among the columns is dropped, while a number in a row is kept as text. "skip" is
    // not an array, so two rows remain.
    const InlineSpec::Element table = element(
        QStringLiteral("Table"), {{"columns", json(R"(["A",1,"B"])")}, {"rows", json(R"([["x",2,true,null],"skip",["y"]])")}});
    EXPECT_EQ(SpecProps::tableColumns(table), (QStringList{"A", "B"}));
    const auto rows = SpecProps::tableRows(table);
    ASSERT_EQ(rows.size(), 2u);
    // Only three cells are compared, which leaves open what the null becomes.
    EXPECT_EQ(rows[0].mid(0, 3), (QStringList{"x", "2", "1"}));
    EXPECT_EQ(rows[1], QStringList{"y"});
}

TEST(SpecProps, CyclesAndUnknownTypesShowNothingBelowThem) {
    InlineSpec::Spec spec;
    spec.root = QStringLiteral("a");
    spec.elements.insert("a", element(QStringLiteral("Stack"), {}, {"b", "t"}));
    spec.elements.insert("b", element(QStringLiteral("Card"), {}, {"a", "b", "t"}));
    spec.elements.insert("t", element(QStringLiteral("Text"), {{"text", "hi"}}));
    // Only ancestors are skipped, not each id already seen: t shows once below b and again as a's
    // own child.
    EXPECT_EQ(shown(spec), (std::vector<QString>{"a", "b", "t", "t"})) << "a and b are not shown again below themselves";

    // An unknown type is not shown itself either, so both places of t disappear and its child a is
    // not followed.
    spec.elements.insert("t", element(QStringLiteral("Marquee"), {}, {"a"}));
    EXPECT_EQ(shown(spec), (std::vector<QString>{"a", "b"}));

    // A chain deeper than the limit stops there instead of recursing on.
    InlineSpec::Spec deep;
    deep.root = QStringLiteral("0");
    for (int i = 0; i < 500; ++i)
        deep.elements.insert(QString::number(i), element(QStringLiteral("Stack"), {}, {QString::number(i + 1)}));
    // With the root at depth 0, a single chain shows one id for each depth up to maxDepth, hence
    // the + 1.
    EXPECT_EQ(shown(deep).size(), size_t(SpecProps::maxDepth + 1));
}
