/*
 * Checks how a pivot table is built from a header row and lists of field names. The builder turns
 * names into column indexes, marks the fields with their roles and works out the area the table
 * covers. A local wrapper fixes the source, name and position, so a test varies just the headers
 * and the four request lists. Building and validating are separate steps: unusable headers give no
 * table at all, while a request that matches no field still gives a table, which then fails
 * validation.
 */
#include "RazadUved/Features/PivotTable.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

using namespace razad;
using Function = PivotDataField::Function;

namespace {

// Wraps plain names as text cells; the optional element type lets a test blank out one header
// afterwards.
std::vector<std::optional<CellValue>> headers(std::vector<const char*> names) {
    std::vector<std::optional<CellValue>> out;
    for (const char* n : names) out.push_back(CellValue::text(n));
    return out;
}

// Row 3 and column 1 anchor the table, which is why the expected areas below start at A3. The
// result is empty when the headers cannot be used.
std::optional<PivotTable> build(const std::vector<std::optional<CellValue>>& headerValues,
                                std::vector<std::string> rows, std::vector<std::string> columns,
                                std::vector<PivotTable::DataFieldRequest> data, std::vector<std::string> pages) {
    return PivotTable::build(*CellRange::fromReference("A1:C20"), "Sales", headerValues, "Pivot1", 3, 1, rows,
                             columns, data, pages);
}

const auto regionProductAmount = headers({"Region", "Product", "Amount"});

}  // namespace

TEST(PivotBuilder, OneRowFieldAndOneDataField) {
    const auto t = build(regionProductAmount, {"Region"}, {}, {{"Amount", Function::sum}}, {});
    ASSERT_TRUE(t);
    EXPECT_NO_THROW(t->validate());
    ASSERT_EQ(t->fields.size(), 3u);
    EXPECT_EQ(t->fields[0].name, "Region");
    EXPECT_EQ(t->fields[0].axis, PivotField::Axis::row);
    // Product is requested nowhere, yet it keeps its place in the list with no role, because the
    // indexes in rowFields and dataFields count source columns.
    EXPECT_FALSE(t->fields[1].axis);
    EXPECT_FALSE(t->fields[1].isDataField);
    EXPECT_TRUE(t->fields[2].isDataField);
    EXPECT_FALSE(t->fields[2].axis);
    EXPECT_TRUE(t->fields[0].defaultSubtotal);
    EXPECT_EQ(t->rowFields, std::vector<std::int64_t>{0});
    EXPECT_TRUE(t->columnFields.empty());
    ASSERT_EQ(t->dataFields.size(), 1u);
    EXPECT_EQ(t->dataFields[0].name, "Sum / Amount");
    EXPECT_EQ(t->dataFields[0].field, 2);
    // Two columns by three rows: one column for the row labels and one for the single data field.
    EXPECT_EQ(t->location.ref.description(), "A3:B5");
    EXPECT_FALSE(t->location.ref.sheet);
    EXPECT_EQ(t->location.firstHeaderRow, 1);
    EXPECT_EQ(t->location.firstDataRow, 2);
    EXPECT_EQ(t->location.firstDataColumn, 1);
    EXPECT_FALSE(t->location.rowPageCount || t->location.columnPageCount);
    EXPECT_EQ(t->dataCaption, "Values");
    EXPECT_TRUE(t->showsRowGrandTotals && t->showsColumnGrandTotals);
    EXPECT_EQ(t->styleInfo, PivotStyleInfo::standard());

    const PivotCache& cache = t->cache;
    EXPECT_EQ(cache.sourceRef.description(), "A1:C20");
    EXPECT_EQ(cache.sourceSheet, "Sales");
    EXPECT_TRUE(cache.refreshesOnLoad);
    EXPECT_FALSE(cache.recordCount || cache.sourceName);
    ASSERT_EQ(cache.fields.size(), 3u);
    EXPECT_EQ(cache.fields[1].name, "Product");
    EXPECT_TRUE(cache.fields[1].sharedItems.empty());
}

