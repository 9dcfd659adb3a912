#include "RazadUved/IO/PieceFedRowWalk.h"

namespace razad {

PieceFedRowWalk::PieceFedRowWalk(std::unique_ptr<StreamingRowParser> parser, ZipEntryStream stream,
                                 std::string partPath)
    : parser_(std::move(parser)), stream_(std::move(stream)), pieces_(stream_), driver_(*parser_) {
    parser_->driver = &driver_;
    feeder_ = std::make_unique<PieceFeeder>(driver_, pieces_, std::move(partPath));
    parser_->setRowHandler([this](StreamedRow row) { queue_.push_back(std::move(row)); });
}

PieceFedRowWalk::~PieceFedRowWalk() {
    feeder_.reset();
    parser_->driver = nullptr;
}

std::optional<StreamedRow> PieceFedRowWalk::next() {
    for (;;) {
        if (head_ < queue_.size()) return std::move(queue_[head_++]);
        // Rows a failing piece completed before its failure come out first,
        // so what a reader sees does not depend on where the pieces are cut.
        if (failure_) std::rethrow_exception(failure_);
        if (finished_) return end();
        queue_.clear();  // keeps its storage for the next piece's rows
        head_ = 0;
        try {
            if (!feeder_->advance()) finished_ = true;
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
}

std::optional<StreamedRow> PieceFedRowWalk::end() {
    if (const std::exception_ptr thrown = parser_->thrown()) std::rethrow_exception(thrown);
    if (!driver_.failure() || parser_->reachedEnd()) return std::nullopt;
    throw *driver_.failure();
}

}  // namespace razad
