#pragma once

#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/StreamingReading.h"
#include "RazadUved/XML/PieceFeeder.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/SAXHandler.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace razad {

// An XML part parser that turns the part into rows, for a pull walk.
class StreamingRowParser : public SAXHandler {
public:
    // Called with every completed row; may fail.
    using RowHandler = std::function<void(StreamedRow)>;

    // True once the last row of the part is delivered; a failure the driver
    // records from then on (the parser's own early stop included) is not an
    // error of the read.
    virtual bool reachedEnd() const = 0;
    // An error raised inside the parser or its row handler while the driver
    // ran; it wins over anything the driver recorded. Null when none.
    virtual std::exception_ptr thrown() const = 0;
    virtual void setRowHandler(RowHandler handler) = 0;
};

// Turns a push parser fed piece by piece from a compressed package entry into
// a pull walk: rows completed by one piece wait in a queue (whose storage is
// reused) until they are handed out, so memory holds one piece, the
// scanner's carry and that piece's rows. Owns its parser, entry stream and
// feeder; the parser's row handler points back at the walk without owning
// it and is only called while the walk drives the feeder. One consumer.
class PieceFedRowWalk final : public StreamingRowWalk {
public:
    // Fails when the piece feeder cannot be made (the part's first bytes
    // cannot be read or name an encoding the library cannot decode).
    PieceFedRowWalk(std::unique_ptr<StreamingRowParser> parser, ZipEntryStream stream, std::string partPath);
    ~PieceFedRowWalk() override;
    PieceFedRowWalk(const PieceFedRowWalk&) = delete;
    PieceFedRowWalk& operator=(const PieceFedRowWalk&) = delete;

    // Feeds pieces until a row is queued or the part is exhausted. At the
    // end: the parser's thrown error, else no row when the driver recorded no
    // failure or the parser had reached its end, else the driver's failure.
    // A failure of the feeder (input, inflation, UTF-8, XML syntax,
    // cancellation) passes on after the rows completed before it, and is
    // given again by every later call.
    std::optional<StreamedRow> next() override;

private:
    std::optional<StreamedRow> end();

    std::unique_ptr<StreamingRowParser> parser_;
    ZipEntryStream stream_;
    EntryStreamPieces pieces_;
    SAXDriver driver_;
    std::unique_ptr<PieceFeeder> feeder_;
    std::vector<StreamedRow> queue_;
    std::size_t head_ = 0;
    bool finished_ = false;
    std::exception_ptr failure_;
};

}  // namespace razad
