/*
 * Checks the pipe table model in both directions: Markdown source is read into header, alignments,
 * rows and widths, and a table is printed as aligned text or written over the source it came from.
 * The rule behind the tests is the round trip, where text written from a table must read back as
 * that table, or at least print the same again. Hand-made cases fix the exact text, and tables
 * from `randomTable`, drawn with fixed seeds, test the rule broadly. Rows are counted with the
 * header as row 0, so `rows[0]` is row 1.
 */
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownTable.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace scrivlet;
using T = MarkdownTable;
using W = MarkdownTable::ColumnWidth;
using Al = MarkdownTable::Alignment;

namespace scrivlet {
// The printers stand in the namespace of the types because GoogleTest finds `PrintTo` by
// argument-dependent lookup; placed elsewhere, they would not be found for a failure message.
inline void PrintTo(const MarkdownTable& t, std::ostream* os) { *os << "\n" << t.markdown().toStdString() << "\n"; }
inline void PrintTo(const MarkdownTable::CellSpan& s, std::ostream* os) {
    *os << "cell " << s.row << "," << s.column << " ";
    PrintTo(s.inCell, os);
}
}  // namespace scrivlet

namespace {
// A failed read is reported with `EXPECT_TRUE`, since the `ASSERT_` macros cannot be used in a
// function that returns a value. The test then goes on with a table of one empty header cell and
// no rows.
T read(const char* s) {
    auto t = T::fromSource(QString::fromUtf8(s));
    EXPECT_TRUE(t) << s;
    return t.value_or(T({}, {}, {}, {}));
}
}  // namespace

TEST(MarkdownTable, PrintsTheDocumentedExample) {
    // The first column is as wide as "Apple", 5, so its delimiter is a colon and four dashes. The
    // second is 3 wide, and right alignment puts the spare blanks before the "3".
    const T table({"Name", "Qty"}, {Al::left, Al::right}, {{"Apple", "3"}}, {W::points(120), W::automatic()});
    EXPECT_EQ(table.markdown(), "| Name  | Qty |\n| :---- | --: |\n| Apple |   3 |\n{cols=\"120,auto\"}");
}

TEST(MarkdownTable, ReadsLooseTables) {
    // Edge pipes are optional when reading, but printing adds them and pads each of these
    // one-letter cells to 3.
    const T t = read("a | b\n--- | ---\n1 | 2");
    EXPECT_EQ(t.header, (QStringList{"a", "b"}));
    EXPECT_EQ(t.rows, (QList<QStringList>{{"1", "2"}}));
    EXPECT_EQ(t.markdown(), "| a   | b   |\n| --- | --- |\n| 1   | 2   |");

    // A single column needs no pipe at all, so a title with dashes under it reads as a table
    // without rows.
    const T title = read("Title\n---");
    EXPECT_EQ(title.header, QStringList{"Title"});
    EXPECT_TRUE(title.rows.isEmpty());

    // Blank lines between the lines of a table are skipped and do not end it.
    const T blanks = read("| a |\n\n|---|\n\n| 1 |\n");
    EXPECT_EQ(blanks.rows.size(), 1);

    // The delimiter row sets the number of columns, here 2. The header loses "c", the short row
    // gains an empty cell and the long row loses "3".
    const T ragged = read("| a | b | c |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |");
    EXPECT_EQ(ragged.header, (QStringList{"a", "b"}));
    EXPECT_EQ(ragged.rows, (QList<QStringList>{{"1", ""}, {"1", "2"}}));
}

TEST(MarkdownTable, DelimiterCells) {
    // One dash is enough, and the colons around it give the alignment; the number of dashes
    // carries no meaning.
    EXPECT_EQ(T::parseAlignmentRow(u"| :-: | :--: | -- | -: | :- |"),
              (QList<Al>{Al::center, Al::center, Al::none, Al::right, Al::left}));
    // In order: a colon without a dash, two colons without one, dashes parted by a blank, an empty
    // second cell, and a letter. One bad cell rejects the whole row.
    for (const char* bad : {"| : |", "| :: |", "| - - |", "|---||", "| x |"})
        EXPECT_FALSE(T::parseAlignmentRow(QString::fromUtf8(bad))) << bad;
    // A table needs a delimiter row: neither an attribute line right under the header nor a header
    // alone will do.
    EXPECT_FALSE(T::fromSource(u"| a |\n{.x}"));
    EXPECT_FALSE(T::fromSource(u"| a |"));
}

