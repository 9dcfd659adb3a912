#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Export/MarkdownHTML.h"

#include "TestPrinters.h"

#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <random>

// Printed tables are read by a second Markdown implementation (Debian's
// cmark-gfm with its table extension), which must see the same cells and
// alignments that our own reader sees.

using namespace scrivlet;
using Al = MarkdownTable::Alignment;

namespace {

struct PeerTable {
    QList<QStringList> rows;  // header first
    QList<QString> alignments;
};

std::optional<PeerTable> readWithCmark(const QString& markdown) {
    QProcess process;
    process.start(QStringLiteral("cmark-gfm"), {"-e", "table", "-t", "xml"});
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(markdown.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished();
    QXmlStreamReader xml(process.readAllStandardOutput());
    PeerTable table;
    bool inHeader = false;
    QString cell;
    int cellDepth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"table_header" || name == u"table_row") {
                inHeader = name == u"table_header";
                table.rows.append(QStringList());
            } else if (name == u"table_cell") {
                cell.clear();
                cellDepth = 1;
                if (inHeader)
                    table.alignments.append(xml.attributes().value(QStringLiteral("align")).toString());
            } else if (cellDepth > 0 && (name == u"text" || name == u"code")) {
                cell += xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == u"table_cell") {
            table.rows.back().append(cell);
            cellDepth = 0;
        }
    }
    return table;
}

// What a Markdown reader shows for a cell: backslash escapes of ASCII punctuation resolved.
QString shown(const QString& cell) {
    QString out;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (c == u'\\' && i + 1 < cell.size() && cell[i + 1].unicode() < 0x80 && cell[i + 1].isPunct()) {
            out += cell[++i];
        } else if (c == u'\\' && i + 1 < cell.size() && cell[i + 1].unicode() < 0x80 && cell[i + 1].isSymbol()) {
            out += cell[++i];
        } else {
            out += c;
        }
    }
    return out;
}

// The printed rows with their edge pipes left out at random, as people type
// them; a one-column delimiter row keeps a pipe, or it would underline a heading.
QString withoutSomeEdgePipes(const QString& printed, qsizetype columns, std::mt19937& rng) {
    QStringList lines = printed.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const unsigned drop = rng() % 4;
        QString& line = lines[i];
        // A right-aligned cell's blanks would indent the row into code.
        if ((drop & 1) && !(i == 1 && columns == 1 && (drop & 2)))
            line = line.mid(1).trimmed();
        if (drop & 2)
            line.chop(1);
    }
    return lines.join(u'\n');
}

QString alignName(Al a) {
    switch (a) {
    case Al::left: return "left";
    case Al::center: return "center";
    case Al::right: return "right";
    default: return "";
    }
}

}  // namespace

TEST(MarkdownTablePeer, CmarkGfmSeesTheSameCellsAndAlignments) {
    std::mt19937 rng(1407);
    const QString alphabet = QStringLiteral("ab|\\ 1é\u0301");
    const auto randomCell = [&] {
        QString s;
        const int len = 1 + int(rng() % 6);
        for (int i = 0; i < len; ++i)
            s += alphabet[qsizetype(rng() % alphabet.size())];
        s = s.trimmed();
        return s.isEmpty() ? QStringLiteral("x") : s;
    };
    for (int round = 0; round < 60; ++round) {
        const qsizetype columns = 1 + qsizetype(rng() % 3);
        QStringList header;
        QList<Al> alignments;
        for (qsizetype c = 0; c < columns; ++c) {
            header.append(randomCell());
            alignments.append(Al(rng() % 4));
        }
        QList<QStringList> rows;
        for (int r = 0; r < 2; ++r) {
            QStringList row;
            for (qsizetype c = 0; c < columns; ++c)
                row.append(randomCell());
            rows.append(row);
        }
        const MarkdownTable table(header, alignments, rows, {MarkdownTable::ColumnWidth::points(80)});
        QString printed = table.markdown();
        printed = printed.left(printed.lastIndexOf(u'\n'));  // without the attribute line
        // As printed, and typed with some of its rows' edge pipes left out:
        // both readers see the same cells, and the scanner the whole table.
        const QString loose = withoutSomeEdgePipes(printed, columns, rng);
        for (const QString& text : {printed, loose}) {
            const auto peer = readWithCmark(text + u'\n');
            ASSERT_TRUE(peer) << "cmark-gfm is missing (setup/apt/test/markdown.txt installs it)";
            ASSERT_EQ(peer->rows.size(), 3) << text.toStdString();
            for (qsizetype c = 0; c < columns; ++c) {
                EXPECT_EQ(peer->alignments.value(c), alignName(alignments[c])) << text.toStdString();
                EXPECT_EQ(peer->rows[0].value(c), shown(header[c])) << text.toStdString();
                for (int r = 0; r < 2; ++r)
                    EXPECT_EQ(peer->rows[r + 1].value(c), shown(rows[r][c])) << text.toStdString();
            }
            EXPECT_EQ(MarkdownTable::fromSource(text), MarkdownTable::fromSource(printed)) << text.toStdString();
            const QList<Block> blocks = MarkdownBlockScanner::scanLines(text + u'\n', true);
            ASSERT_EQ(blocks.size(), 1) << text.toStdString();
            EXPECT_EQ(blocks[0].kind, BlockKind::table) << text.toStdString();
        }
    }
}

