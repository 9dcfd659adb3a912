/*
 * Covers the workbook-level records: the calculation settings and the sentences that describe how
 * two of them differ, the bit set of ODF features that are not modelled, and the external links,
 * label ranges and consolidations. The phrase tests build a "here" and a "there" setting and
 * compare the full list of sentences, so wording and order are both fixed. The remaining tests
 * check defaults, raw values, set arithmetic and equality.
 */
#include "RazadUved/Features/WorkbookRecords.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace razad;

namespace {

// Takes a plain function pointer, so only lambdas without captures can be passed. Starting from
// the ODF defaults keeps everything but the changed fields equal to the usual right-hand side.
CalculationSettings odfWith(void (*change)(CalculationSettings&)) {
    CalculationSettings settings = CalculationSettings::odfDefaults();
    change(settings);
    return settings;
}

// Both sides iterate and differ only in the maximum difference, so the one phrase left is the one
// that prints d. The other side holds 1, so d = 1 would give no phrase and an empty string.
std::string phraseWithDifference(double d) {
    CalculationSettings here = CalculationSettings::odfDefaults();
    here.iterationEnabled = true;
    here.iterationMaximumDifference = d;
    CalculationSettings there = here;
    there.iterationMaximumDifference = 1;
    const auto phrases = here.odfOnlyPhrases(there);
    return phrases.empty() ? "" : phrases.back();
}

}  // namespace

TEST(OdfPhrases, ExamplesOfTheFourKinds) {
    const CalculationSettings defaults = CalculationSettings::odfDefaults();
    EXPECT_EQ(odfWith([](CalculationSettings& s) { s.caseSensitive = true; }).odfOnlyPhrases(defaults),
              std::vector<std::string>{"a text comparison tells upper from lower case here, and ignores case there"});

    // An unset year reads as 1930 when it stands on the "there" side, which is why 1900 gives a
    // phrase and an explicit 1930 gives none.
    CalculationSettings nineteenHundred;
    nineteenHundred.nullYear = 1900;
    EXPECT_EQ(nineteenHundred.odfOnlyPhrases(CalculationSettings{}),
              std::vector<std::string>{"a two-digit year starts its hundred years at 1900 here, and at 1930 there"});
    CalculationSettings nineteenThirty;
    nineteenThirty.nullYear = 1930;
    EXPECT_TRUE(nineteenThirty.odfOnlyPhrases(CalculationSettings{}).empty());
    // The comparison is not symmetric: an unset year on the "here" side says nothing, even against
    // 1900.
    EXPECT_TRUE(CalculationSettings{}.odfOnlyPhrases(nineteenHundred).empty());

    // The step count matters only while iteration is enabled on this side; alone it gives no
    // phrase.
    CalculationSettings stepsOnly;
    stepsOnly.iterationSteps = 100;
    EXPECT_TRUE(stepsOnly.odfOnlyPhrases(CalculationSettings{}).empty());

    const CalculationSettings iterated = odfWith([](CalculationSettings& s) {
        s.iterationEnabled = true;
        s.iterationSteps = 100;
        s.iterationMaximumDifference = 0.001;
    });
    // The iteration limits are told for "here" only, after the phrase about circular references,
    // and their order is part of the result.
    EXPECT_EQ(iterated.odfOnlyPhrases(defaults),
              (std::vector<std::string>{
                  "a circular reference is iterated here, and is reported as an error there",
                  "the iteration stops after 100 step(s) here",
                  "the iteration stops when a step moves every value less than 0.001 here",
              }));
}

// Every switch is flipped between the two sides so that the whole order shows in one list. The 7
// steps belong to the side that iterates, "there", and so produce no phrase of their own. The year
// -5 is printed as it stands, without a range check.
TEST(OdfPhrases, EveryDifferenceInOrder) {
    CalculationSettings here;
    here.caseSensitive = true;
    here.precisionAsShown = true;
    here.searchCriteriaMustApplyToWholeCell = false;
    here.usesRegularExpressions = true;
    here.usesWildcards = false;
    here.nullYear = -5;
    CalculationSettings there = here;
    there.caseSensitive = false;
    there.precisionAsShown = false;
    there.searchCriteriaMustApplyToWholeCell = true;
    there.usesRegularExpressions = false;
    there.usesWildcards = true;
    there.nullYear = 2000;
    there.iterationEnabled = true;
    there.iterationSteps = 7;
    EXPECT_EQ(here.odfOnlyPhrases(there),
              (std::vector<std::string>{
                  "a text comparison tells upper from lower case here, and ignores case there",
                  "arithmetic uses the number as displayed here, and uses the number as stored there",
                  "a search condition may match part of a cell here, and has to match the whole cell there",
                  "a search condition is a regular expression here, and is not a regular expression there",
                  "a search condition takes * and ? literally here, and uses * and ? as wildcards there",
                  "a two-digit year starts its hundred years at -5 here, and at 2000 there",
                  "a circular reference is reported as an error here, and is iterated there",
              }));
}