TEST(MarkdownTable, EscapedPipesAndBackslashes) {
    EXPECT_EQ(T::splitRow(u"| a \\| b | c |"), (QStringList{"a | b", "c"}));
    // The last pipe is escaped, so it belongs to the cell and the row simply has no closing pipe.
    EXPECT_EQ(T::splitRow(u"| a | b \\|"), (QStringList{"a", "b |"}));
    // A backslash goes away only in front of a pipe; before any other character, such as this
    // star, it is text and stays.
    EXPECT_EQ(T::splitRow(u"a\\*b"), QStringList{"a\\*b"});
    // The source has two backslashes before the pipe. They are not taken as a pair: the second
    // escapes the pipe and the first stays, which gives one cell.
    EXPECT_EQ(T::splitRow(u"| a\\\\| b |"), QStringList{"a\\| b"});
    EXPECT_EQ(T::escapeCell("a | b"), "a \\| b");
    // A CR LF becomes one <br>, not two. Reading leaves <br> as it is, so a line break put into a
    // cell does not come back as one.
    EXPECT_EQ(T::escapeCell("x\ny\r\nz"), "x<br>y<br>z");
    EXPECT_EQ(read("| a |\n|---|\n| <br> |").rows[0][0], "<br>");
}

TEST(MarkdownTable, PipesAndBackslashesCountEvenWithACombiningMarkAfterThem) {
    // A mark after a pipe makes one user-perceived character of the two, but the
    // pipe still ends the cell, as for every other reader of pipe tables.
    struct Case {
        const char* line;
        QStringList cells;
    };
    // In the last case the mark stands between the backslash and the pipe, so the pipe is not
    // escaped and ends the cell.
    const Case cases[] = {
        {"| a |\u065D b |", {"a", "\u065D b"}},
        {"|\u065D", {"\u065D"}},
        {"| a \\|\u0301 |", {"a |\u0301"}},
        {"| \\\u0301| b |", {"\\\u0301", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::splitRow(QString::fromUtf8(c.line)), c.cells) << c.line;

    // The bytes are U+065D in UTF-8. The row splits into an empty cell and the mark, and since the
    // delimiter row has one column, only the empty cell stays.
    const T found = read("e\n-\n||\xd9\x9d");
    EXPECT_EQ(found.rows, QList<QStringList>{QStringList{""}});
    // The row's cell already holds a backslash before its pipe, so printing must add another for
    // the pair to read back as the same text.
    const T cell({"|\u065D"}, {Al::none}, {{"x\\|\u0301"}}, {});
    const auto back = T::fromSource(cell.markdown());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, cell) << cell.markdown().toStdString();
}

TEST(MarkdownTable, AttributeLine) {
    const T t = read("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n{.striped cols=\"100,,50%\" #t}");
    // The empty entry between the two commas stands for an automatic width.
    EXPECT_EQ(t.columnWidths, (QList<W>{W::points(100), W::automatic(), W::percent(50)}));
    EXPECT_EQ(t.otherAttributes,
              (QList<MarkdownAttributes::Item>{MarkdownAttributes::Class{"striped"}, MarkdownAttributes::Id{"t"}}));
    // Printing puts `cols` first wherever it stood and spells out auto; the other attributes keep
    // their order after it.
    EXPECT_TRUE(t.markdown().endsWith("\n{cols=\"100,auto,50%\" .striped #t}"));

    // Braces alone do not make an attribute line. "{foo}" does not parse as one, so the line is an
    // ordinary row.
    const T bad = read("| a |\n|---|\n{foo}");
    EXPECT_EQ(bad.rows, (QList<QStringList>{{"{foo}"}}));

    // With no column width set, `cols` is left out, and once the other attributes are gone too, so
    // is the whole line.
    T only = read("| a |\n|---|\n{.striped}");
    EXPECT_TRUE(only.markdown().endsWith("\n{.striped}"));
    only.otherAttributes.clear();
    EXPECT_FALSE(only.markdown().contains(u'{'));
}

TEST(MarkdownTable, WidthsThatWouldReadBackAsAutoPrintAsAuto) {
    // "0", "-5" or "150%" in the attribute line would read back as auto; printing
    // them so keeps a reprinted table equal to its first print.
    struct Case {
        W width;
        const char* attributeLine;  // "" for none
    };
    // Widths print with one decimal, so 0.0157 would print as 0, while 0.05 rounds up to 0.1 and
    // survives. In the first three cases both columns end up automatic, and no line is printed.
    const Case cases[] = {
        {W::points(0.0157), ""},
        {W::points(-5), ""},
        {W::percent(150), ""},
        {W::points(0.05), "{cols=\"0.1,auto\"}"},
    };
    for (const Case& c : cases) {
        const T table({"a", "b"}, {Al::none, Al::none}, {}, {c.width, W::automatic()});
        const QString printed = table.markdown();
        // Without an attribute line the last line is the delimiter row, which starts with a pipe
        // and so counts here as none.
        const QString last = printed.section(u'\n', -1);
        EXPECT_EQ(last.startsWith(u'{') ? last : QString(), QString::fromUtf8(c.attributeLine)) << printed.toStdString();
        const auto back = T::fromSource(printed);
        ASSERT_TRUE(back);
        // The prints are compared, not the tables: a width of -5 comes back as automatic, so the
        // tables differ although their text is the same.
        EXPECT_EQ(back->markdown(), printed);
    }
    // One real width keeps the line, and the one that rounds to 0 is written as auto so that 80
    // stays with the second column.
    const T mixed({"a", "b"}, {Al::none, Al::none}, {}, {W::points(0.01), W::points(80)});
    EXPECT_TRUE(mixed.markdown().endsWith("\n{cols=\"auto,80\"}")) << mixed.markdown().toStdString();
    // The fuzz finding: a width written with many leading zeros that rounds to 0.
    const T found = read("| Name | Qty |\n| :--- | --: |\n| a \\| b | d |\n{cols=\"0000000000.0157851,\"}\n");
    const auto again = T::fromSource(found.markdown());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->markdown(), found.markdown());
}