// Whether two lines begin a table is the peer's answer too, in the block scanner
// and in the HTML export alike: a delimiter row whose cells do not match the
// header's one for one, or one with a cell that is no run of dashes, leaves
// both lines a paragraph.
TEST(MarkdownTablePeer, TablesStartWhereCmarkGfmStartsThem) {
    const char* cases[] = {
        "| a | b |\n| --- |\n",           // typed so far: one delimiter for two cells
        "| a | b |\n| --- | --- |\n",
        "| a |\n| --- | --- |\n",
        "| a | b |\n| --- | --- | --- |\n",
        "| a |\n| |\n",                    // no dash
        "| a |\n|:|\n",
        "| a |\n| - - |\n",
        "| a |\n|:-:|\n",
        "| a \\| b |\n| --- |\n",          // an escaped pipe divides nothing
        "| a \\| b |\n| --- | --- |\n",
        "| a | b |\n|---|---|\n| 1 | 2 | 3 |\n",  // body rows are cut or padded
        "| a | b |\n|---|---|\n| 1 |\n",
        "| a || b |\n|---|---|---|\n",     // an empty cell counts
        "text\n| a | b |\n| - | - |\n",
        "text\n| a | b |\n| - |\n",
        "  | a |  \n  |--|  \n",
        "```\n| a | b |\n|---|---|\n```\n",  // rows shown as code
        "- item\n  ```\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n  ```\n",
        "1. step\n\n   ~~~\n   | a |\n   |---|\n   ~~~\n",
        "    | a | b |\n    |---|---|\n",  // four columns in: code
        "\t| a |\n\t|---|\n",
        "| a |\n    |---|\n",              // a delimiter four in is a paragraph's line
        "   | a |\n   |---|\n",
        "text\n    | a |\n    |---|\n",
        // The pipes at a row's ends are optional; the cells decide.
        "a | b\n--- | ---\n1 | 2\n",
        "| a | b\n|---|---\n| 1 | 2\n",
        "a | b |\n--- | --- |\n1 | 2 |\n",
        "a|b\n-|-\n1|2\n",
        "a |\n--- |\n1 |\n",            // one column
        "| a\n| ---\n| 1\n",
        "a\n|---|\n",                    // a header of no pipe over a delimiter row of one
        "a\n:-:\n",                      // no pipe, but a colon: no heading underline
        "a\n---\n",                      // a heading
        "| a |\n---\n",
        "a | b\n---\n",
        "a\n- |\n",                      // a list item
        "a | b\n- | -\n",
        "a | b\n:-- :--\n",
        "a | b\n--- | --- | ---\n",
        "a \\| b\n--- | ---\n",         // an escaped pipe divides nothing
        "a \\| b | c\n--- | ---\n",
        "|\n|-|\n",                      // a lone pipe holds no cell
        "||\n|-|\n",
        "text\nmore | here\n--- | ---\n",  // the paragraph's last line is the header
        "# h | i\n--- | ---\n",
        "a | b\n    --- | ---\n",
        "    a | b\n--- | ---\n",
        "   a | b\n   --- | ---\n   1 | 2\n",
        // Rows go on, with their edge pipes or none, to a blank line or a
        // line that starts another block.
        "| a | b |\n|---|---|\nplain\nmore | text\n\nafter\n",
        "a | b\n--- | ---\n1 | 2\n> quote\n",
        "a | b\n--- | ---\n1 | 2\n- item\n",
        "a | b\n--- | ---\n1 | 2\n# heading\n",
        "a | b\n--- | ---\n1 | 2\n```\ncode\n```\n",
        "a | b\n--- | ---\n1 | 2\n---\n",
        "a | b\n--- | ---\n1 | 2\n===\n",
        "a | b\n--- | ---\n1 | 2\n    code\n",
        "a | b\n--- | ---\n1 | 2\n|\n",
        "a | b\n--- | ---\n1 | 2\n-\n",  // an item or a heading with no text yet
        "a | b\n--- | ---\n1 | 2\n+\n",
        "a | b\n--- | ---\n1 | 2\n1.\n",
        "a | b\n--- | ---\n1 | 2\n2)\n",
        "a | b\n--- | ---\n1 | 2\n##\n",
        "a | b\n--- | ---\n1 | 2\n_ _ _\n",  // a rule with blanks
        "a | b\n--- | ---\n1 | 2\n#hashtag\n",  // no heading: rows
        "a | b\n--- | ---\n1 | 2\n1.x\n",
        "a | b\n--- | ---\n1 | 2\n-x | y\n",
        "a | b\n--- | ---\n1 | 2\n_ x _\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\n<!-- end -->\n",  // raw HTML starts
        "a | b\n--- | ---\n1 | 2\n<div>\n",
        "a | b\n--- | ---\n1 | 2\n</details>\n",
        "a | b\n--- | ---\n1 | 2\n<a href=\"x\">\n",
        "a | b\n--- | ---\n1 | 2\n<3 | y\n",                 // no tag: a row
        "a | b\n--- | ---\n-| x\n\\| y\n",
        "- item\n\n  a | b\n  --- | ---\n  1 | 2\n",
    };
    for (const char* c : cases) {
        const QString text = QString::fromUtf8(c);
        SCOPED_TRACE(c);
        QProcess process;
        process.start(QStringLiteral("cmark-gfm"), {"-e", "table"});
        ASSERT_TRUE(process.waitForStarted()) << "cmark-gfm is missing (setup/apt/test/markdown.txt installs it)";
        process.write(text.toUtf8());
        process.closeWriteChannel();
        process.waitForFinished();
        const bool peerTable = process.readAllStandardOutput().contains("<table>");
        std::optional<TextRange> scanned;
        bool inList = false;  // a list's tables are its items' content
        for (const Block& block : MarkdownBlockScanner::scanLines(text, true)) {
            if (block.kind == BlockKind::table && !scanned)
                scanned = block.range;
            inList = inList || block.kind == BlockKind::list;
        }
        if (!inList) {
            EXPECT_EQ(scanned.has_value(), peerTable);
        }
        const QString html = MarkdownHTML::body(text, {});
        EXPECT_EQ(html.contains(QStringLiteral("<table")), peerTable);
        std::optional<TextRange> token;
        for (const MarkdownToken& t : MarkdownTokenizer::tokenize(text)) {
            if (t.kind == MarkdownTokenKind::table && !token)
                token = t.range;
        }
        EXPECT_EQ(token.has_value(), peerTable);
        if (!peerTable)
            continue;
        // The rows the peer reads, cell by cell, are those of the scanner's
        // table (the grid's) and of its token, and the export's cells.
        const auto peer = readWithCmark(text);
        ASSERT_TRUE(peer);
        QList<QStringList> ours;
        if (token) {
            const QString rows = text.mid(token->location, token->length);
            if (scanned) {
                EXPECT_EQ(rows.trimmed(), text.mid(scanned->location, scanned->length).trimmed());
            }
            if (const std::optional<MarkdownTable> table = MarkdownTable::fromSource(rows)) {
                for (qsizetype r = 0; r < table->rowCount(); ++r) {
                    QStringList cells;
                    for (qsizetype c = 0; c < table->columnCount(); ++c)
                        cells.append(shown(table->cell(r, c)));
                    ours.append(cells);
                }
            }
        }
        EXPECT_EQ(ours, peer->rows);
        qsizetype exported = 0;
        for (qsizetype at = html.indexOf(u"<tr"); at >= 0; at = html.indexOf(u"<tr", at + 1))
            ++exported;
        EXPECT_EQ(exported, peer->rows.size()) << html.toStdString();
    }
}
