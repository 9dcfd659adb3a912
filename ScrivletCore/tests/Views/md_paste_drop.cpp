// Paste through the application clipboard and file drops onto the editor.

#include "EditorTestSupport.h"
#include "../Document/TestPrinters.h"

#include "ScrivletCore/Document/MarkdownTable.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Tables/CellText.h"
#include "ScrivletCore/Views/FileDrop.h"
#include "ScrivletCore/Views/PasteHandling.h"
#include "ScrivletCore/Views/PasteboardImageReader.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace scrivlet {
namespace {

using testing::BoundEditor;

// Puts a payload on the real clipboard (the clipboard takes it over).
void copy(const QString& plain, const QString& html = {}, const QList<QUrl>& urls = {},
          const QList<std::pair<QString, QByteArray>>& raw = {}) {
    auto* data = new QMimeData;
    // A null string leaves its flavour off the clipboard, while an empty one would still offer it.
    // The tests pass {} for a flavour that must be absent.
    if (!plain.isNull())
        data->setText(plain);
    if (!html.isNull())
        data->setHtml(html);
    if (!urls.isEmpty())
        data->setUrls(urls);
    for (const auto& [type, bytes] : raw)
        data->setData(type, bytes);
    QApplication::clipboard()->setMimeData(data);
}

// The file is closed when the function returns, so its bytes are on disk before a test uses the
// path. It lasts as long as the temporary directory, which the caller has to keep alive.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The result is empty when Qt has no writer for the format, which the TIFF check further down
// relies on.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// One corner pixel differs from the rest, so an image that comes back flipped, cropped or in the
// wrong colours is not equal to this one.
QImage picture() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    image.setPixelColor(2, 1, QColor(250, 0, 0));
    return image;
}

// Mixes upper-case tags, attributes and a line feed between rows. The second row is one cell
// short, so the Markdown has to fill it up with an empty cell.
const QString tableHTML = QStringLiteral(
    "<meta charset=\"utf-8\"><TABLE border=1><tr><th>A</th><th class=\"x\">B</th></tr>\n"
    "<tr><td><b>1</b></td></tr></TABLE>");