TEST(MarkdownTable, WidthTexts) {
    struct Case {
        const char* text;
        std::optional<W> width;
    };
    // Blanks around the text and the case of letters do not matter, but a blank between number and
    // unit does. Percentages must be above 0 and at most 100, points above 0. Text that is no
    // width gives no value at all, which is different from an automatic width.
    const Case cases[] = {
        {"120", W::points(120)}, {"120px", W::points(120)}, {" 120PX ", W::points(120)}, {"1e2", W::points(100)},
        {"50%", W::percent(50)}, {"100%", W::percent(100)}, {"150%", std::nullopt},      {"0%", std::nullopt},
        {"0", std::nullopt},     {"-5", std::nullopt},      {"abc", std::nullopt},       {"12 px", std::nullopt},
        {"AUTO", W::automatic()}, {"", W::automatic()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(W::fromText(QString::fromUtf8(c.text)), c.width) << c.text;
    // One decimal is kept and a zero decimal dropped. Halves go away from zero, so -2.25 gives
    // -2.3.
    EXPECT_EQ(W::points(120.46).text(), "120.5");
    EXPECT_EQ(W::points(120.04).text(), "120");
    EXPECT_EQ(W::percent(33.333).text(), "33.3%");
    EXPECT_EQ(W::points(0.04).text(), "0");
    EXPECT_EQ(W::points(0.05).text(), "0.1");
    EXPECT_EQ(W::points(-2.25).text(), "-2.3");
}

TEST(MarkdownTable, Padding) {
    const T narrow({"a"}, {Al::none}, {}, {});
    EXPECT_EQ(narrow.markdown(), "| a   |\n| --- |");
    // The column is 5 wide and "ab" leaves 3 blanks: one goes to the left and two to the right,
    // besides the blank next to each pipe.
    const T centred({"ab", "x"}, {Al::center, Al::none}, {{"abcde", ""}}, {});
    EXPECT_TRUE(centred.markdown().startsWith("|  ab   | x   |"));
    // The emoji takes two UTF-16 units but counts as one character. The text is thus 2 wide and
    // gets one blank to reach 3; counted in units it would get none.
    const T wide({"😀é"}, {Al::right}, {}, {});
    EXPECT_EQ(wide.markdown(), QStringLiteral("|  😀é |\n| --: |"));
}

TEST(MarkdownTable, RowAndColumnEdits) {
    T t({"A", "B", "C"}, {Al::left, Al::none, Al::right}, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}},
        {W::points(10), W::automatic(), W::percent(5)});
    // Nothing can go above the header, so inserting at 0 does the same as inserting at 1.
    T top = t;
    top.insertRow(0);
    T one = t;
    one.insertRow(1);
    EXPECT_EQ(top, one);
    EXPECT_EQ(top.rows[0], (QStringList{"", "", ""}));
    T end = t;
    // A row number past the end is taken as the end.
    end.insertRow(99);
    EXPECT_EQ(end.rows.back(), (QStringList{"", "", ""}));
    // The header cannot be removed; the call leaves the table as it was.
    T same = t;
    same.removeRow(0);
    EXPECT_EQ(same, t);
    T moved = t;
    // The target is the place the row has after the move: row 1 ends up as row 3, and the two
    // below it move up.
    moved.moveRow(1, 3);
    EXPECT_EQ(moved.rows, (QList<QStringList>{{"4", "5", "6"}, {"7", "8", "9"}, {"1", "2", "3"}}));
    T cols = t;
    // A column moves as a whole, so its alignment and width must go along with its header and
    // cells.
    cols.moveColumn(0, 2);
    EXPECT_EQ(cols.header, (QStringList{"B", "C", "A"}));
    EXPECT_EQ(cols.alignments, (QList<Al>{Al::none, Al::right, Al::left}));
    EXPECT_EQ(cols.columnWidths, (QList<W>{W::automatic(), W::percent(5), W::points(10)}));
    EXPECT_EQ(cols.rows[0], (QStringList{"2", "3", "1"}));
    // The last column cannot be removed, since a table has at least one. The constructor keeps the
    // same rule for an empty header, as checked at the end of this test.
    T single({"x"}, {}, {}, {});
    single.removeColumn(0);
    EXPECT_EQ(single.columnCount(), 1);
    T inserted = t;
    // A negative column number is taken as 0, and the existing rows get an empty cell in the new
    // column.
    inserted.insertColumn(-4, Al::center);
    EXPECT_EQ(inserted.alignments[0], Al::center);
    EXPECT_EQ(inserted.cell(1, 0), "");
    inserted.setCell(0, 0, "H");
    EXPECT_EQ(inserted.cell(0, 0), "H");
    const T empty({}, {}, {}, {});
    EXPECT_EQ(empty.columnCount(), 1);
    EXPECT_EQ(empty.header, QStringList{""});
}

