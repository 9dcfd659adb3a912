#pragma once

// Random Markdown documents and edits for the property tests (fixed seeds, so a
// failure reproduces).

#include <QString>
#include <QList>
#include <QStringList>

#include <random>
#include <utility>

namespace scrivlet::mdtest {

inline QString randomMarkdown(std::mt19937& rng, int lines) {
    static const QStringList pieces = {
        "# Heading *em*", "## **Bold** title", "plain text with `code` and $x^2$", "- item one",
        "- [x] done", "  - [ ] nested", "1. first", "2) second", "> quote **b**", ">> deeper",
        "| a | b |", "|---|:-:|", "| 1 \\| 2 | 3 |", "{cols=\"10,auto\"}", "```", "```js", "$$", "x = y $$",
        "---", "***", "title: x", "", "", "[link](http://x.y){.small} and ![img](a.png)",
        "~~strike~~ and \\*esc\\*", "snake_case_name *a _b* c_", "****x****", "é ünïcode 😀 text",
        "www.example.com", "$5 and $10", "text\twith\ttabs", "    > indented", "   ", "... ",
        "-", "||\u065D", "| a |\u0301", "|\U0001F600|", "  $$ E = mc^2", "See below:  $$ x", " ---", ":",
        "...", ">  $$", "-   $$ a", "  x: y", "```` four", "$$x$$",
    };
    QString doc;
    for (int i = 0; i < lines; ++i) {
        doc += pieces[int(rng() % pieces.size())];
        const int br = int(rng() % 10);
        doc += br == 0 ? QStringLiteral("\r\n") : (br == 1 ? QStringLiteral("\r") : QStringLiteral("\n"));
    }
    if (rng() % 3 == 0 && !doc.isEmpty())
        doc.chop(1);
    return doc;
}

// A long document of varied sections (headings, emphasis, code, math, links,
// lists, tasks, quotes, a table, a fenced block, a rule), about `characters` long.
inline QString longMarkdown(qsizetype characters) {
    QString doc;
    for (int i = 0; doc.size() < characters; ++i) {
        doc += QStringLiteral("## Section %1\n\nParagraph %1 with **bold**, `code`, $x_%1$ and a [link](https://e.com/%1).\n\n"
                              "- item %1\n- [x] done\n  - [ ] nested\n\n> quoted %1\n\n| a | b |\n|---|---|\n| %1 | 2 |\n\n"
                              "```js\nlet v%1 = 1;\n```\n\n---\n\n")
                   .arg(i);
    }
    return doc;
}

// The text with line breaks and backslashes made visible, for failure messages.
inline std::string visible(const QString& s) {
    QString v = s;
    v.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\r"), QStringLiteral("\\r")).replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return v.toStdString();
}

// A position where edits change blocks far away: at, inside or just around a
// block opener or closer ("$$", three backticks, "---", "...", a quote or list
// marker, a pipe), or at a line start.
inline qsizetype sensitivePosition(std::mt19937& rng, const QString& doc) {
    static const QStringList marks = {"$$", "```", "---", "...", ">", "- ", "* ", "|", "\n"};
    const QString& mark = marks[int(rng() % marks.size())];
    const bool lineStarts = mark == QStringLiteral("\n");
    QList<qsizetype> found;
    if (lineStarts)
        found.append(0);
    for (qsizetype at = doc.indexOf(mark); at >= 0; at = doc.indexOf(mark, at + 1))
        found.append(lineStarts ? at + 1 : at);
    if (found.isEmpty())
        return doc.isEmpty() ? 0 : qsizetype(rng() % (doc.size() + 1));
    // Just after a line start, or up to five units around a mark (an edit three
    // or more units before a "$$" is one the old edit window did not see).
    const qsizetype offset = lineStarts ? qsizetype(rng() % 3) : qsizetype(rng() % 11) - 5;
    return qBound<qsizetype>(0, found[qsizetype(rng() % found.size())] + offset, doc.size());
}

// Adds or removes one leading space on the line holding `at` (a space decides
// whether a line opens a fence, trims to "---", or is indented past a marker).
inline QString toggledLeadingSpace(const QString& doc, qsizetype at) {
    qsizetype start = at;
    while (start > 0 && doc[start - 1] != u'\n' && doc[start - 1] != u'\r')
        --start;
    QString out = doc;
    if (start < out.size() && out[start] == u' ')
        out.remove(start, 1);
    else
        out.insert(start, u' ');
    return out;
}

// One random edit: insert, delete or replace a few units, anywhere or where
// blocks are most sensitive to it, or add or remove a leading space.
inline QString randomEdit(std::mt19937& rng, const QString& doc) {
    if (rng() % 4 == 0)
        return toggledLeadingSpace(doc, sensitivePosition(rng, doc));
    static const QStringList inserts = {"a", "*", "\n", "`", "$", "-", "#", " ", "|", "> ", "```\n", "$$",
                                        "---\n", "- ", "[", "]", "(x)", "\r\n", "~", "{.c}", "\\",
                                        "\u065D", "-\n", "|\u0301", "$", "  ", "...\n", "\n\n", "```"};
    QString out = doc;
    const qsizetype at = rng() % 2 ? sensitivePosition(rng, out) : out.isEmpty() ? 0 : qsizetype(rng() % (out.size() + 1));
    switch (rng() % 3) {
    case 0: out.insert(at, inserts[int(rng() % inserts.size())]); break;
    case 1: out.remove(at, qsizetype(rng() % 4)); break;
    default:
        out.remove(at, qsizetype(rng() % 3));
        out.insert(qMin(at, out.size()), inserts[int(rng() % inserts.size())]);
        break;
    }
    return out;
}

// Pairs of texts (before, after) whose edit creates or breaks a pipe line with a
// combining mark after a "-" line, in LF, CR LF and CR documents.
inline QList<std::pair<QString, QString>> pipeAndMarkEdits() {
    QList<std::pair<QString, QString>> pairs;
    for (const QString& br : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")}) {
        const QString shape = "e" + br + "-" + br + "||\u065D";
        pairs.append({"e" + br + "-" + br + "||", shape});                      // the mark typed last
        pairs.append({"e" + br + "-" + br + "|x|\u065D", shape});              // a cell emptied
        pairs.append({"e" + br + "||\u065D", shape});                          // the "-" line typed
        pairs.append({"e" + br + br + "-" + br + "||\u065D", shape});          // a blank line removed
        pairs.append({shape, "e" + br + "-" + br + "||\u065D" + br + "|-|"});  // a separator after it
        pairs.append({"# h" + br + br + shape + br + br + "para *x*", "# h" + br + br + shape + "|" + br + br + "para *x*"});
        pairs.append({"# h" + br + "| a |" + br + "|-|" + br + "| 1 |", "# h" + br + "| a |" + br + "|-|" + br + "| 1 |\u0301"});
    }
    return pairs;
}

}  // namespace scrivlet::mdtest
