#include "RazadUved/Features/DrawingModel.h"

#include <gtest/gtest.h>

using namespace razad;
using Marker = DrawingAnchor::Marker;

TEST(DrawingModelMarkers, CellsOfMarkers) {
    EXPECT_EQ(Marker(16383, 1048575, 0, 0).cell(), (CellRef{1048576, 16384}));
    EXPECT_EQ(Marker(16383, 1048575, 0, 0).cell()->a1Text(), "XFD1048576");
    EXPECT_EQ(Marker(0, 0, 7, 7).cell(), (CellRef{1, 1}));
    for (const Marker& outside : {Marker(16384, 0, 0, 0), Marker(0, 1048576, 0, 0), Marker(-1, 0, 0, 0), Marker(0, -1, 0, 0)})
        EXPECT_EQ(outside.cell(), std::nullopt) << outside.column << "," << outside.row;
    const Marker a1(CellRef{1, 1}, 3, 4);
    EXPECT_EQ(a1.column, 0);
    EXPECT_EQ(a1.row, 0);
    EXPECT_EQ(a1.columnOffset, 3);
    EXPECT_EQ(a1.rowOffset, 4);
    EXPECT_EQ(Marker(*CellRef::fromA1("C7"), 0, 0), Marker(2, 6, 0, 0));
}

TEST(DrawingModelAnchors, IsApproximated) {
    struct Case {
        const char* what;
        DrawingAnchor anchor;
        bool approximated;
    };
    const Marker at(1, 1, 0, 0);
    const Case cases[] = {
        {"one-cell, whole pixels", DrawingAnchor::oneCell(at, 952500, 190500), false},
        {"one-cell, one EMU more", DrawingAnchor::oneCell(at, 952501, 190500), true},
        {"one-cell, height off", DrawingAnchor::oneCell(at, 952500, 9526), true},
        {"one-cell, zero size", DrawingAnchor::oneCell(at, 0, 0), false},
        {"one-cell, negative whole pixels", DrawingAnchor::oneCell(at, -9525, 9525), false},
        {"one-cell, column offset", DrawingAnchor::oneCell(Marker(1, 1, 1, 0), 9525, 9525), true},
        {"one-cell, row offset", DrawingAnchor::oneCell(Marker(1, 1, 0, 9525), 9525, 9525), true},
        {"two-cell plain", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), std::nullopt), false},
        {"two-cell editAs twoCell", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "twoCell"), false},
        {"two-cell editAs oneCell", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "oneCell"), true},
        {"two-cell editAs absolute", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "absolute"), true},
        {"two-cell editAs TwoCell", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 0), "TwoCell"), true},
        {"two-cell to row offset", DrawingAnchor::twoCell(at, Marker(3, 4, 0, 1), std::nullopt), true},
        {"two-cell from column offset", DrawingAnchor::twoCell(Marker(1, 1, 5, 0), Marker(3, 4, 0, 0), "twoCell"), true},
        {"absolute", DrawingAnchor::absolute(1, 2, 3, 4), false},
        {"absolute anywhere", DrawingAnchor::absolute(-7, 0, 952501, 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.anchor.isApproximated(), c.approximated) << c.what;
}

TEST(DrawingModelAnchors, EqualityAndHashingByCaseAndPayload) {
    const DrawingAnchor a = DrawingAnchor::absolute(1, 2, 3, 4);
    EXPECT_EQ(a, DrawingAnchor::absolute(1, 2, 3, 4));
    EXPECT_EQ(std::hash<DrawingAnchor>{}(a), std::hash<DrawingAnchor>{}(DrawingAnchor::absolute(1, 2, 3, 4)));
    EXPECT_NE(a, DrawingAnchor::absolute(1, 2, 3, 5));
    EXPECT_NE(DrawingAnchor::twoCell(Marker(0, 0, 0, 0), Marker(1, 1, 0, 0), std::nullopt),
              DrawingAnchor::twoCell(Marker(0, 0, 0, 0), Marker(1, 1, 0, 0), "twoCell"));
}

TEST(DrawingModelText, InsetsParse) {
    DrawingTextBody body;
    body.attributes = {{"lIns", "91440"}, {"rIns", "+5"}, {"tIns", "-12"}, {"bIns", " 7"}};
    EXPECT_EQ(body.insets(), (DrawingTextBody::Insets{91440, 5, -12, std::nullopt}));
    const char* absent[] = {"", "1.5", "7 ", "+", "-", "0x10", "1e3", "+-1", "9223372036854775808", "\xef\xbc\x91"};
    for (const char* text : absent) {
        body.attributes = {{"lIns", text}};
        EXPECT_EQ(body.insets().left, std::nullopt) << text;
    }
    body.attributes = {{"lIns", "-9223372036854775808"}, {"rIns", "9223372036854775807"}, {"tIns", "007"}};
    EXPECT_EQ(body.insets(), (DrawingTextBody::Insets{INT64_MIN, INT64_MAX, 7, std::nullopt}));
    EXPECT_EQ(DrawingTextBody().insets(), DrawingTextBody::Insets{});
}

