// scrivlet-editor-demo FILE [--source] [--screenshot OUT.png] [--width W] [--height H]
//                      [--edit-table ROW,COLUMN]
// Opens FILE in the live Markdown editor (formatted, or source with --source).
// With --screenshot the editor is rendered into OUT.png and the program ends;
// edits are never written back to FILE. --edit-table opens the first table's
// cell editor on that cell (row 0 is the header) before the screenshot.

#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/TableGridView.h"
#include "ScrivletCore/Views/WideTableOverlay.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

using namespace scrivlet;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The Markdown file to open."));
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("Source rendering."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Render into a PNG and quit."),
                                        QStringLiteral("png"));
    // The last argument is the default, so value(width) gives 760 when the option is left out.
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Window width."), QStringLiteral("points"),
                                   QStringLiteral("760"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Window height."), QStringLiteral("points"),
                                    QStringLiteral("720"));
    const QCommandLineOption editTable(QStringLiteral("edit-table"),
                                       QStringLiteral("Open the first table's cell editor on ROW,COLUMN."),
                                       QStringLiteral("row,column"));
    parser.addOptions({source, screenshot, width, height, editTable});
    // Ends the program by itself for --help and for options it does not know.
    parser.process(application);
    // showHelp() prints the usage and exits with status 2 without returning, so front() below has
    // exactly one argument to give.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    QFile file(parser.positionalArguments().front());
    // Opened without the Text flag, so line endings reach the editor as they are in the file.
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Cannot open %s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return 1;
    }
    QString text = QString::fromUtf8(file.readAll());

    MarkdownEditorParams params;
    // The editor reads and writes the document through this pair of functions, both bound to the
    // local string. text must therefore outlive the editor, which its place above the widget
    // ensures.
    params.text = {[&text] { return text; }, [&text](const QString& t) { text = t; }};
    params.documentId = file.fileName();
    params.configuration.textInsets = {24, 16};
    if (parser.isSet(source))
        params.configuration.renderingMode = RenderingMode::source;
    params.placeholder = QStringLiteral("Empty document");
    MarkdownEditorWidget editor(params);
    editor.setWindowTitle(file.fileName());
    // A value that is not a number turns into 0.
    editor.resize(parser.value(width).toInt(), parser.value(height).toInt());
    editor.show();
    editor.textView()->setFocus();
    // Lets the shown window handle its first layout and paint events before anything looks at its
    // contents.
    QApplication::processEvents();

    if (parser.isSet(editTable)) {
        QApplication::processEvents();
        const QStringList cell = parser.value(editTable).split(u',');
        // The table views are looked up only after events have run again, since they belong to the
        // laid-out text.
        const auto& overlays = editor.textView()->wideTableOverlays();
        // The first table is the one that starts earliest in the source, whatever order the
        // container holds them in: of tables at 120 and 40, the one at 40 is taken. With no tables
        // min_element returns end(), which is caught below before it is used.
        auto first = std::min_element(overlays.begin(), overlays.end(), [](const auto& a, const auto& b) {
            return a.second->gridView()->info()->sourceRange.location < b.second->gridView()->info()->sourceRange.location;
        });
        // "1,2" splits into two parts and passes; "1" or "1,2,3" ends here with the same message
        // as a document without a table.
        if (cell.size() != 2 || first == overlays.end()) {
            std::fprintf(stderr, "No table to edit\n");
            return 1;
        }
        first->second->gridView()->beginEditing(cell[0].toInt(), cell[1].toInt());
    }
    if (parser.isSet(screenshot)) {
        // The cell editor opened above needs a round of events to appear in the picture.
        QApplication::processEvents();
        const QString out = parser.value(screenshot);
        // grab() has the widget render itself, so other windows on the screen cannot get into the
        // picture.
        if (!editor.grab().save(out, "PNG")) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(out));
            return 1;
        }
        std::printf("%s\n", qPrintable(out));
        return 0;
    }
    // Reached only without --screenshot: the window stays open until the user closes it.
    return application.exec();
}
