/*
 * Checks how a conversion warning is printed, compared, hashed and turned into raw names, and that
 * XML fragments compare by their text.
 */
#include "RazadUved/IO/ConversionWarning.h"
#include "RazadUved/IO/XMLFragment.h"

#include <gtest/gtest.h>

using namespace razad;
using Warning = ConversionWarning;

TEST(ConversionWarning, PrintsWhereThenTheMessage) {
    const auto warning = [](std::optional<std::string> sheet, std::optional<CellRef> location) {
        return Warning{Warning::Kind::dropped, Warning::Subject::objects, std::move(sheet), location, "lost", std::nullopt};
    };
    // CellRef takes the row first, then the column, both counted from 1: row 7, column 2 is B7.
    EXPECT_EQ(warning("Data", CellRef{7, 2}).description(), "Data!B7: lost");
    EXPECT_EQ(warning(std::nullopt, CellRef{7, 2}).description(), "B7: lost");
    EXPECT_EQ(warning("Data", std::nullopt).description(), "Data: lost");
    EXPECT_EQ(warning(std::nullopt, std::nullopt).description(), "lost");
}

TEST(ConversionWarning, EqualityAndCodes) {
    const Warning::Context context{Warning::Code::drawingSimplified(), "xl/drawings/drawing1.xml", std::nullopt,
                                   Warning::Preservation::partial};
    EXPECT_EQ(context.code.rawValue(), "drawing.simplified");
    EXPECT_EQ(Warning::Code("drawing.simplified"), Warning::Code::drawingSimplified());
    EXPECT_EQ(Warning::Code::formulasDynamicArrayMetadata().description(), "formulas.dynamicArrayMetadata");
    const Warning a{Warning::Kind::degraded, Warning::Subject::formatting, "S", std::nullopt, "m", context};
    Warning b = a;
    EXPECT_EQ(a, b);
    // Equal warnings must hash alike, or unordered containers would treat them as different keys.
    EXPECT_EQ(std::hash<Warning>{}(a), std::hash<Warning>{}(b));
    // Only a field nested in the optional context changes, which shows that equality looks inside
    // the context.
    b.context->preservation.reset();
    EXPECT_NE(a, b);
    EXPECT_EQ(rawValue(Warning::Kind::truncated), "truncated");
    // This count has to be updated whenever a subject is added or removed.
    EXPECT_EQ(allCases<Warning::Subject>().size(), 7u);
    EXPECT_EQ(fromRawValue<Warning::Preservation>("notPreserved"), Warning::Preservation::notPreserved);

    const XMLFragment fragment{"extLst", "<extLst/>"};
    EXPECT_EQ(fragment, (XMLFragment{"extLst", "<extLst/>"}));
    // The two strings mean the same XML, yet one space makes them unequal: nothing is normalised.
    EXPECT_NE(fragment, (XMLFragment{"extLst", "<extLst />"}));
}
