// Pictures of the spreadsheet panel for review, taken under Xvfb by
// tools/screenshots/all.sh: an empty tab; a sheet with values,
// formulas, bold and fills and a selection made from (5, 4) to (2, 2) with
// three sheet tabs; the same in the dark theme; an open in-cell edit; a
// workbook over the live-formula limit with its note; a load error.
//
//   spreadsheet-screenshots <out folder>          the pictures
//   spreadsheet-screenshots --wheel               shows a tab, prints "ready",
//       waits for a real wheel event (xdotool click 5) and prints the offset
#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetPanel.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetWorkspace.h"
#include "OrvelBramil/Theme/AppTheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

// Answers every id with the same buffer, which is enough for a window with a single panel.
class OneSheet final : public SpreadsheetWorkspace {
public:
    // Borrowed, not owned: it is null until Shown sets it, and the buffer has to outlive its use
    // by the panel.
    SpreadsheetBuffer* buffer = nullptr;
    SpreadsheetBuffer* spreadsheetBuffer(const QUuid&) override { return buffer; }
};

void settle(int milliseconds = 150) {
    QElapsedTimer clock;
    clock.start();
    // Handles events until the time is up, in turns of at most about 20 ms, so that a busy queue
    // cannot hold up the clock check for long.
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits for pending repaints, then grabs the widget itself, so its place on the screen does not
// matter. A failed write is reported on stderr and the run goes on with the next picture.
void save(QWidget& widget, const QString& folder, const QString& name) {
    settle();
    const QString path = QDir(folder).filePath(name);
    if (!widget.grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// A window holding one panel over `buffer`.
struct Shown {
    // Must stay above `theme`: members are initialised in the order of their declaration, and the
    // theme is built with this window's address.
    QWidget window;
    ThemeRoot* theme;
    OneSheet workspace;
    SpreadsheetPanel* panel;

    explicit Shown(SpreadsheetBuffer& buffer) : theme(new ThemeRoot(&window)) {
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Set before the panel is created, because the panel is given the workspace and gets its
        // buffer through it.
        workspace.buffer = &buffer;
        panel = new SpreadsheetPanel(buffer.tabID(), workspace, &window);
        layout->addWidget(panel);
        window.show();
        settle(300);
    }
};

// Fills the first sheet with a small sales table. Rows and columns count from 1, so {2, 4} is D2,
// where =B2+C2 gives 1200 + 1350.5 = 2550.5. B6 sums its column to 4580, and the share in B10 is
// 1200 / 4580, about 0.26.
void fillSample(SpreadsheetBuffer& buffer) {
    buffer.setCells({{1, 1, u"Region"_s},   {1, 2, u"Q1"_s},      {1, 3, u"Q2"_s},      {1, 4, u"Total"_s},
                     {2, 1, u"North"_s},    {2, 2, u"1200"_s},    {2, 3, u"1350.5"_s},  {2, 4, u"=B2+C2"_s},
                     {3, 1, u"South"_s},    {3, 2, u"980"_s},     {3, 3, u"1010"_s},    {3, 4, u"=B3+C3"_s},
                     {4, 1, u"East"_s},     {4, 2, u"1530"_s},    {4, 3, u"1490"_s},    {4, 4, u"=B4+C4"_s},
                     {5, 1, u"West"_s},     {5, 2, u"870"_s},     {5, 3, u"905"_s},     {5, 4, u"=B5+C5"_s},
                     {6, 1, u"All"_s},      {6, 2, u"=SUM(B2:B5)"_s}, {6, 3, u"=SUM(C2:C5)"_s},
                     {6, 4, u"=SUM(D2:D5)"_s}, {8, 1, u"Checked"_s}, {8, 2, u"true"_s},
                     {9, 1, u"A note that is longer than its column"_s},
                     {10, 1, u"North share"_s}, {10, 2, u"=B2/B6"_s}, {10, 3, u"=C2/C6"_s}});
    // The numbers are first row, last row, first column and last column: 1, 1, 1, 4 is the header
    // A1:D1, and 6, 6, 1, 4 is the totals row A6:D6.
    buffer.setBold(true, 1, 1, 1, 4);
    buffer.setBold(true, 6, 6, 1, 4);
    buffer.setFill(u"DCEBFF"_s, 1, 1, 1, 4);
    buffer.setFill(u"FFE6A8"_s, 6, 6, 1, 4);
    buffer.setColumnWidth(1, 14);
    buffer.addSheet();
    buffer.addSheet();
    // Sheets count from 0, unlike cells. This makes the filled sheet the current one after two
    // empty ones were added.
    buffer.selectSheet(0);
}

// Checks scrolling with a real wheel event sent from outside the process. It waits up to 15
// seconds for the grid to move, prints where it ended up and returns 0 only if the content moved
// up.
int wheelCheck() {
    SpreadsheetBuffer buffer(QUuid::createUuid());
    buffer.startUntitled(std::nullopt);
    Shown shown(buffer);
    shown.panel->grid()->setFocus();
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a script waiting for "ready" would not
    // see it in time.
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000 && shown.panel->grid()->scrollOffset().isNull())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop ends at the first movement; this lets the rest of the scrolling finish before the
    // offset is read.
    settle(300);
    const QSizeF offset = shown.panel->grid()->scrollOffset();
    std::printf("offset %g %g first row %lld\n", offset.width(), offset.height(),
                static_cast<long long>(shown.panel->grid()->geometry().cellAt({60, 40})->row));
    // Scrolling down makes the offset negative. After a timeout it is still zero, which gives 1.
    return offset.height() < 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: spreadsheet-screenshots <out folder> | --wheel\n");
        return 2;
    }
    ensureAppSupportDirectories();
    if (QString::fromLocal8Bit(argv[1]) == u"--wheel"_s)
        return wheelCheck();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    {
        SpreadsheetBuffer buffer(QUuid::createUuid());
        buffer.startUntitled(std::nullopt);
        Shown shown(buffer);
        save(shown.window, out, u"1-empty.png"_s);
    }
    {
        SpreadsheetBuffer buffer(QUuid::createUuid());
        buffer.startUntitled(std::nullopt);
        fillSample(buffer);
        Shown shown(buffer);
        // The selection starts at D5 and ends at B2, so its start lies below and to the right of
        // its end; it covers rows 2 to 5 and columns 2 to 4, twelve cells.
        shown.panel->setSelection({5, 4, 2, 2});
        save(shown.window, out, u"2-selection.png"_s);
        shown.theme->setScheme(ColorScheme::dark);
        save(shown.window, out, u"3-selection-dark.png"_s);
        // The same window is used for the next picture, so the light theme has to be put back
        // first.
        shown.theme->setScheme(ColorScheme::light);
        // B7 is an empty cell under the totals. The edit is left open and not committed, so the
        // picture shows the formula's text and not its result.
        shown.panel->setSelection(SpreadsheetSelection::cell(7, 2));
        shown.panel->beginCellEdit(u"=AVERAGE(B2:B5)"_s);
        save(shown.window, out, u"4-editing.png"_s);
    }
    {
        SpreadsheetBuffer buffer(QUuid::createUuid());
        buffer.startUntitled(std::nullopt);
        std::vector<SpreadsheetBuffer::CellUpdate> cells;
        // 260 rows of 200 columns make 52,000 plain numbers, each its row times its column. They
        // are collected first and handed over in a single call.
        for (int r = 1; r <= 260; ++r)
            for (int c = 1; c <= 200; ++c)
                cells.push_back({r, c, QString::number(r * c)});
        buffer.setCells(cells);
        Shown shown(buffer);
        shown.panel->grid()->applyScroll(0, 24 * 100);
        save(shown.window, out, u"5-live-limit-note.png"_s);
    }
    {
        QTemporaryDir folder;
        SpreadsheetBuffer buffer(QUuid::createUuid());
        // The path is that of a folder, which cannot be read as a workbook file, so opening it
        // leads to the error shown. The folder is temporary and is deleted at the end of the
        // block.
        buffer.open(QUrl::fromLocalFile(folder.path()), std::nullopt);
        Shown shown(buffer);
        save(shown.window, out, u"6-load-error.png"_s);
    }
    return 0;
}
