/*
 * Checks the menus, width changes and key moves of a table grid as plain functions on
 * MarkdownTable values, with no view involved. Command builders turn a position and parts of a
 * table into sections of titled commands; the helpers find one by title, run its action on a copy
 * and hand back the changed table and the cell to open next. Key moves are planned instead of
 * applied: the step returned holds the table as it should become. Throughout, the header is row 0,
 * so grid row r is rows[r - 1] in the body.
 */
#include "ScrivletCore/TableCommands/TableGridCommand.h"
#include "ScrivletCore/TableCommands/TableGridStep.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using Al = MarkdownTable::Alignment;
using W = MarkdownTable::ColumnWidth;
using Cell = std::optional<TableGridCell>;

namespace scrivlet {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// MarkdownTable. Failed comparisons then print the table as Markdown.
inline void PrintTo(const MarkdownTable& t, std::ostream* os) { *os << "\n" << t.markdown().toStdString() << "\n"; }
}  // namespace scrivlet

namespace {

// | h0 | h1 | h2 | with body rows "a0 a1 a2" and "b0 b1 b2".
MarkdownTable sample() {
    // The columns differ in alignment and each has another kind of width, so a command that moves
    // or resets the wrong column shows up in a comparison.
    return MarkdownTable({"h0", "h1", "h2"}, {Al::none, Al::center, Al::right},
                         {{"a0", "a1", "a2"}, {"b0", "b1", "b2"}}, {W::points(120), W::automatic(), W::percent(30)});
}

// "Title:enabled:checked" for every command, sections split by "|".
std::string menu(const TableGridCommand::Sections& sections) {
    std::string out;
    for (const auto& section : sections) {
        if (!out.empty())
            out += " | ";
        std::string items;
        for (const TableGridCommand& c : section) {
            if (!items.empty())
                items += ", ";
            // The marks are appended only where a state departs from enabled and unchecked, so a
            // plain title means both defaults.
            items += c.title.toStdString() + (c.isEnabled ? "" : " (off)") + (c.isChecked ? " (on)" : "");
        }
        out += items;
    }
    return out;
}

// Returns a reference into the sections passed in, so those must outlive its use. The first
// command with the title wins.
const TableGridCommand& find(const TableGridCommand::Sections& sections, const char* title) {
    for (const auto& section : sections) {
        for (const TableGridCommand& c : section) {
            if (c.title == QLatin1String(title))
                return c;
        }
    }
    // Static, so the reference returned stays valid after a failed search. ADD_FAILURE records the
    // failure but lets the test go on.
    static const TableGridCommand none{QString(), false, false, TableGridCommand::Action::revealSource()};
    ADD_FAILURE() << "no command " << title;
    return none;
}

// Runs the command on a copy of the table; the cell it opens comes back through `opened`.
MarkdownTable run(const TableGridCommand::Sections& sections, const char* title, Cell* opened = nullptr,
                  MarkdownTable table = sample()) {
    const TableGridCommand& c = find(sections, title);
    // Commands that only reveal the source do not edit a table, so they are not meant to come
    // through here.
    EXPECT_EQ(c.action.kind(), TableGridCommand::Action::Kind::edit) << title;
    // The action edits the table in place and returns the cell to open, if there is one. Whether
    // the command is enabled is not looked at, which lets tests run disabled commands too.
    const Cell cell = c.action.apply(table);
    if (opened)
        *opened = cell;
    return table;
}

}  // namespace

