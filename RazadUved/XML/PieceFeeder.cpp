#include "RazadUved/XML/PieceFeeder.h"

#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/IO/TextEncodingSniffer.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/UTF8Text.h"
#include "RazadUved/XML/XMLScanner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace razad {

namespace {
constexpr std::size_t firstPieceProbe = 256;
}

std::optional<Bytes> EntryStreamPieces::nextPiece() { return stream_.nextPiece(); }

void EntryStreamPieces::recycle(Bytes spent) noexcept { stream_.recycle(std::move(spent)); }

void EntryStreamPieces::admitTranscoded(std::int64_t bytes) { stream_.admitExpandedSize(bytes); }

struct PrefetchingPieces::Shared {
    XMLPieceSource& inner;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::optional<Bytes>> ready;  // none marks the end
    std::vector<Bytes> spare;                // spent pieces handed back by the reader
    std::exception_ptr failure;
    bool finished = false;  // the helper has delivered the end or a failure
    bool stopping = false;
    std::thread helper;
    static constexpr std::size_t ahead = 3;

    explicit Shared(XMLPieceSource& source) : inner(source) { spare.reserve(ahead + 1); }

    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || ready.size() < ahead; });
                if (stopping) return;
            }
            Bytes reuse;
            {
                std::lock_guard lock(mutex);
                if (!spare.empty()) {
                    reuse = std::move(spare.back());
                    spare.pop_back();
                }
            }
            if (reuse.capacity() > 0) inner.recycle(std::move(reuse));
            std::optional<Bytes> piece;
            std::exception_ptr error;
            try {
                piece = inner.nextPiece();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (error) {
                failure = error;
                finished = true;
            } else {
                const bool end = !piece;
                ready.push_back(std::move(piece));
                finished = end;
            }
            changed.notify_all();
            if (finished) return;
        }
    }
};

PrefetchingPieces::PrefetchingPieces(XMLPieceSource& inner) : shared_(std::make_unique<Shared>(inner)) {
    try {
        shared_->helper = std::thread([shared = shared_.get()] { shared->run(); });
    } catch (const std::system_error&) {
        // No thread to be had (a process at its limits): the pieces are
        // read when they are asked for, on the reader's own thread.
    }
}

PrefetchingPieces::~PrefetchingPieces() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    if (shared_->helper.joinable()) shared_->helper.join();
}

std::optional<Bytes> PrefetchingPieces::nextPiece() {
    if (!shared_->helper.joinable()) return shared_->inner.nextPiece();
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return !shared_->ready.empty() || (shared_->finished && shared_->failure); });
    if (shared_->ready.empty()) std::rethrow_exception(shared_->failure);
    std::optional<Bytes> piece = std::move(shared_->ready.front());
    if (!piece) return std::nullopt;  // the end stays queued for later calls
    shared_->ready.pop_front();
    shared_->changed.notify_all();
    return piece;
}

// The inner source's limits are fixed when it opens, so asking them needs no lock.
void PrefetchingPieces::admitTranscoded(std::int64_t bytes) { shared_->inner.admitTranscoded(bytes); }

void PrefetchingPieces::recycle(Bytes spent) noexcept {
    if (!shared_->helper.joinable()) return shared_->inner.recycle(std::move(spent));
    std::lock_guard lock(shared_->mutex);
    // A few are enough: the helper keeps at most `ahead` pieces in flight.
    if (shared_->spare.size() <= Shared::ahead) shared_->spare.push_back(std::move(spent));
}

PieceFeeder::PieceFeeder(SAXDriver& driver, XMLPieceSource& source, std::string partPath, SAXDriver::Engine engine)
    : driver_(driver), source_(source), part_(std::move(partPath)) {
    // The engine is chosen from the first bytes of the part, not of the first
    // piece: a piece shorter than the declaration is held until it is whole.
    Bytes head;
    bool ended = false;
    while (head.size() < firstPieceProbe) {
        auto piece = source_.nextPiece();
        if (!piece) {
            ended = true;
            break;
        }
        if (head.empty()) {
            head = std::move(*piece);
        } else {
            appendBytes(head, *piece);
        }
    }
    const ByteView probe = ByteView(head).first(std::min(head.size(), firstPieceProbe));
    if (engine == SAXDriver::Engine::automatic) {
        const auto mark = TextEncodingSniffer::sniffBOM(probe.data(), probe.size());
        const bool wide = mark && mark->encoding != TextEncodingSniffer::Encoding::utf8;
        const auto declared = SAXDriver::declaredEncoding(probe);
        foundation_ = wide || (declared && *declared != "utf-8");
    } else {
        foundation_ = engine == SAXDriver::Engine::foundation;
    }
    if (foundation_) {
        SAXDriver::checkDeclaredEncoding(probe, part_);
        encoding_ = XMLTranscoder::detectEncoding(probe);
        if (encoding_ != "UTF-8") {
            transcoder_ = XMLTranscoder::Stream::open(encoding_);
            if (!transcoder_) throw SAXDriver::undecodableEncoding(part_, encoding_);
        }
    }
    scanner_ = std::make_unique<XMLScanner>(driver_.handler(), part_, driver_);
    if (foundation_) scanner_->useFoundationEvents();
    final_ = ended;
    if (transcoder_) {
        take(head, final_);
    } else {
        carry_ = std::move(head);
    }
}

PieceFeeder::~PieceFeeder() = default;

std::int64_t PieceFeeder::bytesExamined() const noexcept { return scanner_->bytesExamined(); }