namespace {

// A table of random cells, widths and attributes.
T randomTable(std::mt19937& rng) {
    // Combining marks and a joiner can glue themselves to a pipe or a backslash.
    const QString alphabet = QStringLiteral("ab|\\\"{}=*`<>é😀 -:\u065D\u0301\u200D");
    const auto randomCell = [&] {
        QString s;
        const int len = int(rng() % 7);
        for (int i = 0; i < len; ++i) {
            const qsizetype at = qsizetype(rng() % alphabet.size());
            // Indexing is by UTF-16 unit, so the draw can land on the second half of the emoji.
            // That draw is skipped and the first half brings both, because a lone half would not
            // survive conversion to UTF-8. A cell may thus get fewer pieces than `len`.
            if (alphabet[at].isLowSurrogate())
                continue;
            s += alphabet[at].isHighSurrogate() ? alphabet.mid(at, 2) : QString(alphabet[at]);
        }
        // Blanks around a cell are padding to the reader, so a cell that kept them could not come
        // back equal.
        return s.trimmed();
    };
    const qsizetype columns = 1 + qsizetype(rng() % 4);
    QStringList header;
    QList<Al> alignments;
    QList<W> widths;
    for (qsizetype c = 0; c < columns; ++c) {
        header.append(randomCell());
        alignments.append(Al(rng() % 4));
        switch (rng() % 3) {
        // Widths are drawn in whole tenths, from 0.1 to 500 points here and 0.1 to 100 percent
        // below. Printing keeps one decimal and reads 0 as automatic, so other values would break
        // the round trip through no error of the table.
        case 0: widths.append(W::points(double(1 + rng() % 5000) / 10)); break;
        case 1: widths.append(W::percent(double(1 + rng() % 1000) / 10)); break;
        default: widths.append(W::automatic()); break;
        }
    }
    QList<QStringList> rows;
    const int rowCount = int(rng() % 4);
    for (int r = 0; r < rowCount; ++r) {
        QStringList row;
        for (qsizetype c = 0; c < columns; ++c)
            row.append(randomCell());
        rows.append(row);
    }
    T table(header, alignments, rows, widths);
    // The title takes a random cell too, so quotes, braces and backslashes also turn up inside an
    // attribute value.
    if (rng() % 2)
        table.otherAttributes = {MarkdownAttributes::Pair{"title", randomCell()}, MarkdownAttributes::Class{"x"}};
    return table;
}

}  // namespace

TEST(MarkdownTable, PrintThenReadGivesTheSameTableForRandomCells) {
    std::mt19937 rng(1406);
    for (int round = 0; round < 1500; ++round) {
        const T table = randomTable(rng);
        const QString printed = table.markdown();
        const auto back = T::fromSource(printed);
        ASSERT_TRUE(back) << printed.toStdString();
        ASSERT_EQ(*back, table) << printed.toStdString() << "\n--- reprinted ---\n" << back->markdown().toStdString();
        // Printing again must give the same text, so that a document does not change each time its
        // table is written.
        ASSERT_EQ(back->markdown(), printed);
    }
}