TEST(DrawingModelText, AnchorAndAlignmentLetters) {
    const std::pair<const char*, std::optional<Alignment::Vertical>> anchors[] = {
        {"t", Alignment::Vertical::top},          {"ctr", Alignment::Vertical::center},
        {"b", Alignment::Vertical::bottom},       {"just", Alignment::Vertical::justify},
        {"dist", Alignment::Vertical::distributed}, {"CTR", std::nullopt},
        {"center", std::nullopt},                 {"", std::nullopt}};
    for (const auto& [text, expected] : anchors) {
        DrawingTextBody body;
        body.attributes["anchor"] = text;
        EXPECT_EQ(body.verticalAnchor(), expected) << text;
    }
    EXPECT_EQ(DrawingTextBody().verticalAnchor(), std::nullopt);

    const std::pair<const char*, std::optional<Alignment::Horizontal>> alignments[] = {
        {"l", Alignment::Horizontal::left},       {"ctr", Alignment::Horizontal::center},
        {"r", Alignment::Horizontal::right},      {"just", Alignment::Horizontal::justify},
        {"dist", Alignment::Horizontal::distributed}, {"thaiDist", std::nullopt},
        {"justLow", std::nullopt},                {"L", std::nullopt}};
    for (const auto& [text, expected] : alignments) {
        DrawingTextBody::Paragraph paragraph;
        paragraph.attributes["algn"] = text;
        EXPECT_EQ(paragraph.alignment(), expected) << text;
    }
}

TEST(DrawingModelText, TextJoinsRunsAndParagraphs) {
    using Run = DrawingTextBody::Run;
    const auto run = [](const char* text, Run::Kind kind = Run::Kind::text()) {
        return Run{kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt};
    };
    DrawingTextBody body;
    body.paragraphs = {{{run("a"), run("b")}, {}}, {{}, {}}, {{run("c"), run("\n", Run::Kind::lineBreak()), run("d")}, {}}};
    EXPECT_EQ(body.text(), "ab\n\nc\nd");
    EXPECT_EQ(body.paragraphs[0].text(), "ab");
    EXPECT_EQ(DrawingTextBody().text(), "");
    EXPECT_EQ(Run::Kind("fld"), Run::Kind("fld"));
    EXPECT_NE(Run::Kind::field(), Run::Kind("Field"));
}

TEST(DrawingModelInfo, HasUnmodelledPropertiesLooksOnlyAtTopLevelNonGroups) {
    using Object = DrawingInfo::Object;
    const auto object = [](Object::Kind kind, std::vector<std::string> unmodelled, std::vector<Object> children = {}) {
        return Object(std::move(kind), "sp", std::nullopt, std::nullopt, DrawingTransform(), std::nullopt, std::nullopt,
                      std::move(children), {}, std::move(unmodelled));
    };
    DrawingInfo info{"xl/drawings/drawing1.xml", {}};
    EXPECT_FALSE(info.hasUnmodelledProperties());
    info.objects = {object(Object::Kind::group(), {"rotation or reflection"},
                           {object(Object::Kind::shape(), {"custom geometry"})}),
                    object(Object::Kind::image(), {})};
    EXPECT_FALSE(info.hasUnmodelledProperties());
    EXPECT_FALSE(info.objects[0].anchor);
    info.objects.push_back(object(Object::Kind("unknown"), {"geometry (gear6)"}));
    EXPECT_TRUE(info.hasUnmodelledProperties());

    // The order of the names matters.
    EXPECT_NE(object(Object::Kind::shape(), {"a", "b"}), object(Object::Kind::shape(), {"b", "a"}));
    Object anchored = object(Object::Kind::chart(), {});
    const Object before = anchored;
    anchored.anchor = DrawingAnchor::absolute(0, 0, 1, 1);
    EXPECT_NE(anchored, before);
    EXPECT_NE(std::hash<Object>{}(anchored), std::hash<Object>{}(before));
}

TEST(DrawingModelTransform, StartsEmpty) {
    const DrawingTransform t;
    EXPECT_FALSE(t.offset || t.extent || t.childOffset || t.childExtent || t.rotation);
    EXPECT_FALSE(t.isHorizontallyFlipped || t.isVerticallyFlipped);
    DrawingTransform rotated;
    rotated.rotation = 5400000 / 60000.0;
    EXPECT_NE(t, rotated);
}