void PieceFeeder::take(ByteView bytes, bool final) {
    if (!transcoder_) {
        appendBytes(carry_, bytes);
        return;
    }
    if (!transcoder_->convert(bytes, final, carry_)) throw SAXDriver::undecodableEncoding(part_, encoding_);
    source_.admitTranscoded(offset_ + static_cast<std::int64_t>(carry_.size()));
}

std::int64_t PieceFeeder::readRawContent(std::int64_t position, std::int64_t& limit, bool last, bool finalScan) {
    // A scan may meet another element whose content the handler reads.
    while (driver_.rawContentRequested() && !driver_.stopped()) {
        SAXHandler::RawStep step = driver_.handler().rawContent(
            ByteView(carry_.data() + position, static_cast<std::size_t>(limit - position)), last);
        position += step.consumed;
        if (!step.done && !last) break;
        driver_.endRawContent();
        if (driver_.stopped()) break;
        if (!step.returned.empty()) {
            // Given back to be scanned as if they had never been taken:
            // positions in errors stay those of the part.
            const auto back = static_cast<std::int64_t>(step.returned.size());
            carry_.insert(carry_.begin() + position, step.returned.begin(), step.returned.end());
            limit += back;
            offset_ -= back;
            scanner_->noteDiscarded(-back);
            driver_.setScannerBuffer(carry_.data());
        }
        position = scanner_->scan(carry_.data(), limit, position, finalScan);
    }
    return position;
}

void PieceFeeder::settleRawContent(std::int64_t validTo) {
    driver_.setScannerBuffer(carry_.data());
    try {
        readRawContent(scanned_, validTo, true, false);
    } catch (...) {
        driver_.setScannerBuffer(nullptr);
        throw;
    }
    driver_.setScannerBuffer(nullptr);
    if (driver_.failure()) throw *driver_.failure();
}

bool PieceFeeder::advance() {
    if (done_) return false;
    if (!final_) {
        std::optional<Bytes> next;
        try {
            next = source_.nextPiece();
        } catch (const SheetError&) {
            settleRawContent(checkedUpTo_);
            throw;
        }
        if (auto& piece = next) {
            take(*piece, false);
            source_.recycle(std::move(*piece));
        } else {
            final_ = true;
            take({}, true);
        }
    }
    driver_.noteLargestCarry(static_cast<std::int64_t>(carry_.size()));

    const std::int64_t size = static_cast<std::int64_t>(carry_.size());
    const std::int64_t validBefore = checkedUpTo_;
    if (transcoder_) {
        checkedUpTo_ = size;  // the converter writes whole, valid characters
    } else if (checkedUpTo_ < size) {
        const auto bad =
            firstInvalidUTF8(carry_.data() + checkedUpTo_, static_cast<std::size_t>(size - checkedUpTo_));
        if (bad) {
            const std::int64_t e = checkedUpTo_ + static_cast<std::int64_t>(*bad);
            // Within the last 3 bytes a sequence may just be cut by the piece boundary.
            if (final_ || e < size - 3) {
                const std::int64_t at = offset_ + e;  // settling may give bytes back in front of it
                settleRawContent(validBefore);
                throw SheetError::malformedPart(part_, "byte " + std::to_string(at) + " is not valid UTF-8");
            }
            checkedUpTo_ = e;
        } else {
            checkedUpTo_ = size;
        }
    }

    // Captures of a transcoded part are rebuilt from the events: the driver
    // must not take them from the buffer.
    if (!foundation_) {
        driver_.setScannerBuffer(carry_.data());
        driver_.allowRawContent();
    }
    std::int64_t consumed;
    try {
        // Only validated bytes are scanned: a sequence cut by the piece
        // boundary waits for the next piece.
        std::int64_t limit = final_ ? size : checkedUpTo_;
        const std::int64_t limitBefore = limit;
        consumed = driver_.rawContentRequested() ? scanned_ : scanner_->scan(carry_.data(), limit, scanned_, final_);
        consumed = readRawContent(consumed, limit, final_, final_);
        checkedUpTo_ += limit - limitBefore;
    } catch (...) {
        driver_.setScannerBuffer(nullptr);
        throw;
    }
    driver_.setScannerBuffer(nullptr);

    if (driver_.stopped() || final_) {
        done_ = true;
        return false;
    }
    const std::int64_t drop =
        !foundation_ && driver_.isCapturing() ? std::min(consumed, driver_.captureStart()) : consumed;
    if (drop > 0) carry_.erase(carry_.begin(), carry_.begin() + drop);
    scanned_ = consumed - drop;
    driver_.shiftPositions(drop);
    checkedUpTo_ = std::max<std::int64_t>(checkedUpTo_ - drop, 0);
    scanner_->noteDiscarded(drop);
    offset_ += drop;
    return true;
}

std::int64_t PieceFeeder::parse(XMLPieceSource& source, const std::string& partPath, SAXHandler& handler) {
    SAXDriver driver(handler);
    HandlerAttachment attachment(handler, driver);
    PieceFeeder feeder(driver, source, partPath);
    while (feeder.advance()) {
    }
    if (driver.failure()) throw *driver.failure();
    return driver.largestCarry();
}

std::int64_t SAXDriver::parsePieces(ZipEntryStream& stream, const std::string& partPath, SAXHandler& handler) {
    EntryStreamPieces pieces(stream);
    // The caller's cancellation is still checked by the scanner on this thread.
    PrefetchingPieces ahead(pieces);
    return PieceFeeder::parse(ahead, partPath, handler);
}

}  // namespace razad
