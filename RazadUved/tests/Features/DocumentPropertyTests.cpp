/*
 * Checks the document properties: the defaults and equality of the core set, and the custom
 * properties, an ordered list that is also looked up by name. Writes by name replace a value in
 * place, append a new name or remove one, and the tests follow the name order after each step.
 * Values compare by their case as well as by their payload.
 */
#include "RazadUved/Features/DocumentProperties.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace razad;
using Value = CustomDocumentProperty::Value;

TEST(DocProps, CoreDefaults) {
    const DocumentProperties defaults;
    EXPECT_EQ(defaults.creator, "Gridwell");
    EXPECT_FALSE(defaults.title || defaults.keywords || defaults.created || defaults.lastPrinted);
    EXPECT_EQ(defaults, DocumentProperties());
    DocumentProperties titled;
    // An empty title is a set title, so it differs from the default, which has none.
    titled.title = "";
    EXPECT_NE(titled, defaults);
    DocumentProperties dated;
    dated.modified = Instant{1700000000, 5};
    EXPECT_NE(dated, defaults);
    EXPECT_NE(std::hash<DocumentProperties>{}(dated), std::hash<DocumentProperties>{}(defaults));
}

TEST(DocProps, BuildingKeepsFirstPositionsAndLastValues) {
    // The second A overwrites the value at the first A's position: two properties remain, A with 3
    // and then B.
    const CustomDocumentProperties props{{"A", Value::integer(1)}, {"B", Value::integer(2)}, {"A", Value::integer(3)}};
    EXPECT_EQ(props.names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(props["A"], Value::integer(3));
    EXPECT_EQ(props.at(0).integerValue(), 3);
    EXPECT_EQ(props.size(), 2u);
}

TEST(DocProps, KeyedWritesReplaceAppendAndRemove) {
    CustomDocumentProperties props{{"A", Value::text("x")}, {"B", Value::boolean(true)}, {"C", Value::number(1.5)}};
    // Writing no value removes the name, and for an unknown name that does nothing. removeProperty
    // reports whether it found one.
    props.set("Nope", std::nullopt);
    EXPECT_EQ(props.size(), 3u);
    EXPECT_FALSE(props.removeProperty("Nope"));

    props.set("A", Value::number(2));
    EXPECT_EQ(props.names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(props.at(0).numberValue(), 2);

    // Names are case-sensitive, so "a" is appended beside "A".
    props.set("a", Value::text("lower"));
    EXPECT_EQ(props.names(), (std::vector<std::string>{"A", "B", "C", "a"}));
    EXPECT_TRUE(props.contains("a"));

    EXPECT_TRUE(props.removeProperty("B"));
    EXPECT_EQ(props.names(), (std::vector<std::string>{"A", "C", "a"}));
    props.set("C", std::nullopt);
    EXPECT_EQ(props.names(), (std::vector<std::string>{"A", "a"}));

    props.modify("A", [](std::optional<Value>& v) { v = Value::integer(7); });
    // For a name not yet present the callback receives an empty optional; the value it leaves
    // there is appended under that name.
    props.modify("New", [](std::optional<Value>& v) {
        EXPECT_FALSE(v);
        v = Value::link("Sheet1!A1");
    });
    EXPECT_EQ(props.names(), (std::vector<std::string>{"A", "a", "New"}));
    EXPECT_EQ(props["A"], Value::integer(7));
    // Emptying the optional inside the callback removes the property.
    props.modify("a", [](std::optional<Value>& v) { v.reset(); });
    EXPECT_EQ(props.names(), (std::vector<std::string>{"A", "New"}));
}

TEST(DocProps, ValueEqualityByCaseAndPayload) {
    EXPECT_NE(Value::text("t"), Value::link("t"));
    // Numbers compare as floating point does: NaN differs from itself, and 0.0 equals -0.0. The
    // two zeros have different bits, so the hash has to treat them alike.
    EXPECT_NE(Value::number(NAN), Value::number(NAN));
    EXPECT_EQ(Value::number(0.0), Value::number(-0.0));
    EXPECT_EQ(std::hash<Value>{}(Value::number(0.0)), std::hash<Value>{}(Value::number(-0.0)));
    // No conversion between cases: integer 1 is not number 1, and false is not 0.
    EXPECT_NE(Value::integer(1), Value::number(1));
    EXPECT_NE(Value::boolean(false), Value::integer(0));
    EXPECT_EQ(Value::date(Instant{10, 500}), Value::date(Instant{10, 500}));
    EXPECT_NE(Value::date(Instant{10, 500}), Value::date(Instant{10, 501}));

    const CustomDocumentProperty link("Source", Value::link("Data!B2"));
    // An accessor for another case gives nothing, even though a link also holds a string.
    EXPECT_EQ(link.textValue(), std::nullopt);
    EXPECT_EQ(link.linkValue(), "Data!B2");
    EXPECT_EQ(CustomDocumentProperty("T", Value::text("x")).textValue(), "x");
    EXPECT_EQ(CustomDocumentProperty("D", Value::date(Instant{1, 2})).dateValue(), (Instant{1, 2}));
    EXPECT_EQ(CustomDocumentProperty("B", Value::boolean(true)).boolValue(), true);
}

TEST(DocProps, CollectionsCompareInOrder) {
    const CustomDocumentProperties ab{{"A", Value::integer(1)}, {"B", Value::integer(2)}};
    const CustomDocumentProperties ba{{"B", Value::integer(2)}, {"A", Value::integer(1)}};
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab, CustomDocumentProperties(std::vector<CustomDocumentProperty>(ab.begin(), ab.end())));
    EXPECT_TRUE(CustomDocumentProperties().empty());
}