// Goes the whole way from the clipboard through paste() to the text, and then to the string the
// editor is bound to.
TEST(Paste, ClipboardFlavoursBecomeMarkdown) {
    struct Case {
        const char* name;
        QString plain;
        QString html;
        QString before;  // "^" marks the caret
        QString after;
    };
    // The plain flavour wins if it holds a tab or a pipe; otherwise HTML with table cells is
    // turned into Markdown. "&amp;lt;" must end as "&lt;": decoding the ampersand first would make
    // a "<" of it. A table pasted at "x^y" splits the line, with a blank line on either side.
    // Bullet glyphs followed by a blank or a tab become "- ", while the dot right before "z"
    // stays. In a quote each new line, even a blank one, gets the "> " prefix.
    const Case cases[] = {
        {"html table", QStringLiteral("A B 1"), tableHTML, QStringLiteral("^"),
         QStringLiteral("| A | B |\n|---|---|\n| 1 |  |")},
        {"entities decoded once, ampersand last", QStringLiteral("x"),
         QStringLiteral("<table><tr><td>&amp;lt;</td><td>&lt;b&gt;</td><td>a|b\nc</td></tr></table>"),
         QStringLiteral("^"), QStringLiteral("| &lt; | \\<b> | a\\|b c |\n|---|---|---|")},
        {"plain with a tab wins over html", QStringLiteral("A\tB"), tableHTML, QStringLiteral("^"),
         QStringLiteral("A\tB")},
        {"plain with a pipe wins over html", QStringLiteral("A | B"), tableHTML, QStringLiteral("^"),
         QStringLiteral("A | B")},
        {"html without table cells", QStringLiteral("plain"), QStringLiteral("<table><tr></tr></table>"),
         QStringLiteral("^"), QStringLiteral("plain")},
        {"each table its own, the text between them kept", QStringLiteral("A Between B"),
         QStringLiteral("<table><tr><td>A</td></tr></table><p>Between them</p><table><tr><td>B</td></tr></table>"),
         QStringLiteral("^"), QStringLiteral("| A |\n|---|\n\nBetween them\n\n| B |\n|---|")},
        {"a table in a line is a paragraph of its own", QStringLiteral("A"),
         QStringLiteral("<table><tr><td>A</td></tr></table>"), QStringLiteral("x^y\nz"),
         QStringLiteral("x\n\n| A |\n|---|\n\ny\nz")},
        {"a table between lines", QStringLiteral("A"), QStringLiteral("<table><tr><td>A</td></tr></table>"),
         QStringLiteral("x\n^\ny"), QStringLiteral("x\n\n| A |\n|---|\n\ny")},
        {"html alone without a table pastes its text", QString(),
         QStringLiteral("<p>caf&eacute; <b>au</b>\n lait</p><ul><li>one</li><li>two</li></ul>"), QStringLiteral("> ^"),
         QStringLiteral("> caf\u00E9 au lait\n> \n> one\n> two")},
        {"bullet glyph after a tab", QStringLiteral("a\n\t\u25E6 x\n\u2022\ty\n\u00B7z"), {}, QStringLiteral("^"),
         QStringLiteral("a\n\t- x\n- y\n\u00B7z")},
        {"blank lines stay as copied", QStringLiteral("a\n\n\n\nb"), {}, QStringLiteral("^"),
         QStringLiteral("a\n\n\n\nb")},
        {"line ends of other programs", QStringLiteral("a\r\n\r\n\r\n\r\nb"), {}, QStringLiteral("^"),
         QStringLiteral("a\n\n\n\nb")},
        {"as copied, over the selection", QStringLiteral("  word \n\n"), {}, QStringLiteral("x^y"),
         QStringLiteral("x  word \n\ny")},
        {"quote prefix continues", QStringLiteral("one\ntwo"), {}, QStringLiteral("> ^"),
         QStringLiteral("> one\n> two")},
        {"only blanks paste as they are", QStringLiteral(" \n "), {}, QStringLiteral("a^"),
         QStringLiteral("a \n ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark's index in the marked text is also the caret's offset once the mark is removed,
        // as nothing before it changes. Each text may hold just one "^".
        const qsizetype caret = c.before.indexOf(u'^');
        BoundEditor e(QString(c.before).remove(u'^'));
        e.caret(caret);
        copy(c.plain, c.html);
        ASSERT_TRUE(e.view().canPaste());
        e.view().paste();
        EXPECT_EQ(e.view().string(), c.after);
        e.settle();
        // The bound string is compared after settle(), so a paste that changed the view without
        // reaching the binding would fail here.
        EXPECT_EQ(e.bound, c.after);
    }
}

// Clipboard HTML as browsers and office programs write it: the tables and the
// text a person sees come through, with entities decoded and a cell's inner
// structure read as text.
// What a person copies from a text (a whole line with its line feed, a table
// row, indented code, nested items) pastes with Ctrl+V as it was: its line
// breaks and the indentation of its first line stay, so the caret's line is
// not glued to it and the code stays code.
TEST(Paste, CtrlVKeepsTheLinesAndIndentationOfCopiedText) {
    // The paste is made with the key, so the shortcut is covered along with the text it inserts.
    struct Case {
        const char* name;
        QString copied;
        QString before;  // "^" marks the caret
        QString after;
        bool source;     // the source view, where a table shows its rows
    };
    // Each copied text except none-ending variants ends in a line feed, and that last line feed is
    // what keeps the line under the caret apart. In the code case the four leading spaces matter
    // as well: without them the first line would turn into a paragraph.
    const Case cases[] = {
        {"a whole line before a line", QStringLiteral("copied whole line\n"), QStringLiteral("^existing line"),
         QStringLiteral("copied whole line\nexisting line"), false},
        {"a table row before a row", QStringLiteral("| 2 | y |\n"),
         QStringLiteral("| a | b |\n|---|---|\n^| 3 | z |\n"),
         QStringLiteral("| a | b |\n|---|---|\n| 2 | y |\n| 3 | z |\n"), true},
        {"indented code", QStringLiteral("    indented code\n    second\n"), QStringLiteral("Text\n\n^\nMore"),
         QStringLiteral("Text\n\n    indented code\n    second\n\nMore"), false},
        {"nested list items", QStringLiteral("  - inner\n  - other\n"), QStringLiteral("- outer\n^"),
         QStringLiteral("- outer\n  - inner\n  - other\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditorParams params;
        // The table row case needs the caret between two rows, a place that belongs to the text as
        // written.
        if (c.source)
            params.configuration.renderingMode = RenderingMode::source;
        const qsizetype caret = c.before.indexOf(u'^');
        BoundEditor e(QString(c.before).remove(u'^'), std::move(params));
        e.caret(caret);
        copy(c.copied);
        QTest::keyClick(&e.view(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(e.view().string(), c.after);
        // The caret ends right behind the pasted text, moved by exactly its length. For the nested
        // items that is 8 + 20 = 28, so nothing was trimmed or added on the way.
        EXPECT_EQ(e.view().selectedRange(), (TextRange{caret + c.copied.size(), 0}));
        e.settle();
        EXPECT_EQ(e.bound, c.after);
    }
}

// List lines pasted onto an empty item (the one Return just made) take its
// place: their first marker stands for the item's, and each line keeps its
// place among the others at the item's indentation. Onto an item with text,
// or with text that is no list, the paste goes in as copied.
TEST(Paste, ListLinesPastedOntoAnEmptyItemTakeItsPlace) {
    struct Case {
        const char* name;
        QString text;  // the caret at its end, before Return
        QString copied;
        QString after;
    };
    // The copied lines lose the indentation they share and take the item's. "  - c" and "    - d"
    // share two spaces and become "- c" and "  - d". Under the nested item two spaces are added
    // instead, so "  - d" ends up with four. The first copied marker replaces the item's whole
    // marker, a task box included, while plain words go in behind it.
    const Case cases[] = {
        {"nested, under a nested item", QStringLiteral("- a\n  - b"), QStringLiteral("- c\n  - d\n"),
         QStringLiteral("- a\n  - b\n  - c\n    - d\n")},
        {"copied indented", QStringLiteral("- a"), QStringLiteral("  - c\n    - d"), QStringLiteral("- a\n- c\n  - d")},
        {"numbers onto a bullet", QStringLiteral("- a"), QStringLiteral("1. c\n2. d"), QStringLiteral("- a\n1. c\n2. d")},
        {"onto a task", QStringLiteral("- [ ] a"), QStringLiteral("- [x] c"), QStringLiteral("- [ ] a\n- [x] c")},
        {"words, no list", QStringLiteral("- a"), QStringLiteral("c\nd"), QStringLiteral("- a\n- c\nd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundEditor e(c.text);
        e.caret(c.text.size());
        // Return is pressed for real, so the empty item has the indentation and marker the editor
        // itself gives it.
        QTest::keyClick(&e.view(), Qt::Key_Return);
        const QString item = e.view().string();
        // A bare line feed would mean that the list was not continued, and the rest of the case
        // would then test an ordinary paste.
        ASSERT_NE(item, c.text + u'\n') << "Return made no item";
        copy(c.copied);
        QTest::keyClick(&e.view(), Qt::Key_V, Qt::ControlModifier);
        // Compared as std::string, so a failure prints readable text.
        EXPECT_EQ(e.view().string().toStdString(), c.after.toStdString());
        e.settle();
        EXPECT_EQ(e.bound, c.after);
        // One undo gives back the empty item.
        QTest::keyClick(&e.view(), Qt::Key_Z, Qt::ControlModifier);
        // Replacing the marker and inserting the lines must be one undo step. With two, this
        // single undo would leave a state in between.
        EXPECT_EQ(e.view().string(), item);
    }
    // Onto an item that holds text the paste goes in after it, as copied.
    BoundEditor e(QStringLiteral("- a"));
    // Offset 3 is the end of "- a". The copied marker stays and no line feed is put in, which
    // gives "- a- c".
    e.caret(3);
    copy(QStringLiteral("- c"));
    QTest::keyClick(&e.view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.view().string(), QStringLiteral("- a- c"));
}

// Tests the HTML reader alone: htmlPieces() splits the HTML into tables and text, and markdown()
// joins the pieces. Neither clipboard nor editor takes part, so each row shows the exact Markdown.
TEST(Paste, PastedHTMLReadsAsABrowserShowsIt) {
    struct Case {
        const char* name;
        QString html;
        QString markdown;
    };
    // The first row becomes the head even when it is made of td cells, and short rows are filled
    // up to the full width. Runs of blanks, hard spaces included, shrink to one and are trimmed at
    // the cell's ends. Blocks and breaks inside a cell turn into a space, but inline tags do not:
    // "<i>c</i>d" reads "cd". Text outside tables keeps its paragraphs apart with a blank line,
    // and "pre" keeps its spaces. Characters that Markdown would read as markup get a backslash.
    const Case cases[] = {
        {"named and numeric entities", QStringLiteral("<table><tr><td>caf&eacute; &#8364;5</td>"
                                                      "<td>&mdash;&#x2026;&amp;lt; &nbsp;x&nbsp;</td></tr></table>"),
         QStringLiteral("| caf\u00E9 \u20AC5 | \u2014\u2026&lt; x |\n|---|---|")},
        {"nested lists in a cell read as their items' words",
         QStringLiteral("<table><tr><th>Steps</th></tr><tr><td><ul><li>one<ul><li>one.a</li></ul></li>"
                        "<li>two</li></ul></td></tr></table>"),
         QStringLiteral("| Steps |\n|---|\n| one one.a two |")},
        {"blocks and breaks inside a cell are kept apart",
         QStringLiteral("<table><tr><td><p>a</p><p>b <i>c</i>d</p>e<br>f</td></tr></table>"),
         QStringLiteral("| a b cd e f |\n|---|")},
        {"a table inside a list", QStringLiteral("<ul><li>Prices<table><tr><td>tea</td><td>2</td></tr></table></li></ul>"),
         QStringLiteral("Prices\n\n| tea | 2 |\n|---|---|")},
        {"a table inside a cell gives its text to the cell",
         QStringLiteral("<table><tr><td>out</td><td><table><tr><td>in 1</td><td>in 2</td></tr></table></td></tr>"
                        "<tr><td>next</td></tr></table>"),
         QStringLiteral("| out | in 1 in 2 |\n|---|---|\n| next |  |")},
        {"cells and rows left open", QStringLiteral("<table><tr><td>a<b>b</td><td>c</i>d<tr><td>e</table>"),
         QStringLiteral("| ab | cd |\n|---|---|\n| e |  |")},
        {"head and body rows", QStringLiteral("<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>b</td></tr>"
                                              "</tbody></table>"),
         QStringLiteral("| h |\n|---|\n| b |")},
        {"scripts, styles and comments are not text",
         QStringLiteral("<style>td{color:red}</style><table><tr><td>x<script>alert('|</td>')</script>"
                        "<style>p{}</style><!-- | -->y</td></tr></table>"),
         QStringLiteral("| xy |\n|---|")},
        {"a character set named by the page changes nothing",
         QStringLiteral("<meta charset=\"iso-8859-1\"><table><tr><td>caf\u00E9</td></tr></table>"),
         QStringLiteral("| caf\u00E9 |\n|---|")},
        {"an empty class attribute in a broken table",
         QStringLiteral("<TABLE><TR class=><td>x<//d><r><td>x</td>[<tatr><td>x<tt</ttt</td"),
         QStringLiteral("| x/d> x \\[ x |\n|---|")},
        {"Markdown in cells is escaped",
         QStringLiteral("<table><tr><td>2*3*4</td><td>snake_case</td><td>`a` \\ |</td>"
                        "<td>&lt;b&gt; [x](y) $5 ~~</td></tr></table>"),
         QStringLiteral("| 2\\*3\\*4 | snake\\_case | \\`a\\` \\\\ \\| | \\<b> \\[x\\](y) \\$5 \\~\\~ |\n|---|---|---|---|")},
        {"tables, and the text around them as a browser lays it out",
         QStringLiteral("<h1>Prices</h1>\n<p>As of\n  <b>May</b>:</p><table><tr><td>tea</td></tr></table>"
                        "<div>a</div><div>b<br>c<br><br>d</div>\n<table><tr><td>cake</td></tr></table>"
                        "<pre>  x\n    y</pre><p>&#8226; dot list, * kept</p>"),
         QStringLiteral("Prices\n\nAs of May:\n\n| tea |\n|---|\n\na\nb\nc\n\nd\n\n| cake |\n|---|\n\n"
                        "  x\n    y\n\n- dot list, * kept")},
        {"a table without cells", QStringLiteral("<table><tr></tr></table>"), QString()},
        {"no table", QStringLiteral("<p>caf&eacute;</p>"), QStringLiteral("caf\u00E9")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasteHandling::markdown(PasteHandling::htmlPieces(c.html)), c.markdown) << c.name;
}

namespace {

// Every formula typesets, so a "$" left unescaped in a cell shows as a picture.
class EveryFormulaTypesets final : public LatexRenderer {
public:
    // Answers any source with the same 8 by 8 picture and never declines. Whatever the styler
    // takes for a formula is thus replaced by an image and no longer matches the copied text.
    std::optional<LatexRenderResult> render(const QString&, double, const MarkdownEditorTheme&) const override {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        return LatexRenderResult{image, QSizeF(8, 8), 0};
    }
};

}  // namespace

// A pasted cell reads back, through the editor's own table and inline Markdown,
// as the text that was copied.
TEST(Paste, PastedCellsReadBackAsTheCopiedText) {
    // Each text holds something Markdown would read as markup, or a backslash or pipe that could
    // break the table row. It goes out as HTML, comes back as a Markdown cell, and is then styled
    // as the editor styles it.
    const QStringList texts{
        QStringLiteral("a|b"),           QStringLiteral("back\\slash \\n"), QStringLiteral("\\|"),
        QStringLiteral("ends in \\"),   QStringLiteral("2*3*4"),             QStringLiteral("**not bold**"),
        QStringLiteral("snake_case_name"), QStringLiteral("_a_ __b__"),       QStringLiteral("`not code`"),
        QStringLiteral("<b>not a tag</b>"), QStringLiteral("[not](a link)"),  QStringLiteral("![no](picture)"),
        QStringLiteral("$x$ and $y$"),   QStringLiteral("~~not struck~~"),    QStringLiteral("&lt; stays"),
        QStringLiteral("{.small} (x)"),  QStringLiteral("caf\u00E9 \u263A"),
    };
    // The first row is a head of its own, so the texts fill the body rows and row i belongs to
    // texts[i].
    QString html = QStringLiteral("<table><tr><th>Text</th></tr>");
    // Escaped for HTML, so the browser's side of the trip gives back the exact text and any
    // difference comes from the Markdown side.
    for (const QString& text : texts)
        html += QStringLiteral("<tr><td>") + text.toHtmlEscaped() + QStringLiteral("</td></tr>");
    html += QStringLiteral("</table>");
    BoundEditor e(QString{});
    // The plain flavour has neither tab nor pipe, so the HTML is the one that gets pasted.
    copy(QStringLiteral("x"), html);
    e.view().paste();

    const std::optional<MarkdownTable> table = MarkdownTable::fromSource(e.view().string());
    ASSERT_TRUE(table) << e.view().string().toStdString();
    // An assert, since the loop below uses the index of a text as the index of a row. A pipe left
    // unescaped would not change this count, but it would cut the cell short and fail in the loop.
    ASSERT_EQ(table->rows.size(), texts.size()) << e.view().string().toStdString();
    const EveryFormulaTypesets latex;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& source = table->rows[i][0];
        const CellText shown = MarkdownStyler::tableCellText(source, e.view().baseFont(), false,
                                                             e.view().configuration().theme, MarkdownColor::clearColor(),
                                                             &latex, Appearance::light);
        // Compares what a reader sees, not the source. "2*3*4" is written as "2\*3\*4", and the
        // backslashes must be gone again once the cell is shown.
        EXPECT_EQ(shown.plainText(), texts[i]) << "written as " << source.toStdString();
    }
}

// Hostile clipboard HTML ends in bounded time and memory, whatever its depth.
TEST(Paste, DeepOrHugeHTMLIsReadWithinItsCaps) {
    const QString table = QStringLiteral("<table><tr><td>a</td></tr></table>");
    // Each piece opens elements and closes none, so repeating it gives nesting 200,000 levels
    // deep. A reader that called itself for each level would run out of stack here.
    for (const char* piece : {"<div>", "<b>", "<table><tr><td>", "<ul><li>", "<pre>"}) {
        SCOPED_TRACE(piece);
        const QString deep = QString::fromLatin1(piece).repeated(200'000) + table;
        // Whether the table at the bottom is still found is left open. The test asks that reading
        // comes to an end and that a table it does return is a Markdown one.
        for (const PasteHandling::HTMLPiece& found : PasteHandling::htmlPieces(deep)) {
            if (found.kind == PasteHandling::HTMLPiece::Kind::table) {
                EXPECT_TRUE(found.markdown.startsWith(u'|'));
            }
        }
    }
    // Past the size a clipboard's HTML may have, the plain flavour is pasted.
    const QString huge = table + QString(9 * 1024 * 1024, u'x');
    // The table at the front is well formed, yet it is not returned either: HTML over the limit is
    // dropped as a whole rather than cut.
    EXPECT_TRUE(PasteHandling::htmlPieces(huge).isEmpty());
}

// Covers where the hook's Markdown goes in, how the step is named, and what happens when the hook
// has no answer.
TEST(Paste, AnImageGoesOnItsOwnLinesAsOneNamedStep) {
    int asked = 0;
    // Counts its calls and declines by returning nullopt when the payload holds no image. It
    // ignores the image's content, so the inserted text is known beforehand.
    const auto hook = [&](const QMimeData& data) -> std::optional<QString> {
        ++asked;
        if (!PasteboardImageReader::imageData(data))
            return std::nullopt;
        return QStringLiteral("![](shot.png)");
    };
    // Put on the clipboard once for the first three blocks below. The last block replaces it with
    // text.
    copy({}, {}, {}, {{QStringLiteral("image/png"), encoded(picture(), "PNG")}});
    {
        BoundEditor e(QStringLiteral("abcd"));
        EXPECT_FALSE(e.view().canPaste()) << "an image without a hook pastes nothing";
        e.view().setPasteImageHandler(hook);
        EXPECT_TRUE(e.view().canPaste());
        e.caret(2);
        e.view().paste();
        EXPECT_EQ(e.view().string(), QStringLiteral("ab\n![](shot.png)\ncd"));
        // "ab" and a line feed take 3 characters, the image 13 and the line feed after it 1, so
        // the caret stands at 17, right before "cd".
        EXPECT_EQ(e.view().selectedRange(), (TextRange{17, 0}));
        EXPECT_EQ(e.view().undoActionName(), QStringLiteral("Paste Image"));
        // One undo takes back the image together with both line feeds around it.
        e.view().undo();
        EXPECT_EQ(e.view().string(), QStringLiteral("abcd"));
    }
    {
        BoundEditor e(QString{});
        e.view().setPasteImageHandler(hook);
        // In an empty text there is nothing to keep apart, so no line feed goes in on either side.
        e.view().paste();
        EXPECT_EQ(e.view().string(), QStringLiteral("![](shot.png)"));
    }
    {
        // Between whole lines no line feed is added.
        BoundEditor e(QStringLiteral("a\nb"));
        e.view().setPasteImageHandler(hook);
        // Offset 2 is the start of the line "b". The break before it is already there, so the
        // image gets just the one that parts it from "b".
        e.caret(2);
        e.view().paste();
        EXPECT_EQ(e.view().string(), QStringLiteral("a\n![](shot.png)\nb"));
    }
    {
        // A hook that declines lets the text through.
        BoundEditor e(QString{});
        e.view().setPasteImageHandler(hook);
        copy(QStringLiteral("words"));
        e.view().paste();
        EXPECT_EQ(e.view().string(), QStringLiteral("words"));
    }
    // One call for each of the four pastes. canPaste() was asked with the hook set too, so it must
    // answer without running the hook, which could have side effects such as saving a file.
    EXPECT_EQ(asked, 4);
}

TEST(Paste, ACopiedTextFileEnablesPasteAndPastesItsText) {
    QTemporaryDir dir;
    // The extension is in capitals and must still count as a text file's.
    const QString notes = writeFile(dir, QStringLiteral("NOTES.MD"), "# Notes\n\n\n\n\u2022 one\n");
    // The last byte is not valid UTF-8 on its own, so the reader has to fall back to Latin-1 to
    // get the accented letter.
    const QString latin = writeFile(dir, QStringLiteral("old.txt"), "caf\xe9");
    const QString pdf = writeFile(dir, QStringLiteral("paper.pdf"), "%PDF-1.4");
    BoundEditor e(QString{});
    // The PDF comes first in the list, so the search has to go past a file it cannot use to reach
    // the notes.
    copy({}, {}, {QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(notes)});
    EXPECT_TRUE(e.view().canPaste());
    e.view().paste();
    // File text is treated like copied text: the blank lines stay as they are and the bullet glyph
    // becomes a Markdown marker.
    EXPECT_EQ(e.view().string(), QStringLiteral("# Notes\n\n\n\n- one\n"));

    BoundEditor f(QString{});
    copy({}, {}, {QUrl::fromLocalFile(latin)});
    f.view().paste();
    EXPECT_EQ(f.view().string(), QStringLiteral("caf\u00e9"));

    // Other files paste as a plain text view pastes them: their addresses.
    BoundEditor g(QString{});
    copy({}, {}, {QUrl::fromLocalFile(pdf)});
    g.view().paste();
    // With no text file in the list there is nothing to read, and the address goes in unchanged.
    EXPECT_EQ(g.view().string(), QUrl::fromLocalFile(pdf).toString());

    // A file of that name that is not a regular file is never read (a FIFO
    // would keep its reader waiting for good), nor one past the bound.
    const QString fifo = dir.filePath(QStringLiteral("pipe.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = writeFile(dir, QStringLiteral("huge.txt"), "x");
    // One byte is written and the file is then stretched to 9 MiB, so its size passes the bound
    // without that much data being written by the test.
    ASSERT_TRUE(QFile::resize(huge, 9 * 1024 * 1024));
    // Four addresses with text file names or a folder's form, each unusable for another reason: no
    // such file, a directory, a pipe, and a file that is too large. They share one payload, so a
    // single one accepted would fail the test.
    copy({}, {}, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.md"))),
                  QUrl::fromLocalFile(dir.path() + QStringLiteral("/")), QUrl::fromLocalFile(fifo),
                  QUrl::fromLocalFile(huge)});
    EXPECT_FALSE(PasteHandling::textFileContents(*QApplication::clipboard()->mimeData()));
    // Paste must not be offered for these files either, or the command would be enabled and then
    // find nothing to read.
    EXPECT_FALSE(PasteHandling::canPasteBeyondText(*QApplication::clipboard()->mimeData(), false));
}

TEST(Paste, AReadOnlyEditorPastesNothing) {
    // The parameters are built in a lambda called on the spot, since just one field differs from
    // the defaults.
    BoundEditor e(QStringLiteral("keep"), [] {
        MarkdownEditorParams p;
        p.isEditable = false;
        return p;
    }());
    copy(QStringLiteral("more"), tableHTML);
    // paste() is called directly, not through a key, so the refusal has to come from the view
    // itself. Both a plain text and a table are on offer.
    e.view().paste();
    EXPECT_EQ(e.view().string(), QStringLiteral("keep"));
}

TEST(PasteboardImageReader, FilesAndImageFlavours) {
    QTemporaryDir dir;
    const QImage image = picture();
    // These three paths are only put together; no file is written. An image file is therefore
    // recognised by its name, and "shot.PNG" shows that the case of the extension does not matter.
    const QUrl jpeg = QUrl::fromLocalFile(dir.filePath(QStringLiteral("photo.jpeg")));
    const QUrl text = QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")));
    const QUrl png = QUrl::fromLocalFile(dir.filePath(QStringLiteral("shot.PNG")));
    // Builds a payload that stays off the clipboard, so the caller owns it. In the calls below it
    // lives until the end of the full expression, long enough for the reader to return its result.
    const auto payload = [](const QList<QUrl>& urls, const QList<std::pair<QString, QByteArray>>& raw,
                            const QString& plain = {}) {
        auto data = std::make_unique<QMimeData>();
        if (!urls.isEmpty())
            data->setUrls(urls);
        for (const auto& [type, bytes] : raw)
            data->setData(type, bytes);
        if (!plain.isNull())
            data->setText(plain);
        return data;
    };
    EXPECT_EQ(PasteboardImageReader::imageFileURL(*payload({jpeg}, {})), jpeg);
    EXPECT_FALSE(PasteboardImageReader::imageFileURL(*payload({text}, {})));
    // The first address is a text file, so the reader must look through the list and not just at
    // its front.
    EXPECT_EQ(PasteboardImageReader::imageFileURL(*payload({text, png}, {})), png);
    EXPECT_TRUE(PasteboardImageReader::canPasteImage(*payload({jpeg}, {})));

    // Decodes strictly as PNG, so a flavour handed on in its own format would give a null image
    // and fail. The conversion to RGB32 brings the result to the format of picture(), and no data
    // gives a null image too.
    const auto decoded = [](const std::optional<QByteArray>& bytes) {
        return bytes ? QImage::fromData(*bytes, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
    };
    const QByteArray pngBytes = encoded(image, "PNG");
    // Compares bytes rather than pixels: a PNG that was decoded and written again could look the
    // same and still fail here.
    EXPECT_EQ(PasteboardImageReader::imageData(*payload({}, {{QStringLiteral("image/png"), pngBytes}})), pngBytes)
        << "PNG is taken as it is";
    const QByteArray tiff = encoded(image, "TIFF");
    // Without a TIFF writer the bytes are empty, and the next check could not tell a reader's
    // error from an absent plugin.
    ASSERT_FALSE(tiff.isEmpty()) << "no TIFF image plugin";
    EXPECT_EQ(decoded(PasteboardImageReader::imageData(
                  *payload({}, {{QStringLiteral("image/png"), {}}, {QStringLiteral("image/tiff"), tiff}}))),
              image)
        << "empty PNG falls through to TIFF";
    EXPECT_EQ(decoded(PasteboardImageReader::imageData(
                  *payload({}, {{QStringLiteral("image/bmp"), encoded(image, "BMP")}}))),
              image);
    // An image set by a Qt program travels as a QImage and not as encoded bytes, so it takes a
    // path of its own and has to be written as PNG.
    auto qtImage = std::make_unique<QMimeData>();
    qtImage->setImageData(image);
    EXPECT_EQ(decoded(PasteboardImageReader::imageData(*qtImage)), image);

    // Bytes of an unknown type next to a text are no picture. If they were taken for one, an
    // ordinary text paste would be handed to the image hook.
    const auto plain = payload({}, {{QStringLiteral("application/octet-stream"), "not a picture"}}, QStringLiteral("x"));
    EXPECT_FALSE(PasteboardImageReader::imageData(*plain));
    EXPECT_FALSE(PasteboardImageReader::canPasteImage(*plain));
}

// Drops a payload of local files on the text view at the start of the text.
void dropFiles(NativeTextView& view, const QList<QUrl>& urls, QPoint at = {}) {
    // The payload lives on the stack and is gone when this function returns. The hook runs on a
    // later turn, so the view has to take the addresses out during the drop.
    QMimeData data;
    data.setUrls(urls);
    // A null point means the caller gave none, and the drop goes to the caret rectangle at the
    // start of the text. QPoint(0, 0) is null as well, so that corner cannot be asked for.
    const QPoint point = at.isNull() ? view.cursorRect(QTextCursor(view.document())).center() : at;
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // As in a real drag, the drop is sent only if the view accepted the move. A view that refuses
    // the files therefore sees no drop event at all.
    if (!move.isAccepted())
        return;
    QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
}

// Holds real files and a hook that does not answer by itself. asked and pending grow together, so
// one index names a drop's files and its reply, and a test can edit or close the editor in
// between.
struct DropFixture {
    QTemporaryDir dir;
    QList<QUrl> urls;
    QList<QList<DroppedFile>> asked;
    QList<FileDrop::Reply> pending;

    // Every file gets the same PDF header, whatever its name, so the content type can be told from
    // the content. The directory is a member and keeps the files until the test ends.
    explicit DropFixture(const QStringList& names) {
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(writeFile(dir, name, "%PDF-1.4\n")));
    }
    // A hook that answers with one link per file when told to.
    FileDrop::Hook hook() {
        // Captures the fixture itself, so the fixture has to outlive the editor that holds the
        // hook. The tests declare it first for that.
        return [this](const QList<DroppedFile>& files, FileDrop::Reply reply) {
            asked.append(files);
            pending.append(std::move(reply));
        };
    }
    // The reply is kept after the call, so a test can answer the same drop a second time.
    void answer(int index) {
        QStringList links;
        for (const DroppedFile& file : asked[index])
            links.append(file.markdownLink(file.name()));
        pending[index](links.join(u' '));
    }
};

// Runs once with one file and once with three, because the undo name has a singular and a plural.
TEST(FileDrop, FilesInsertAsOneNamedUndoStep) {
    for (const QStringList& names : {QStringList{QStringLiteral("a.pdf")},
                                     QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.png"),
                                                 QStringLiteral("README")}}) {
        SCOPED_TRACE(names.join(u',').toStdString());
        DropFixture f(names);
        BoundEditor e(QStringLiteral("text"));
        e.view().setDropFilesHook(f.hook());
        // The drop goes to the start of the text, so the links are expected in front of "text".
        dropFiles(e.view(), f.urls);
        EXPECT_TRUE(f.asked.isEmpty()) << "the hook runs on a later turn";
        // Lets the queued hook call run. The assert on the count comes next, as the lines after it
        // index the first drop.
        QApplication::processEvents();
        ASSERT_EQ(f.asked.size(), 1);
        ASSERT_EQ(f.asked[0].size(), names.size());
        EXPECT_EQ(f.asked[0][0].contentType(), QStringLiteral("application/pdf"))
            << "the type is read from the file";
        f.answer(0);
        // The links come from markdownLink(): a picture link for "b.png", an ordinary one for a
        // name without an extension. The spaces between them come from the fixture's answer, and
        // nothing is added before "text".
        const QString expected = names.size() == 1
                                     ? QStringLiteral("[a.pdf](a.pdf)text")
                                     : QStringLiteral("[a.pdf](a.pdf) ![](b.png) [README](README)text");
        EXPECT_EQ(e.view().string(), expected);
        EXPECT_EQ(e.view().undoActionName(), names.size() == 1 ? QStringLiteral("Insert File") : QStringLiteral("Insert Files"));
        e.settle();
        e.view().undo();
        EXPECT_EQ(e.view().string(), QStringLiteral("text"));
        e.settle();
        // The undo has to reach the bound string too, not just the view.
        EXPECT_EQ(e.bound, QStringLiteral("text"));
    }
}

// Each waiting drop keeps its own place in the text, and that place has to move with the edits
// made before the answer comes.
TEST(FileDrop, APendingDropLandsWhereItWasDroppedAfterLaterEdits) {
    DropFixture f({QStringLiteral("a.pdf"), QStringLiteral("b.pdf")});
    BoundEditor e(QStringLiteral("first\nsecond"));
    NativeTextView& view = e.view();
    view.setDropFilesHook(f.hook());
    // Two drops: at the start of "second" and at the start of the text.
    FileDrop::insertDroppedFiles(view, {DroppedFile(f.urls[0])}, 6, f.hook());
    // insertDroppedFiles() is called directly, so the two offsets are exact and do not depend on
    // the layout.
    FileDrop::insertDroppedFiles(view, {DroppedFile(f.urls[1])}, 0, f.hook());
    QApplication::processEvents();
    ASSERT_EQ(f.pending.size(), 2);
    // The person types above the first drop point and deletes below it meanwhile.
    e.caret(5);
    // Five characters go in at 5, before the first drop's place, which moves from 6 to 11. The
    // second drop's place at 0 lies before them and stays.
    QTest::keyClicks(&view, QStringLiteral(" line"));
    // "second" now starts at 11, so removing two characters at 12 leaves "sond". The edit lies
    // behind both places and moves neither.
    view.applyUserEdit({12, 2}, {});
    ASSERT_EQ(view.string(), QStringLiteral("first line\nsond"));
    f.answer(0);
    EXPECT_EQ(view.string(), QStringLiteral("first line\n[a.pdf](a.pdf)sond"));
    // Put in at 0, so it is this answer that pushes the first link along, not the other way round.
    f.answer(1);
    EXPECT_EQ(view.string(), QStringLiteral("[b.pdf](b.pdf)first line\n[a.pdf](a.pdf)sond"));
    // A second answer of the same drop is ignored.
    f.answer(1);
    EXPECT_EQ(view.string(), QStringLiteral("[b.pdf](b.pdf)first line\n[a.pdf](a.pdf)sond"));
    // An empty answer inserts nothing.
    FileDrop::insertDroppedFiles(view, {DroppedFile(f.urls[0])}, 0, f.hook());
    QApplication::processEvents();
    // The third drop's reply is the last one in the list. It gets an empty string, as from a hook
    // that has nothing to insert.
    f.pending.back()(QString());
    EXPECT_EQ(view.string(), QStringLiteral("[b.pdf](b.pdf)first line\n[a.pdf](a.pdf)sond"));
}

TEST(FileDrop, AnswerAfterTheEditorIsGoneIsIgnored) {
    DropFixture f({QStringLiteral("a.pdf")});
    // The text the editor is bound to outlives the editor here.
    QString text = QStringLiteral("x");
    // Counts the writes to the binding, so a late write is noticed even if it put back the same
    // text.
    int writes = 0;
    MarkdownEditorParams params;
    params.text = {[&] { return text; }, [&](const QString& t) {
                       text = t;
                       ++writes;
                   }};
    params.documentId = QStringLiteral("A");
    // Held by a unique_ptr, so the test decides when the editor goes, while the reply and the
    // bound text live on.
    auto editor = std::make_unique<MarkdownEditorWidget>(std::move(params));
    FileDrop::insertDroppedFiles(*editor->textView(), {DroppedFile(f.urls[0])}, 0, f.hook());
    QApplication::processEvents();
    ASSERT_EQ(f.pending.size(), 1);
    editor.reset();
    // Taken after the editor is gone, so a write made while it was closing is not put down to the
    // late answer.
    const int writesBefore = writes;
    f.answer(0);  // must not touch the deleted view
    // Gives work that the answer may have queued a chance to run before the checks.
    QApplication::processEvents();
    EXPECT_EQ(writes, writesBefore);
    EXPECT_EQ(text, QStringLiteral("x"));
}

TEST(FileDrop, ReadOnlyOrHooklessEditorsTakeNoFiles) {
    DropFixture f({QStringLiteral("a.pdf")});
    MarkdownEditorParams readOnly;
    readOnly.isEditable = false;
    // The hook is set here as well, so it is the read-only state alone that keeps the files out.
    BoundEditor e(QStringLiteral("keep"), readOnly);
    e.view().setDropFilesHook(f.hook());
    dropFiles(e.view(), f.urls);
    QApplication::processEvents();
    EXPECT_TRUE(f.asked.isEmpty());
    EXPECT_EQ(e.view().string(), QStringLiteral("keep"));

    // Without a hook the drop is a plain text view's: the file's address as text.
    BoundEditor hookless(QStringLiteral("keep"));
    // No fixture hook is set on this editor, and asked is still empty from the part before, which
    // the last check of the test relies on.
    dropFiles(hookless.view(), f.urls);
    QApplication::processEvents();
    EXPECT_EQ(hookless.view().string(), f.urls[0].toString() + QStringLiteral("keep"));

    // Web links are no files.
    BoundEditor web(QStringLiteral("keep"));
    web.view().setDropFilesHook(f.hook());
    // The address ends in ".pdf" but is not local, so the name alone must not make it a dropped
    // file.
    dropFiles(web.view(), {QUrl(QStringLiteral("https://example.com/a.pdf"))});
    QApplication::processEvents();
    EXPECT_TRUE(f.asked.isEmpty());
}

TEST(FileDrop, AFileWithoutExtensionOrKnownContentHasNoType) {
    QTemporaryDir dir;
    // The length is given because the bytes are data and not a text. With no extension and no
    // known pattern there is nothing to tell a type from.
    const QString blob = writeFile(dir, QStringLiteral("blob"), QByteArray("\x01\x02\x03\xff\xfe", 5));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(blob)});
    const std::optional<QList<DroppedFile>> files = FileDrop::droppedFiles(data, true, true);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1);
    // An unknown type is nullopt and not a made-up default, and the file is still in the list
    // under its name, so a hook can decide for itself.
    EXPECT_FALSE(files->front().contentType());
    EXPECT_EQ(files->front().name(), QStringLiteral("blob"));
}

}  // namespace
}  // namespace scrivlet