// Two fields differ here, yet the list stays empty: these settings are left out of the phrases,
// although they are part of the record.
TEST(OdfPhrases, LabelsAndCalcModeNeverMakeAPhrase) {
    CalculationSettings here, there;
    here.automaticFindLabels = false;
    here.calcMode = CalculationSettings::CalcMode::manual;
    EXPECT_TRUE(here.odfOnlyPhrases(there).empty());
    EXPECT_TRUE(there.odfOnlyPhrases(there).empty());
}

TEST(OdfPhrases, NaNDifferencesAlwaysDiffer) {
    CalculationSettings here;
    here.iterationEnabled = true;
    here.iterationMaximumDifference = NAN;
    // The settings are compared with themselves, and NaN != NaN alone yields the phrase. The 0.5
    // below shows that an ordinary number compared the same way is silent.
    EXPECT_EQ(here.odfOnlyPhrases(here),
              std::vector<std::string>{"the iteration stops when a step moves every value less than nan here"});
    here.iterationMaximumDifference = 0.5;
    EXPECT_TRUE(here.odfOnlyPhrases(here).empty());
}

// The printed number is the shortest text that reads back as the same double, with ".0" on whole
// numbers and an exponent below 0.0001 or from 1e16 up. Above 2^53 doubles are more than 1 apart,
// so 12345678901234567 is held as ...568 and prints that way. Negative zero keeps its sign.
TEST(OdfPhrases, DifferencesPrintAsPythonRepr) {
    // Expected texts from:
    // /usr/bin/python3 -c "for v in [0.001, 2.0, 1e-05, ...]: print(repr(v))"
    const std::pair<double, const char*> cases[] = {
        {0.001, "0.001"},   {2.0, "2.0"},           {1e-05, "1e-05"},
        {0.1, "0.1"},       {1e+16, "1e+16"},       {123456.789, "123456.789"},
        {-3.0, "-3.0"},     {1.5e-07, "1.5e-07"},   {0.0001, "0.0001"},
        {1e+22, "1e+22"},   {5e-324, "5e-324"},     {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {-0.0, "-0.0"},     {100.0, "100.0"},       {0.3, "0.3"},
        {2.5e-05, "2.5e-05"}, {12345678901234567.0, "1.2345678901234568e+16"},
    };
    const std::string prefix = "the iteration stops when a step moves every value less than ";
    for (const auto& [value, text] : cases) EXPECT_EQ(phraseWithDifference(value), prefix + text + " here") << text;
}

TEST(WorkbookRecords, CalculationSettingsDefaults) {
    const CalculationSettings d;
    EXPECT_TRUE(d.searchCriteriaMustApplyToWholeCell && d.automaticFindLabels && d.usesWildcards);
    EXPECT_FALSE(d.caseSensitive || d.precisionAsShown || d.usesRegularExpressions || d.iterationEnabled);
    EXPECT_FALSE(d.nullYear || d.iterationSteps || d.iterationMaximumDifference || d.calcMode);
    EXPECT_TRUE(d.isDefault());
    // The ODF defaults are not the record's own defaults: their year is set to 1930, where a plain
    // object leaves it unset.
    EXPECT_FALSE(CalculationSettings::odfDefaults().isDefault());
    EXPECT_EQ(CalculationSettings::odfDefaults().nullYear, 1930);
    EXPECT_EQ(fromRawValue<CalculationSettings::CalcMode>("Manual"), std::nullopt);
    EXPECT_EQ(fromRawValue<CalculationSettings::CalcMode>("manual"), CalculationSettings::CalcMode::manual);
    EXPECT_EQ(rawValue(CalculationSettings::CalcMode::automatic), "auto");
    CalculationSettings nan;
    nan.iterationMaximumDifference = NAN;
    EXPECT_NE(nan, nan);
}

TEST(WorkbookRecords, UnmodelledOdfFeatures) {
    // 5 is 1 + 4, so two descriptions come back, lowest bit first.
    const UnmodelledODFFeatures five(5);
    EXPECT_EQ(five.descriptions(), (std::vector<std::string>{"tracked changes (a document's revision history)",
                                                             "a sheet linked from another document"}));
    // Bit 16 has no description but is still stored, so an empty list of descriptions does not
    // mean an empty set.
    const UnmodelledODFFeatures sixteen(16);
    EXPECT_TRUE(sixteen.descriptions().empty());
    EXPECT_FALSE(sixteen.empty());
    EXPECT_TRUE(UnmodelledODFFeatures().empty());
    EXPECT_EQ(UnmodelledODFFeatures({}).rawValue(), 0);

    // The set starts as 2 + 8 = 10, and the steps below build on each other, so their order
    // matters.
    UnmodelledODFFeatures set{UnmodelledODFFeatures::ddeLinks, UnmodelledODFFeatures::linkedRanges};
    EXPECT_EQ(set.rawValue(), 10);
    EXPECT_TRUE(set.contains(UnmodelledODFFeatures::ddeLinks));
    // Containing means holding all the bits asked for: 3 needs bit 1, which 10 lacks.
    EXPECT_FALSE(set.contains(UnmodelledODFFeatures(3)));
    EXPECT_TRUE(set.insert(UnmodelledODFFeatures::trackedChanges));
    EXPECT_FALSE(set.insert(UnmodelledODFFeatures::trackedChanges));
    // Removing returns only the bits that were really there. The set is 11 by now; 6 is 2 + 4, of
    // which only 2 is present, leaving 9.
    EXPECT_EQ(set.remove(UnmodelledODFFeatures(6)), UnmodelledODFFeatures(2));
    EXPECT_EQ(set.rawValue(), 9);
    EXPECT_EQ(set.remove(UnmodelledODFFeatures::linkedSheets), std::nullopt);
    // Updating returns the bits that were already present: 9 and 3 share bit 1, and the set grows
    // to 11. With nothing shared, as on the next step, the result is empty and 4 is added to make
    // 15.
    EXPECT_EQ(set.update(UnmodelledODFFeatures(3)), UnmodelledODFFeatures(1));
    EXPECT_EQ(set.update(UnmodelledODFFeatures::linkedSheets), std::nullopt);
    EXPECT_EQ(set.rawValue(), 15);
    EXPECT_EQ(set.subtracting(UnmodelledODFFeatures(5)).rawValue(), 10);
    // 15 and 17 share bit 1, which drops out: 14 + 16 = 30.
    EXPECT_EQ(set.symmetricDifference(UnmodelledODFFeatures(17)).rawValue(), 30);
    EXPECT_TRUE(UnmodelledODFFeatures(5).isSubset(set));
    EXPECT_TRUE(set.isSuperset(UnmodelledODFFeatures(5)));
    EXPECT_TRUE(UnmodelledODFFeatures(16).isDisjoint(set));
}

TEST(WorkbookRecords, ExternalLinksLabelRangesAndConsolidations) {
    // The sheet names are an ordered list, so the same names in another order make a different
    // link.
    const ExternalLink a(1, "book2.xlsx", {"One", "Two"}), b(1, "book2.xlsx", {"Two", "One"});
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ExternalLink(1, "book2.xlsx", {"One", "Two"}));
    EXPECT_EQ(std::hash<ExternalLink>{}(a), std::hash<ExternalLink>{}(ExternalLink(1, "book2.xlsx", {"One", "Two"})));

    const LabelRange labels{*CellRange::fromReference("A1:A9"), *CellRange::fromReference("B1:B9"),
                            LabelRange::Orientation::row};
    EXPECT_EQ(rawValue(labels.orientation), "row");
    Consolidation c{PivotDataField::Function::average, {*CellRange::fromReference("Q1!A1:B4")}, CellRef{2, 3}, "Sum",
                    Consolidation::Labels::both, true};
    Consolidation d = c;
    EXPECT_EQ(c, d);
    // Clearing the sheet of the copy's source leaves the original alone, and a range without a
    // sheet differs from the same range on "Q1".
    d.sources[0].sheet.reset();
    EXPECT_NE(c, d);
    EXPECT_EQ(allCases<Consolidation::Labels>().size(), 4u);
    EXPECT_EQ(fromRawValue<Consolidation::Labels>("Both"), std::nullopt);
}
