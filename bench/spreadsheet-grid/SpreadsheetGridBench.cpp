// One frame of the spreadsheet grid while a one-million-cell sheet (1,000
// rows by 1,000 columns, every cell filled) scrolls, painted at 2560×1440:
// down the rows, and diagonally deep into the sheet where the column walk
// steps over hundreds of columns. Beside each, the peer: a QTableView of the
// same size over a model of the same texts, scrolled the same way, with the
// same row height and column width.
//
//   QT_QPA_PLATFORM=offscreen ./SpreadsheetGridBench
#include "OrvelBramil/SpreadsheetTab/SpreadsheetBuffer.h"
#include "OrvelBramil/SpreadsheetTab/Views/SpreadsheetGridView.h"

#include "../support/OffscreenBenchMain.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 1000;
constexpr int kColumns = 1000;
constexpr QSize kSurface(2560, 1440);

QString cellText(int row, int column) {
    return QString::number(row * 7919 + column);
}

// The sheet, built once: one batch edit of a million typed numbers.
orvel::SpreadsheetBuffer& millionCells() {
    static std::unique_ptr<orvel::SpreadsheetBuffer> buffer = [] {
        auto made = std::make_unique<orvel::SpreadsheetBuffer>(QUuid::createUuid());
        made->startUntitled(std::nullopt);
        std::vector<orvel::SpreadsheetBuffer::CellUpdate> cells;
        cells.reserve(std::size_t(kRows) * kColumns);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                cells.push_back({r, c, cellText(r, c)});
        made->setCells(cells);
        made->discardDraft();
        return made;
    }();
    return *buffer;
}

class CellsModel final : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kRows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return cellText(index.row() + 1, index.column() + 1);
    }
};

// Scroll steps per frame, in points: three rows down, or three rows and one
// column at once.
struct Step {
    qreal dx;
    qreal dy;
};

void paintFrames(benchmark::State& state, Step step) {
    orvel::SpreadsheetBuffer& buffer = millionCells();
    orvel::SpreadsheetGridView grid(buffer);
    grid.resize(kSurface);
    grid.setSelection({3, 3, 8, 6});
    grid.show();
    QImage image(kSurface, QImage::Format_ARGB32_Premultiplied);
    const qreal bottom = -qreal(kRows) * 24 + kSurface.height();
    for (auto _ : state) {
        grid.applyScroll(step.dx, step.dy);
        if (grid.scrollOffset().height() < bottom)
            grid.applyScroll(-1e9, -1e9);
        grid.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void peerFrames(benchmark::State& state, Step step) {
    CellsModel model;
    QTableView view;
    view.setModel(&model);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.verticalHeader()->setDefaultSectionSize(24);
    view.verticalHeader()->setMinimumSectionSize(24);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setDefaultSectionSize(92);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(kSurface);
    view.show();
    QImage image(kSurface, QImage::Format_ARGB32_Premultiplied);
    QScrollBar* vertical = view.verticalScrollBar();
    QScrollBar* horizontal = view.horizontalScrollBar();
    for (auto _ : state) {
        if (vertical->value() >= vertical->maximum()) {
            vertical->setValue(0);
            horizontal->setValue(0);
        }
        vertical->setValue(vertical->value() + int(step.dy));
        horizontal->setValue(horizontal->value() + int(step.dx));
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GridScrollDown(benchmark::State& state) { paintFrames(state, {0, 72}); }
void BM_PeerTableViewScrollDown(benchmark::State& state) { peerFrames(state, {0, 72}); }
void BM_GridScrollDiagonal(benchmark::State& state) { paintFrames(state, {92, 72}); }
void BM_PeerTableViewScrollDiagonal(benchmark::State& state) { peerFrames(state, {92, 72}); }

}  // namespace

BENCHMARK(BM_GridScrollDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerTableViewScrollDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridScrollDiagonal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerTableViewScrollDiagonal)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return orvel::bench::runOffscreenBenchmarks(argc, argv);
}
