// Formulas as LibreOffice, openpyxl and libxlsxwriter store them in their
// files (corpus/make_corpus.py extracted them): each reads into a tree that
// prints back as written, except for the differences expectations.txt lists.
#include "FormulaTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace razad;
using formula_test::sexpr;

namespace {

const std::string kCorpus = OB_FORMULA_CORPUS_DIR;

// Splits a corpus file into tab-separated rows. A line starting with # is a remark, so the first
// field of a data row cannot begin with that sign. An empty last field is not returned by getline,
// which shortens the row and trips the callers' size checks. A file that cannot be opened fails
// the test and gives no rows.
std::vector<std::vector<std::string>> readTable(const std::string& name) {
    std::ifstream in(kCorpus + "/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// Any name other than "ods" means xlsx; the text is not checked further.
SheetFormat dialectNamed(const std::string& name) { return name == "ods" ? SheetFormat::ods : SheetFormat::xlsx; }

// The known deviations, keyed by dialect and exact formula text, since one text may behave
// differently in each dialect. Tests record the entries they meet, so that entries nothing needs
// any more can be reported.
struct Expectations {
    std::map<std::pair<SheetFormat, std::string>, std::string> printed;  // written -> printed
    std::set<std::pair<SheetFormat, std::string>> unparsed;
    std::set<std::pair<std::string, std::string>> pairsDiffer;
    std::set<std::string> used;

    Expectations() {
        for (const auto& row : readTable("expectations.txt")) {
            // The first column names the kind and fixes the column count: "printed" needs the
            // dialect, the written text and the printed text after it. A row with another kind or
            // count fails the test instead of being skipped.
            if (row[0] == "printed" && row.size() == 4) printed[{dialectNamed(row[1]), row[2]}] = row[3];
            else if (row[0] == "unparsed" && row.size() == 3) unparsed.insert({dialectNamed(row[1]), row[2]});
            else if (row[0] == "pair-differs" && row.size() == 3) pairsDiffer.insert({row[1], row[2]});
            else ADD_FAILURE() << "bad expectation line: " << row[0];
        }
    }
};

struct Corpus {
    SheetFormat dialect;
    const char* file;
};

}  // namespace

// Each formula is parsed, printed, then parsed and printed again. The first printing is held
// against the original text or its listed replacement, and the second round shows that printing
// has settled.
TEST(FormulaCorpus, FormulasOtherProgramsWrotePrintBackAsWritten) {
    Expectations expect;
    int total = 0, identical = 0;
    std::set<std::string> producers;
    for (const Corpus corpus : {Corpus{SheetFormat::xlsx, "xlsx.txt"}, Corpus{SheetFormat::ods, "ods.txt"}}) {
        for (const auto& row : readTable(corpus.file)) {
            // An assertion, not an expectation, because the fields are indexed right after it.
            ASSERT_EQ(row.size(), 2u);
            producers.insert(row[0] + "/" + rawValue(corpus.dialect).data());
            const std::string& written = row[1];
            const auto key = std::make_pair(corpus.dialect, written);
            ++total;
            const FormulaExpr tree = parseFormula(written, corpus.dialect);
            const std::string printed = storedFormulaText(corpus.dialect, tree);
            // Checked in both directions: a listed formula that starts to parse fails just like an
            // unlisted one that stops parsing.
            EXPECT_EQ(tree.isUnparsed(), expect.unparsed.count(key) == 1) << written << " = " << sexpr(tree);
            if (expect.unparsed.count(key)) expect.used.insert(written);
            auto normalised = expect.printed.find(key);
            if (normalised != expect.printed.end()) {
                expect.used.insert(written);
                EXPECT_EQ(printed, normalised->second) << written << " = " << sexpr(tree);
            } else {
                EXPECT_EQ(printed, written) << sexpr(tree);
            }
            // Adds 1 when the text came back unchanged; the count is only reported at the end, not
            // tested.
            identical += printed == written;
            // Whatever was printed reads back as the same tree and prints the same again.
            const FormulaExpr again = parseFormula(printed, corpus.dialect);
            EXPECT_EQ(again, tree) << written << " -> " << printed << " = " << sexpr(again);
            EXPECT_EQ(storedFormulaText(corpus.dialect, again), printed);
        }
    }
    // Fixes which producers appear in which dialect, so a corpus file that came out empty or lost
    // a producer cannot pass unnoticed.
    EXPECT_EQ(producers, (std::set<std::string>{"libreoffice/ods", "libreoffice/xlsx", "libxlsxwriter/xlsx",
                                                "openpyxl/xlsx"}));
    // An expectation that no formula used is stale and fails, which keeps the list down to real
    // differences.
    for (const auto& [key, printed] : expect.printed) EXPECT_TRUE(expect.used.count(key.second)) << "unused: " << key.second;
    for (const auto& key : expect.unparsed) EXPECT_TRUE(expect.used.count(key.second)) << "unused: " << key.second;
    std::cout << identical << " of " << total << " corpus formulas print back byte for byte\n";
}

// LibreOffice wrote each cell twice, once per dialect: both texts read into
// the same tree, which also shows the function-name tables agree with it.
TEST(FormulaCorpus, BothDialectsOfOneCellReadAlike) {
    Expectations expect;
    std::set<std::pair<std::string, std::string>> used;
    for (const auto& row : readTable("pairs.txt")) {
        ASSERT_EQ(row.size(), 2u);
        const FormulaExpr fromXlsx = parseFormula(row[0], SheetFormat::xlsx);
        const FormulaExpr fromOds = parseFormula(row[1], SheetFormat::ods);
        const auto key = std::make_pair(row[0], row[1]);
        // A listed pair must still differ. Once both texts read alike, this fails and the entry
        // has to go.
        if (expect.pairsDiffer.count(key)) {
            used.insert(key);
            EXPECT_NE(fromXlsx, fromOds) << row[0] << " | " << row[1];
            continue;
        }
        EXPECT_EQ(fromXlsx, fromOds) << row[0] << " = " << sexpr(fromXlsx) << "\n" << row[1] << " = " << sexpr(fromOds);
        // And each prints as the other program wrote it in the other dialect, up to normalisation.
        EXPECT_EQ(parseFormula(storedFormulaText(SheetFormat::ods, fromXlsx), SheetFormat::ods), fromOds);
    }
    for (const auto& key : expect.pairsDiffer) EXPECT_TRUE(used.count(key)) << "unused: " << key.first;
}