TEST(PivotBuilder, TwoDataFieldsLayValuesAlongTheColumns) {
    const auto t = build(regionProductAmount, {"Region"}, {}, {{"Amount", Function::sum}, {"Amount", Function::count}}, {});
    ASSERT_TRUE(t);
    EXPECT_NO_THROW(t->validate());
    // With several data fields and no column field requested, the builder puts the values
    // pseudo-field, index -2, on the columns.
    EXPECT_EQ(t->columnFields, std::vector<std::int64_t>{PivotTable::valuesFieldIndex});
    ASSERT_EQ(t->dataFields.size(), 2u);
    EXPECT_EQ(t->dataFields[0].name, "Sum / Amount");
    EXPECT_EQ(t->dataFields[1].name, "Count / Amount");
    EXPECT_EQ(t->dataFields[1].field, 2);
    EXPECT_EQ(t->dataFields[1].function, Function::count);
    EXPECT_TRUE(t->fields[2].isDataField);
    // The second data field widens the area by one column, from B to C; the rows stay as they
    // were.
    EXPECT_EQ(t->location.ref.description(), "A3:C5");

    // Explicit column fields are kept instead.
    const auto withColumn =
        build(regionProductAmount, {"Region"}, {"Product"}, {{"Amount", Function::sum}, {"Amount", Function::max}}, {});
    // Only Product's index is listed: the values index is not appended to a column list the caller
    // supplied.
    EXPECT_EQ(withColumn->columnFields, std::vector<std::int64_t>{1});
}

TEST(PivotBuilder, PageFieldsAddARowEach) {
    const auto t = build(regionProductAmount, {"Region"}, {}, {{"Amount", Function::sum}}, {"Product"});
    ASSERT_TRUE(t);
    // The page field moves the first data row from 2 to 3 and the bottom of the area from row 5 to
    // row 6, while the top-left cell stays at A3.
    EXPECT_EQ(t->location.firstDataRow, 3);
    EXPECT_EQ(t->location.ref.description(), "A3:B6");
    ASSERT_EQ(t->pageFields.size(), 1u);
    EXPECT_EQ(t->pageFields[0].field, 1);
    EXPECT_FALSE(t->pageFields[0].item || t->pageFields[0].name);
    EXPECT_EQ(t->fields[1].axis, PivotField::Axis::page);
}

TEST(PivotBuilder, UnusableHeadersGiveNoTable) {
    // No headers, a missing header and an empty one are each enough to refuse the table, even when
    // the requested row field itself has a proper name.
    EXPECT_FALSE(build({}, {"Region"}, {}, {}, {}));
    auto missing = regionProductAmount;
    missing[1] = std::nullopt;
    EXPECT_FALSE(build(missing, {"Region"}, {}, {}, {}));
    auto empty = regionProductAmount;
    empty[2] = CellValue::text("");
    EXPECT_FALSE(build(empty, {"Region"}, {}, {}, {}));
    // Non-text headers are named by their display text.
    const auto numbers = build({CellValue::integer(2024), CellValue::boolean(true)}, {"2024"}, {}, {}, {});
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->rowFields, std::vector<std::int64_t>{0});
    EXPECT_EQ(numbers->fields[1].name, CellValue::boolean(true).displayText());
}

TEST(PivotBuilder, NamesAreLookedUpExactlyAndUnknownOnesDropped) {
    // Region heads columns 0 and 2, and a lookup takes the first, so column 2 stays unplaced.
    // Differently cased "region" and unknown "Nope" are skipped without an error.
    const auto t = build(headers({"Region", "Amount", "Region"}), {"region", "Region", "Nope"}, {}, {}, {"Region"});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rowFields, std::vector<std::int64_t>{0});
    // Named as a row and as a page: the page wins, both lists keep it.
    EXPECT_EQ(t->fields[0].axis, PivotField::Axis::page);
    EXPECT_EQ(t->pageFields.size(), 1u);
    EXPECT_FALSE(t->fields[2].axis);

    const auto onlyUnknown = build(regionProductAmount, {"Nope"}, {}, {}, {});
    ASSERT_TRUE(onlyUnknown);
    // The try block is needed to compare the message text; ADD_FAILURE covers the path where
    // nothing is thrown.
    try {
        onlyUnknown->validate();
        ADD_FAILURE() << "a table with no fields validated";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.detail(), "pivot table \"Pivot1\" places no fields at all");
    }
}