TEST(TableGridCommand, MenusEnableAndCheckTheirCommands) {
    const MarkdownTable t = sample();
    // A column without alignment is checked as left. The outer columns cannot move outwards, a
    // lone column cannot be deleted, and row 1 cannot move up because that would put it above the
    // header. Fitting one column is off when it is already automatic, while fitting all stays on
    // as long as another column is not.
    const struct {
        TableGridCommand::Sections sections;
        const char* expected;
    } cases[] = {
        {TableGridCommand::cellCommands(0, 0, t.alignments),
         "Insert Row Above (off), Insert Row Below, Delete Row (off) | Insert Column Left, Insert Column Right, "
         "Delete Column | Move Column Left (off), Move Column Right | Align Left (on), Align Center, Align Right | "
         "Edit as Markdown"},
        {TableGridCommand::cellCommands(2, 2, t.alignments),
         "Insert Row Above, Insert Row Below, Delete Row | Insert Column Left, Insert Column Right, Delete Column | "
         "Move Column Left, Move Column Right (off) | Align Left, Align Center, Align Right (on) | Edit as Markdown"},
        {TableGridCommand::cellCommands(1, 0, {Al::left}),
         "Insert Row Above, Insert Row Below, Delete Row | Insert Column Left, Insert Column Right, Delete Column "
         "(off) | Move Column Left (off), Move Column Right (off) | Align Left (on), Align Center, Align Right | Edit "
         "as Markdown"},
        {TableGridCommand::columnCommands(1, t.alignments, t.columnWidths),
         "Insert Column Left, Insert Column Right | Move Column Left, Move Column Right | Align Left, Align Center "
         "(on), Align Right | Fit Width to Content (off), Fit All Columns to Content | Delete Column"},
        {TableGridCommand::columnCommands(0, {Al::none}, {W::automatic()}),
         "Insert Column Left, Insert Column Right | Move Column Left (off), Move Column Right (off) | Align Left (on), "
         "Align Center, Align Right | Fit Width to Content (off), Fit All Columns to Content (off) | Delete Column "
         "(off)"},
        {TableGridCommand::columnCommands(2, t.alignments, t.columnWidths),
         "Insert Column Left, Insert Column Right | Move Column Left, Move Column Right (off) | Align Left, Align "
         "Center, Align Right (on) | Fit Width to Content, Fit All Columns to Content | Delete Column"},
        {TableGridCommand::rowCommands(0, t.rows),
         "Insert Row Above (off), Insert Row Below | Move Row Up (off), Move Row Down (off) | Delete Row (off)"},
        {TableGridCommand::rowCommands(1, t.rows),
         "Insert Row Above, Insert Row Below | Move Row Up (off), Move Row Down | Delete Row"},
        {TableGridCommand::rowCommands(2, t.rows),
         "Insert Row Above, Insert Row Below | Move Row Up, Move Row Down (off) | Delete Row"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu(c.sections), c.expected);
    EXPECT_EQ(find(TableGridCommand::cellCommands(0, 0, t.alignments), "Edit as Markdown").action.kind(),
              TableGridCommand::Action::Kind::revealSource);
}

TEST(TableGridCommand, RowCommandsKeepTheHeaderInPlace) {
    Cell opened;
    const auto cell0 = TableGridCommand::cellCommands(0, 1, sample().alignments);
    MarkdownTable t = run(cell0, "Insert Row Below", &opened);
    EXPECT_EQ(t.rows, (QList<QStringList>{{"", "", ""}, {"a0", "a1", "a2"}, {"b0", "b1", "b2"}}));
    // The new row goes in front of the body and is grid row 1; the column of the cell the menu was
    // opened on is kept.
    EXPECT_EQ(opened, (TableGridCell{1, 1}));
    // Disabled commands change nothing when run.
    EXPECT_EQ(run(cell0, "Delete Row"), sample());
    // This one is disabled on the header, yet running it does add a row. What holds is that the
    // row joins the body and the header stays first.
    t = run(cell0, "Insert Row Above", &opened);
    EXPECT_EQ(t.header, sample().header);
    EXPECT_EQ(t.rows.size(), 3);

    const auto cell2 = TableGridCommand::cellCommands(2, 1, sample().alignments);
    t = run(cell2, "Insert Row Above", &opened);
    EXPECT_EQ(t.rows, (QList<QStringList>{{"a0", "a1", "a2"}, {"", "", ""}, {"b0", "b1", "b2"}}));
    // The new row takes over grid row 2 and pushes the old one down to 3.
    EXPECT_EQ(opened, (TableGridCell{2, 1}));
    t = run(cell2, "Delete Row", &opened);
    EXPECT_EQ(t.rows, (QList<QStringList>{{"a0", "a1", "a2"}}));
    // A deletion opens no cell. The helper overwrites this variable on each run it is passed to,
    // so the empty value is not left from before.
    EXPECT_EQ(opened, std::nullopt);

    const auto row1 = TableGridCommand::rowCommands(1, sample().rows);
    t = run(row1, "Move Row Down");
    EXPECT_EQ(t.rows, (QList<QStringList>{{"b0", "b1", "b2"}, {"a0", "a1", "a2"}}));
    // Row 1 is the first body row, and moving it up would swap it with the header, so nothing
    // changes.
    EXPECT_EQ(run(row1, "Move Row Up"), sample());
    t = run(row1, "Insert Row Below", &opened);
    // A row menu knows no column, so the cell opened is in column 0.
    EXPECT_EQ(opened, (TableGridCell{2, 0}));
    const auto row2 = TableGridCommand::rowCommands(2, sample().rows);
    EXPECT_EQ(run(row2, "Move Row Up").rows, (QList<QStringList>{{"b0", "b1", "b2"}, {"a0", "a1", "a2"}}));
    EXPECT_EQ(run(row2, "Move Row Down"), sample());
    const auto row0 = TableGridCommand::rowCommands(0, sample().rows);
    EXPECT_EQ(run(row0, "Move Row Down"), sample());
    EXPECT_EQ(run(row0, "Delete Row"), sample());
}

TEST(TableGridCommand, ColumnCommandsEditEveryRow) {
    Cell opened;
    const MarkdownTable s = sample();
    const auto cell = TableGridCommand::cellCommands(1, 1, s.alignments);
    MarkdownTable t = run(cell, "Insert Column Right", &opened);
    EXPECT_EQ(t.header, (QStringList{"h0", "h1", "", "h2"}));
    EXPECT_EQ(t.rows[1], (QStringList{"b0", "b1", "", "b2"}));
    // Alignment and width lists grow along with the cells: the new column starts with no alignment
    // and automatic width.
    EXPECT_EQ(t.alignments[2], Al::none);
    EXPECT_EQ(t.columnWidths[2], W::automatic());
    EXPECT_EQ(opened, (TableGridCell{1, 2}));
    t = run(cell, "Insert Column Left", &opened);
    EXPECT_EQ(t.header, (QStringList{"h0", "", "h1", "h2"}));
    // The new column takes index 1, the place of the old one, which moves to 2.
    EXPECT_EQ(opened, (TableGridCell{1, 1}));
    t = run(cell, "Move Column Left");
    EXPECT_EQ(t.header, (QStringList{"h1", "h0", "h2"}));
    // The alignment travels with its column: center belonged to h1 and is now first.
    EXPECT_EQ(t.alignments, (QList<Al>{Al::center, Al::none, Al::right}));
    t = run(cell, "Delete Column");
    EXPECT_EQ(t.rows[0], (QStringList{"a0", "a2"}));
    EXPECT_EQ(run(cell, "Align Left").alignments[1], Al::left);
    EXPECT_EQ(run(cell, "Align Right").alignments[1], Al::right);

    const auto column = TableGridCommand::columnCommands(0, s.alignments, s.columnWidths);
    t = run(column, "Insert Column Right", &opened);
    // A column menu knows no row, so the header cell of the new column is opened.
    EXPECT_EQ(opened, (TableGridCell{0, 1}));
    // Only column 0 loses its 120 points; the 30 percent of column 2 stay.
    EXPECT_EQ(run(column, "Fit Width to Content").columnWidths,
              (QList<W>{W::automatic(), W::automatic(), W::percent(30)}));
    EXPECT_EQ(run(column, "Fit All Columns to Content").columnWidths, QList<W>(3, W::automatic()));

    // In a one-column table "Delete Column" is disabled in both menus and changes nothing.
    const MarkdownTable single({"only"}, {Al::none}, {{"x"}}, {W::automatic()});
    const auto one = TableGridCommand::columnCommands(0, single.alignments, single.columnWidths);
    EXPECT_FALSE(find(one, "Delete Column").isEnabled);
    EXPECT_EQ(run(one, "Delete Column", nullptr, single), single);
}

TEST(TableGridCommand, DraggedWidthsKeepTheirKind) {
    // A drag is rounded to whole points and kept at 41 or more before it is converted: 123.4 of
    // 500 becomes 123 and so 24.6 percent, and 10 of 500 becomes 41 and so 8.2. Percentages stop
    // at 100. With no available width there is nothing to take a share of, so a percentage turns
    // into points.
    const struct {
        W before;
        double dragged;
        double available;
        W after;
    } cases[] = {
        {W::automatic(), 30, 500, W::points(41)},    {W::points(100), 123.5, 500, W::points(124)},
        {W::automatic(), 200.4, 0, W::points(200)},  {W::percent(10), 123.4, 500, W::percent(24.6)},
        {W::percent(10), 800, 500, W::percent(100)}, {W::percent(10), 10, 500, W::percent(8.2)},
        {W::percent(10), 123.4, 0, W::points(123)},  {W::percent(10), 124.75, 1000, W::percent(12.5)},
    };
    for (const auto& c : cases) {
        MarkdownTable t({"a"}, {Al::none}, {}, {c.before});
        setResizedColumnWidth(t, 0, c.dragged, c.available);
        EXPECT_EQ(t.columnWidths[0], c.after) << c.dragged << " of " << c.available;
    }
    MarkdownTable t = sample();
    // Column 3 is one past the last. Like the negative index and the NaN width below, it must
    // leave the table as it was.
    setResizedColumnWidth(t, 3, 100, 500);
    setResizedColumnWidth(t, -1, 100, 500);
    setResizedColumnWidth(t, 0, std::nan(""), 500);
    EXPECT_EQ(t, sample());
}

TEST(TableGridStep, KeysMoveBetweenCellsAndLeaveTheTable) {
    using Move = TableGridMove;
    const MarkdownTable t = sample();
    MarkdownTable appended = t;
    appended.rows.append(QStringList{"", "", ""});
    // Builds the expected step: the table after the move, the cell to edit and the name of the
    // change.
    const auto focus = [](const MarkdownTable& table, qsizetype r, qsizetype c, const char* name) {
        return TableGridStep{TableGridStep::Focus{table, r, c, QString::fromLatin1(name)}};
    };
    const TableGridStep before{TableGridStep::Leave{false}};
    const TableGridStep after{TableGridStep::Leave{true}};
    const TableGridStep stay{TableGridStep::Stay{}};
    // Next and previous wrap across row ends, so (1, 2) leads to (2, 0). Next and newline add a
    // row when they run off the bottom, while down leaves the table instead. Going back from the
    // first cell stays put. A row beyond the table, such as 7, counts as past the end.
    const struct {
        Move move;
        qsizetype row;
        qsizetype column;
        TableGridStep step;
    } cases[] = {
        {Move::nextCell, 1, 0, focus(t, 1, 1, "Edit Table")},
        {Move::nextCell, 1, 2, focus(t, 2, 0, "Edit Table")},
        {Move::nextCell, 2, 2, focus(appended, 3, 0, "Add Row")},
        {Move::previousCell, 1, 1, focus(t, 1, 0, "Edit Table")},
        {Move::previousCell, 1, 0, focus(t, 0, 2, "Edit Table")},
        {Move::previousCell, 0, 0, stay},
        {Move::newline, 0, 1, focus(t, 1, 1, "Edit Table")},
        {Move::newline, 2, 1, focus(appended, 3, 1, "Add Row")},
        {Move::up, 1, 2, focus(t, 0, 2, "Edit Table")},
        {Move::up, 0, 2, before},
        {Move::down, 0, 0, focus(t, 1, 0, "Edit Table")},
        {Move::down, 2, 0, after},
        {Move::down, 7, 0, after},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(TableGridStep::plan(c.move, c.row, c.column, t) == c.step)
            << int(c.move) << " from " << c.row << "," << c.column;

    // A table without body rows has its header as its last row.
    const MarkdownTable header({"a", "b"}, {Al::none, Al::none}, {}, {W::automatic(), W::automatic()});
    MarkdownTable grown = header;
    // The added row has one empty cell for each of the two columns.
    grown.rows.append(QStringList{"", ""});
    EXPECT_TRUE(TableGridStep::plan(Move::nextCell, 0, 1, header) == focus(grown, 1, 0, "Add Row"));
    // Down adds no row here either, although the header is all there is.
    EXPECT_TRUE(TableGridStep::plan(Move::down, 0, 0, header) == after);
}
