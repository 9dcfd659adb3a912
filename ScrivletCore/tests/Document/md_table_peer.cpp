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
        const auto peer = readWithCmark(printed + u'\n');
        ASSERT_TRUE(peer) << "cmark-gfm is missing (setup/apt/test/markdown.txt installs it)";
        ASSERT_EQ(peer->rows.size(), 3) << printed.toStdString();
        for (qsizetype c = 0; c < columns; ++c) {
            EXPECT_EQ(peer->alignments.value(c), alignName(alignments[c])) << printed.toStdString();
            EXPECT_EQ(peer->rows[0].value(c), shown(header[c])) << printed.toStdString();
            for (int r = 0; r < 2; ++r)
                EXPECT_EQ(peer->rows[r + 1].value(c), shown(rows[r][c])) << printed.toStdString();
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
        bool scannedTable = false;
        for (const Block& block : MarkdownBlockScanner::scanLines(text, true))
            scannedTable = scannedTable || block.kind == BlockKind::table;
        EXPECT_EQ(scannedTable, peerTable);
        EXPECT_EQ(MarkdownHTML::body(text, {}).contains(QStringLiteral("<table")), peerTable);
        bool token = false;
        for (const MarkdownToken& t : MarkdownTokenizer::tokenize(text))
            token = token || t.kind == MarkdownTokenKind::table;
        EXPECT_EQ(token, peerTable);
    }
}
