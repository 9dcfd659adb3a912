// Renders a showcase Markdown document through the editor's styling and layout
// into PNG files, in formatted and source modes, light and dark. Usage:
//   markdown-styling-screenshots <output folder>
#include "ShowcaseProviders.h"

#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cstdio>

using namespace scrivlet;

namespace {

// The wording is tied to showcaseShot(), which finds its caret position by the first "**bold**";
// that must stay on the emphasis line, ahead of the one in the list. The text ends without a
// newline so that the unfinished link is the very end of the document.
const QString showcase = QStringLiteral(
    "# Field notes\n"
    "## Styling *as you type*\n"
    "Plain text with **bold**, *italic*, ***both***, ~~struck~~ and `inline code`. "
    "A [link to the docs](https://example.com/docs) and a bare www.example.org address.\n"
    "\n"
    "An escaped \\*star\\*, and inline math $e^{i\\pi} + 1 = 0$ on the baseline, then the text goes on.\n"
    "\n"
    "<!-- a comment line, hidden -->\n"
    "\n"
    "### Lists\n"
    "- First bullet\n"
    "- Second bullet with **bold**\n"
    "  - Nested bullet\n"
    "1. Numbered one\n"
    "2. Numbered two\n"
    "- [x] Checked task\n"
    "- [ ] Open task\n"
    "1. [ ] Numbered task\n"
    "\n"
    "> A quote at level one\n"
    "> > Level two, with $x^2$ inside\n"
    "> > > Level three\n"
    "\n"
    "---\n"
    "```python\n"
    "def area(radius):\n"
    "    # the usual formula\n"
    "    return 3.14159 * radius ** 2\n"
    "print(area(2), \"cm\")\n"
    "```\n"
    "$$\n"
    "\\sum_{i=0}^{n} i = \\frac{n(n+1)}{2}\n"
    "$$\n"
    "![Mountains|420](mountains.png)\n"
    "\n"
    "![Diagram](diagram.png){.center}\n"
    "\n"
    "A star ![star](star.png){.icon} inline, and an unfinished [link in progress");

// Builds a fresh configuration with its own provider objects for each call, so editors shown side
// by side can differ in checkbox shape without affecting one another.
MarkdownEditorConfiguration configuration(CheckboxStyle::Shape shape, RenderingMode mode) {
    MarkdownEditorConfiguration config = MarkdownEditorConfiguration::defaults();
    // Before "::" the compiler looks only for namespaces and types, so this names the namespace
    // although a string constant called showcase is in scope.
    config.services.latex = std::make_shared<showcase::SketchLatexRenderer>();
    config.services.images = std::make_shared<showcase::GeneratedImageProvider>();
    config.services.syntaxHighlighter = std::make_shared<showcase::KeywordHighlighter>();
    config.checkbox.shape = shape;
    // Only the rounded square gets its own size factor; the other shapes keep the default.
    if (shape == CheckboxStyle::Shape::roundedSquare)
        config.checkbox.sizeFromFontHeightFactor = 0.9;
    config.renderingMode = mode;
    return config;
}

// Switches the editor's appearance source and the Qt palette together, so that text, markers and
// window background agree. Call it before making an editor, because the providers pick their
// colours from the current appearance when they run.
void setAppearance(Appearance appearance) {
    // The value is captured by copy, since the source is called long after this function has
    // returned.
    MarkdownPlatform::setAppearanceSource([appearance] { return std::optional<Appearance>(appearance); });
    QPalette palette;
    if (appearance == Appearance::dark) {
        palette.setColor(QPalette::Window, QColor(36, 36, 38));
        palette.setColor(QPalette::Base, QColor(30, 30, 30));
        palette.setColor(QPalette::Text, QColor(235, 235, 235));
        palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
        palette.setColor(QPalette::Highlight, QColor(40, 80, 140));
    } else {
        palette.setColor(QPalette::Window, QColor(246, 246, 246));
        palette.setColor(QPalette::Base, QColor(255, 255, 255));
        palette.setColor(QPalette::Text, QColor(20, 20, 20));
        palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
        palette.setColor(QPalette::Highlight, QColor(179, 215, 255));
    }
    QApplication::setPalette(palette);
}

// An editor showing `text` (its own copy, bound to the editor), sized to its whole document.
MarkdownEditorWidget* makeEditor(QWidget* parent, const QString& text, const MarkdownEditorConfiguration& config,
                                 int width, bool editable = true) {
    // The getter and the setter share this string and keep it alive for as long as either exists.
    // Edits go into it and leave the caller's text alone.
    auto bound = std::make_shared<QString>(text);
    MarkdownEditorParams params;
    params.text = {[bound] { return *bound; }, [bound](const QString& t) { *bound = t; }};
    params.configuration = config;
    params.fontName = QStringLiteral("system");
    params.fontSize = 14;
    params.documentId = QStringLiteral("showcase");
    params.isEditable = editable;
    auto* editor = new MarkdownEditorWidget(std::move(params), parent);
    // The width is fixed first because line wrapping, and so the height measured by fitHeight(),
    // depends on it.
    editor->setFixedWidth(width);
    return editor;
}

// Sets the height so that the whole document fits without scrolling. Call it after the width, the
// text and the caret are set, since each of them can change the layout.
void fitHeight(MarkdownEditorWidget* editor) {
    // The huge limit lies beyond the end of the document, so all of it is laid out before its size
    // is read.
    editor->textView()->markdownLayout().ensureLayout(1e9);
    // The conversion drops the fraction and the 24 extra units more than cover it: a height of
    // 600.7 gives 624.
    editor->setFixedHeight(int(editor->textView()->markdownLayout().documentSize().height()) + 24);
}

// Selects from `extra` characters after the start of the first occurrence of `before`; a length of
// zero gives a plain caret. The text must contain `before`, since indexOf() returns -1 otherwise
// and the position would be counted from there. With "**bold**" and 3, the caret lands between "b"
// and "o".
void placeCaret(MarkdownEditorWidget* editor, const QString& before, int extra, int selectLength = 0) {
    NativeTextView* view = editor->textView();
    view->setSelectedRange({view->string().indexOf(before) + extra, selectLength});
}

// Shows the window, grabs it and writes the file. The result is printed and also returned, so that
// main() can turn it into the exit code.
bool save(QWidget& window, const QString& path) {
    window.show();
    // Showing a widget only queues its layout and paint work, and handling one event can post
    // others, hence several passes before the grab.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

bool showcaseShot(const QString& folder, Appearance appearance, RenderingMode mode) {
    setAppearance(appearance);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    MarkdownEditorWidget* editor =
        makeEditor(&window, showcase, configuration(CheckboxStyle::Shape::square, mode), 760);
    layout->addWidget(editor);
    // The caret on the emphasis line shows its markers, and only there.
    placeCaret(editor, QStringLiteral("**bold**"), 3);
    // The window is not shown yet; Qt remembers the choice and gives the view the focus once the
    // window becomes active.
    editor->textView()->setFocus();
    // Measured after the caret is placed, because the markers it reveals take up room on their
    // line.
    fitHeight(editor);
    const QString name = QStringLiteral("%1-%2.png")
                             .arg(mode == RenderingMode::formatted ? QStringLiteral("formatted") : QStringLiteral("source"),
                                  appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
    return save(window, QDir(folder).filePath(name));
}

// The three checkbox shapes side by side, and a selection over a code block and
// a task list: the band shows the selection through it, and selected boxes and
// bullets are not drawn.
bool detailsShot(const QString& folder, Appearance appearance) {
    // Comes before any editor is built, so all four in this window start with the right colours.
    setAppearance(appearance);
    const QString tasks = QStringLiteral("- [x] Done\n- [ ] Open\n- Bullet\n");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    // Each editor is read-only and 220 wide, and gets its own configuration, as the shape is part
    // of it.
    for (const auto shape : {CheckboxStyle::Shape::square, CheckboxStyle::Shape::circle, CheckboxStyle::Shape::roundedSquare}) {
        MarkdownEditorWidget* editor =
            makeEditor(&window, tasks, configuration(shape, RenderingMode::formatted), 220, false);
        fitHeight(editor);
        row->addWidget(editor);
    }
    // The selection made below is counted in characters of this string, so a change here needs a
    // new length. From "answer" there are 13 characters to the end of that line, 21 in the next, 4
    // in the closing fence and 19 in the open task, 57 in all. The remaining 7 of the 64 cover "-
    // Selec" on the bullet line.
    const QString code = QStringLiteral("```js\nconst answer = 42;\nlet unused = \"text\";\n```\n- [ ] Selected box\n- Selected bullet\n- [x] Kept box\n");
    MarkdownEditorWidget* selected =
        makeEditor(&window, code, configuration(CheckboxStyle::Shape::square, RenderingMode::formatted), 680);
    // From inside the code to the middle of the bullet line: the open box and the
    // bullet are selected, the checked box is not.
    placeCaret(selected, QStringLiteral("answer"), 0, 64);
    fitHeight(selected);
    column->addWidget(selected);
    return save(window, QDir(folder).filePath(appearance == Appearance::dark ? QStringLiteral("details-dark.png")
                                                                             : QStringLiteral("details-light.png")));
}

}  // namespace

// Writes six pictures: two modes and one details window for each appearance. It returns 2 for a
// missing argument, 1 if a picture could not be saved and 0 otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: markdown-styling-screenshots <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // &= evaluates its right side even when ok is already false, so one failed picture does
        // not stop the rest.
        ok &= showcaseShot(folder, appearance, RenderingMode::formatted);
        ok &= showcaseShot(folder, appearance, RenderingMode::source);
        ok &= detailsShot(folder, appearance);
    }
    return ok ? 0 : 1;
}