// Where a stretch of the source lies among the cells, against the cells the
// reader reads: each unit of a cell's text is found where the source holds it,
// once, and nothing of the pipes, the blanks around a cell's text, the
// separator row or the attribute line is any cell's.
TEST(MarkdownTable, CellSpansAgreeWithTheCellsRead) {
    struct Case {
        const char* source;
        qsizetype at;
        qsizetype length;
        // The expected cell, with the range counted in the cell's text after unescaping, or no
        // value where the source range belongs to no single cell.
        std::optional<T::CellSpan> span;
    };
    const char* table = "| Name | Note |\n|---|:-:|\n|  a\\|b | x |\n{cols=\"10,auto\"}";
    // The last row starts at 26: "a" is at 29, the backslash at 30, the escaped pipe at 31 and "b"
    // at 32. The range 30, 3 covers three source units but only two of the cell "a|b", from 1 on.
    const Case cases[] = {
        {table, 2, 4, T::CellSpan{0, 0, {0, 4}}},
        {table, 9, 4, T::CellSpan{0, 1, {0, 4}}},
        {table, 17, 3, std::nullopt},               // the separator row
        {table, 0, 1, std::nullopt},                // a pipe
        {table, 4, 7, std::nullopt},                // across two cells
        {table, 29, 1, T::CellSpan{1, 0, {0, 1}}},  // "a" after two blanks
        {table, 30, 3, T::CellSpan{1, 0, {1, 2}}},  // "\\|b": the backslash is no character of the cell
        {table, 36, 1, T::CellSpan{1, 1, {0, 1}}},
        {table, 41, 4, std::nullopt},               // the attribute line
        {"not a table", 0, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString source = QString::fromUtf8(c.source);
        SCOPED_TRACE(source.mid(c.at, c.length).toStdString());
        EXPECT_EQ(T::cellSpan(source, {c.at, c.length}), c.span);
    }

    // As printed, and with the edge pipes of some rows left out where that
    // reads the same cells.
    std::mt19937 rng(77);
    for (int round = 0; round < 1600; ++round) {
        const T written = randomTable(rng);
        QString source = written.markdown();
        if (round % 2 == 1) {
            QStringList lines = source.split(u'\n');
            for (QString& line : lines) {
                QString loose = line;
                if (rng() % 2)
                    loose = loose.mid(1);
                if (rng() % 2)
                    loose.chop(1);
                // Dropping an end unit may take more than a pipe, such as the brace of the
                // attribute line, so the change is kept only if the cells stay the same. A line
                // left blank is refused because the reader would skip it and lose the row.
                if (T::splitRow(loose) == T::splitRow(line) && !loose.trimmed().isEmpty())
                    line = loose;
            }
            source = lines.join(u'\n');
        }
        const std::optional<T> read = T::fromSource(source);
        ASSERT_TRUE(read) << source.toStdString();
        const QList<TextRange> lines = T::rowLines(source);
        // One flag for each unit of each cell, by row and column, set when some source position
        // maps to it.
        QList<QList<QList<bool>>> seen(read->rowCount());
        for (qsizetype row = 0; row < read->rowCount(); ++row) {
            for (qsizetype column = 0; column < read->columnCount(); ++column)
                seen[row].append(QList<bool>(read->cell(row, column).size(), false));
        }
        for (qsizetype at = 0; at < source.size(); ++at) {
            const std::optional<T::CellSpan> span = T::cellSpan(source, lines, {at, 1});
            // The row lines are found once and passed in; the overload that finds them itself must
            // give the same answer at each position.
            ASSERT_EQ(span, T::cellSpan(source, {at, 1})) << source.toStdString() << " at " << at;
            // An empty span names a cell but no unit of its text, so there is nothing to compare
            // or mark.
            if (!span || span->inCell.length == 0)
                continue;
            const QString cell = read->cell(span->row, span->column);
            ASSERT_LT(span->inCell.location, cell.size()) << source.toStdString() << " at " << at;
            // Units can be compared directly because the random alphabet has no line break: no
            // cell is written with a <br> that stands for something else.
            EXPECT_EQ(cell[span->inCell.location], source[at]) << source.toStdString() << " at " << at;
            EXPECT_FALSE(seen[span->row][span->column][span->inCell.location]) << source.toStdString() << " at " << at;
            seen[span->row][span->column][span->inCell.location] = true;
        }
        // Together with the check for repeats above, this shows that each unit of each cell is
        // found at exactly one source position.
        for (qsizetype row = 0; row < read->rowCount(); ++row) {
            for (qsizetype column = 0; column < read->columnCount(); ++column)
                EXPECT_FALSE(seen[row][column].contains(false))
                    << "a unit of cell " << row << "," << column << " is nowhere in " << source.toStdString();
        }
    }
}

// An edit written over a table's text keeps the text of all that did not change:
// the other rows' lines, the blanks around a changed cell (those of a lined-up
// column give room or fill in), the line breaks; a new row or a line too short
// for the columns is written aligned, new columns give the whole table afresh.
TEST(MarkdownTable, AnEditKeepsTheTextOfWhatDidNotChange) {
    struct Case {
        const char* name;
        const char* source;
        std::function<void(T&)> edit;
        const char* expected;
    };
    // The lambda outlives this call, so it captures by copy. For `text` that copies only the
    // pointer, which is enough for the string literals passed here.
    const auto set = [](qsizetype row, qsizetype column, const char* text) {
        return [=](T& t) { t.setCell(row, column, QString::fromUtf8(text)); };
    };
    // A padded cell in a lined-up column keeps its width while the text fits: "12" with three
    // blanks becomes "120" with two. "Lease" is one longer than the column, so its own line grows
    // and the others stay. A cell ending in a backslash gets a blank after it, or the backslash
    // would escape the closing pipe.
    const Case cases[] = {
        {"one cell, hand-typed", "| a | b |\n|-|-|\n| 1 | 2 |\n| 3 | 4 |", set(1, 0, "10"),
         "| a | b |\n|-|-|\n| 10 | 2 |\n| 3 | 4 |"},
        {"no blanks", "|a|b|\n|-|-|\n|1|2|", set(0, 1, "x|y"), "|a|x\\|y|\n|-|-|\n|1|2|"},
        {"lined up, shorter", "| Item | Cost |\n| ---- | ---- |\n| Rent | 12   |", set(1, 1, "1"),
         "| Item | Cost |\n| ---- | ---- |\n| Rent | 1    |"},
        {"lined up, longer", "| Item | Cost |\n| ---- | ---- |\n| Rent | 12   |", set(1, 1, "120"),
         "| Item | Cost |\n| ---- | ---- |\n| Rent | 120  |"},
        {"lined up, too long", "| Item | Cost |\n| ---- | ---- |\n| Rent | 12   |", set(1, 0, "Lease"),
         "| Item | Cost |\n| ---- | ---- |\n| Lease | 12   |"},
        {"not lined up, shorter", "| Item | Cost |\n|---|---|\n| Rent | 12   |", set(1, 0, "R"),
         "| Item | Cost |\n|---|---|\n| R | 12   |"},
        {"empty cell", "| a | |\n|-|-|", set(0, 1, "b"), "| a | b |\n|-|-|"},
        {"empty cell without blanks", "| a ||\n|-|-|", set(0, 1, "b"), "| a | b |\n|-|-|"},
        {"cleared", "| a | b |\n|-|-|", set(0, 0, ""), "|  | b |\n|-|-|"},
        {"backslash last", "|a|b|\n|-|-|", set(0, 0, "x\\"), "|x\\ |b|\n|-|-|"},
        {"a line with too few cells", "| a | b |\n|-|-|\n| 1 |\n| 3 | 4 |", set(1, 1, "2"),
         "| a | b |\n|-|-|\n| 1   | 2   |\n| 3 | 4 |"},
        {"extra cells stay", "| a |\n|-|\n| 1 | x |", set(1, 0, "2"), "| a |\n|-|\n| 2 | x |"},
        {"a row added at the end", "| a | b |\n|-|-|\n| 1 | 2 |", [](T& t) { t.insertRow(2); },
         "| a | b |\n|-|-|\n| 1 | 2 |\n|     |     |"},
        {"a row added at the top", "| a | b |\n|-|-|\n| 1 | 2 |",
         [](T& t) {
             // The new row has no old text to keep, so it is written with cells padded to 3, while
             // the row below it keeps its narrow form.
             t.insertRow(1);
             t.setCell(1, 0, QStringLiteral("0"));
         },
         "| a | b |\n|-|-|\n| 0   |     |\n| 1 | 2 |"},
        {"a row removed", "| a |\n|-|\n| 1 |\n| 2 |\n| 3 |", [](T& t) { t.removeRow(2); }, "| a |\n|-|\n| 1 |\n| 3 |"},
        {"the last row removed", "| a |\n|-|\n| 1 |\n{.c}", [](T& t) { t.removeRow(1); }, "| a |\n|-|\n{.c}"},
        {"rows moved", "| a |\n|-|\n| 1 |\n| 2 |\n| 3 |", [](T& t) { t.moveRow(1, 3); }, "| a |\n|-|\n| 2 |\n| 3 |\n| 1 |"},
        {"CR LF", "| a |\r\n|-|\r\n| 1 |", [](T& t) { t.insertRow(2); }, "| a |\r\n|-|\r\n| 1 |\r\n|     |"},
        {"a width added", "| a | b |\n|-|-|\n| 1 | 2 |", [](T& t) { t.columnWidths[0] = W::points(120); },
         "| a | b |\n|-|-|\n| 1 | 2 |\n{cols=\"120,auto\"}"},
        {"a width changed", "| a | b |\n|-|-|\n{cols=\"120,auto\" .c}", [](T& t) { t.columnWidths[1] = W::percent(30); },
         "| a | b |\n|-|-|\n{cols=\"120,30%\" .c}"},
        {"the widths gone", "| a | b |\n|-|-|\n{cols=\"120,auto\"}", [](T& t) { t.columnWidths[0] = W::automatic(); },
         "| a | b |\n|-|-|"},
        {"a column added", "| a |\n|-|\n| 1 |", [](T& t) { t.insertColumn(1, Al::none); },
         "| a   |     |\n| --- | --- |\n| 1   |     |"},
        {"an alignment changed", "| a |\n|-|\n| 1 |", [](T& t) { t.alignments[0] = Al::right; },
         "|   a |\n| --: |\n|   1 |"},
        // Each row keeps the form it was typed in, its edge pipes or none.
        {"rows without edge pipes", "a | b\n--- | ---\n1 | 2\n| 3 | 4 |", set(1, 1, "20"),
         "a | b\n--- | ---\n1 | 20\n| 3 | 4 |"},
        {"a row without its leading pipe", "| a | b |\n|---|---|\n1 | 2 |", set(1, 0, "10"),
         "| a | b |\n|---|---|\n10 | 2 |"},
        {"a header without pipes", "a\n|---|\n| 1 |", set(0, 0, "x"), "x\n|---|\n| 1 |"},
        {"a row of no pipe", "a | b\n--- | ---\nplain", set(1, 0, "text"), "a | b\n--- | ---\ntext"},
        {"a row of no pipe given a second cell", "a | b\n--- | ---\nplain", set(1, 1, "x"),
         "a | b\n--- | ---\nplain | x"},
        {"an empty first cell needs its pipe", "a | b\n--- | ---\n1 | 2", set(1, 0, ""),
         "a | b\n--- | ---\n| | 2"},
        {"a row added after rows without edge pipes", "a | b\n--- | ---\n1 | 2",
         [](T& t) {
             // The new row follows its neighbours and goes without edge pipes. Its empty second
             // cell is left out, as reading fills it in again. A wholly empty row, in the next
             // case, keeps its pipes because it would otherwise be a blank line, which the reader
             // skips.
             t.insertRow(2);
             t.setCell(2, 0, QStringLiteral("3"));
         },
         "a | b\n--- | ---\n1 | 2\n3"},
        {"an empty row added keeps its pipes", "a | b\n--- | ---\n1 | 2", [](T& t) { t.insertRow(2); },
         "a | b\n--- | ---\n1 | 2\n|     |     |"},
        {"one column, a trailing pipe", "a |\n--- |\n1 |", set(1, 0, "2"), "a |\n--- |\n2 |"},
        {"a paragraph's line under the rows is a row", "a | b\n--- | ---\n1 | 2\nnext paragraph", set(1, 1, "20"),
         "a | b\n--- | ---\n1 | 20\nnext paragraph"},
        // A first cell that would start a block of another kind on a line
        // without its leading pipe gets the pipe, and the table stays one.
        {"a first cell like a list item", "a | b\n--- | ---\n1 | 2\n3 | 4", set(1, 0, "- x"),
         "a | b\n--- | ---\n| - x | 2\n3 | 4"},
        {"a first cell like a heading", "a | b\n--- | ---\n1 | 2\n3 | 4", set(2, 0, "# x"),
         "a | b\n--- | ---\n1 | 2\n| # x | 4"},
        {"a first cell like a quote", "a | b\n--- | ---\n1 | 2", set(1, 0, "> x"), "a | b\n--- | ---\n| > x | 2"},
        {"a first cell like block math", "a | b\n--- | ---\n1 | 2", set(1, 0, "$$"), "a | b\n--- | ---\n| $$ | 2"},
        {"a header cell like a heading", "a | b\n--- | ---\n1 | 2", set(0, 0, "# a"), "| # a | b\n--- | ---\n1 | 2"},
        {"a short row's first cell like a list item", "a | b\n--- | ---\nplain\n3 | 4", set(1, 0, "- x"),
         "a | b\n--- | ---\n| - x |     |\n3 | 4"},
        {"a lone cell emptied", "a\n|---|\nplain\n3", set(1, 0, ""), "a\n|---|\n|     |\n3"},
        {"a lone cell like an attribute line", "a\n|---|\nplain\n3", set(1, 0, "{.c}"), "a\n|---|\n| {.c} |\n3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = QString::fromUtf8(c.source);
        // The result is used without a check, so each case's source must be a readable table.
        T table = *T::fromSource(source);
        c.edit(table);
        // Only the old source and the finished table are passed; what changed has to be worked out
        // by comparing the two.
        const QString written = T::editedSource(source, table);
        EXPECT_EQ(written.toStdString(), c.expected);
        EXPECT_EQ(T::fromSource(written), table);
        // And the editor and the export still read one table there.
        const QList<Block> blocks = MarkdownBlockScanner::scanLines(written, true);
        EXPECT_EQ(blocks.size(), 1) << written.toStdString();
        // `value` gives a default block for an empty list, so this line cannot index out of range
        // after the size check above has failed.
        EXPECT_EQ(blocks.value(0).kind, BlockKind::table);
    }
}

// Over random tables typed in random ways and random edits, what is written
// reads as the edited table, and every line of a row that did not change
// (and the delimiter row, where the columns stay) is there as it was.
TEST(MarkdownTable, RandomEditsKeepTheLinesTheyDoNotTouch) {
    std::mt19937 rng(8501);
    for (int round = 0; round < 800; ++round) {
        const T drawn = randomTable(rng);
        // Typed by hand: blanks of random widths, or none.
        const auto blanks = [&] { return QString(qsizetype(rng() % 3), u' '); };
        // Writes a row as typed by hand, with up to two blanks on each side of a cell. The cells
        // are still escaped, or a pipe in one would split it.
        const auto line = [&](const QStringList& cells) {
            QString l = QStringLiteral("|");
            for (const QString& cell : cells)
                l += blanks() + T::escapeCell(cell) + blanks() + u'|';
            return l;
        };
        QStringList lines{line(drawn.header)};
        QStringList delimiters;
        // A column without alignment gets a single dash, the shortest form the reader takes.
        // Printing would never write it, so finding it again shows that the line was kept.
        for (const Al a : drawn.alignments)
            delimiters.append(a == Al::left ? ":--" : a == Al::right ? "--:" : a == Al::center ? ":-:" : "-");
        lines.append(u'|' + delimiters.join(u'|') + u'|');
        for (const QStringList& row : drawn.rows)
            lines.append(line(row));
        const QString source = lines.join(u'\n');
        const std::optional<T> read = T::fromSource(source);
        if (!read || read->columnCount() != drawn.columnCount())
            continue;  // a cell of blanks and pipes may not survive being typed loosely
        T edited = *read;
        qsizetype touched = -1;  // the grid row whose line may change
        switch (rng() % 4) {
        case 0:
            // Row 0 is included, so the header is edited too. The new text holds a pipe, which has
            // to be escaped in the kept line.
            touched = qsizetype(rng() % edited.rowCount());
            edited.setCell(touched, qsizetype(rng() % edited.columnCount()), QStringLiteral("é|x"));
            break;
        // Places run from 1, right under the header, to one past the last row. `touched` stays -1
        // because an added row must leave all the old lines as they were.
        case 1: edited.insertRow(1 + qsizetype(rng() % edited.rowCount())); break;
        case 2:
            // A table may have no rows, and the minimum of 1 avoids a remainder by zero. Removing
            // row 1 then finds no row, and the written text must still read as the edited table.
            touched = 1 + qsizetype(rng() % std::max<qsizetype>(1, edited.rows.size()));
            edited.removeRow(touched);
            break;
        // The source is built without an attribute line, so a width only adds one at the end and
        // touches no row.
        default: edited.columnWidths[0] = W::points(50); break;
        }
        const QString written = T::editedSource(source, edited);
        ASSERT_EQ(T::fromSource(written), edited) << source.toStdString() << "\n---\n" << written.toStdString();
        const QStringList out = written.split(u'\n');
        // A row like the one touched may be the one whose line went.
        const auto rowOf = [&](qsizetype i) { return i == 0 ? read->header : read->rows.value(i - 2); };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool likeTouched = touched >= 0 && i != 1 && rowOf(i) == rowOf(touched == 0 ? 0 : touched + 1);
            if (!likeTouched) {
                // Only the presence of the line is checked, not its place, since inserting or
                // removing a row moves those after it. The order is covered by the comparison with
                // `edited` above.
                EXPECT_TRUE(out.contains(lines[i])) << source.toStdString() << "\n---\n" << written.toStdString();
            }
        }
    }
}
