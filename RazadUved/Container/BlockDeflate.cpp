#include "RazadUved/Container/Deflate.h"

#include "RazadUved/IO/SheetError.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

namespace razad {

// One block of the input and the tail before it. Outside the anonymous
// namespace: the encoder's state, a type of the library, holds blocks.
struct DeflateBlock {
    Bytes input;
    Bytes dictionary;
    bool last = false;
    int level = 6;
};

namespace {

// What deflate may refer back to: a block starts from the tail of the one
// before, so cutting the input costs almost nothing in size.
constexpr std::size_t window = 32 * 1024;

// One block as raw deflate: ended by a sync flush (an empty stored block,
// no final bit) so that the next block's bytes follow on, or by the final
// block when it is the last.
Bytes compressBlock(const DeflateBlock& block) {
    z_stream z{};
    if (deflateInit2(&z, block.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw SheetError::ioFailure("compression failed");
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    if (!block.dictionary.empty() &&
        deflateSetDictionary(&z, block.dictionary.data(), static_cast<uInt>(block.dictionary.size())) != Z_OK)
        throw SheetError::ioFailure("compression failed");
    // Blocks are far below 4 GiB, so one call takes the whole input; the
    // bound leaves room for the flush markers.
    Bytes out(deflateBound(&z, static_cast<uLong>(block.input.size())) + 16);
    z.next_in = const_cast<Bytef*>(block.input.data());
    z.avail_in = static_cast<uInt>(block.input.size());
    std::size_t outAt = 0;
    for (;;) {
        if (outAt == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + outAt;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - outAt, UINT_MAX));
        const uInt room = z.avail_out;
        const int status = ::deflate(&z, block.last ? Z_FINISH : Z_SYNC_FLUSH);
        outAt += room - z.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) throw SheetError::ioFailure("compression failed");
        if (!block.last && z.avail_in == 0 && z.avail_out != 0) break;  // flushed whole
    }
    out.resize(outAt);
    return out;
}

}  // namespace

// The encoder's own threads, started as blocks come (a short input starts
// none): a pool shared across the process would be left without threads in
// a child forked after it started.
struct BlockDeflateEncoder::State {
    struct Job {
        DeflateBlock block;
        Bytes output;
        std::exception_ptr error;
        bool done = false;
    };

    int level = 6;
    std::size_t blockSize = 0;
    std::size_t inFlight = 0;
    Bytes pending;
    Bytes dictionary;
    bool ended = false;  // the last block is handed on, or its bytes are in `tail`
    Bytes tail;

    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> waiting;  // not yet taken by a thread
    std::deque<std::shared_ptr<Job>> running;  // every unwritten block, in input order
    std::vector<std::thread> threads;
    bool stopping = false;

    ~State() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        queued.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            queued.wait(lock, [&] { return stopping || !waiting.empty(); });
            if (stopping) return;
            takeOne(lock);
            finished.notify_all();
        }
    }

    // Compresses the oldest waiting block, unlocked meanwhile.
    void takeOne(std::unique_lock<std::mutex>& lock) {
        const std::shared_ptr<Job> job = waiting.front();
        waiting.pop_front();
        lock.unlock();
        try {
            job->output = compressBlock(job->block);
        } catch (...) {
            job->error = std::current_exception();
        }
        job->block = DeflateBlock();
        lock.lock();
        job->done = true;
    }

    // Writes the finished blocks at the front to `out`, waiting for the
    // oldest while more than `keep` are unwritten.
    void drain(Bytes& out, std::size_t keep) {
        std::unique_lock lock(mutex);
        while (!running.empty()) {
            const std::shared_ptr<Job> job = running.front();
            if (!job->done) {
                if (running.size() <= keep) return;
                finished.wait(lock, [&] { return job->done; });
            }
            running.pop_front();
            if (job->error) std::rethrow_exception(job->error);
            appendBytes(out, job->output.data(), job->output.size());
        }
    }

    void dispatch(Bytes& out, bool last = false) {
        drain(out, inFlight - 1);
        auto job = std::make_shared<Job>();
        job->block.input = std::move(pending);
        job->block.dictionary = dictionary;
        job->block.level = level;
        job->block.last = last;
        // The next dictionary: the last 32 KiB of everything so far, which
        // reaches back past this block when blocks are small.
        const Bytes& input = job->block.input;
        appendBytes(dictionary, input.data() + (input.size() - std::min(window, input.size())),
                    std::min(window, input.size()));
        if (dictionary.size() > window)
            dictionary.erase(dictionary.begin(), dictionary.end() - static_cast<std::ptrdiff_t>(window));
        pending = Bytes();
        if (!last) pending.reserve(blockSize);
        {
            std::lock_guard lock(mutex);
            waiting.push_back(job);
            running.push_back(job);
        }
        if (threads.size() < inFlight) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to be had (a process at its limits): the blocks
                // are compressed here, as the plain encoder would.
                if (threads.empty()) return runHere();
            }
        }
        queued.notify_one();
    }

    // The stream's end compressed here, with what came before as its dictionary.
    Bytes compressLast() {
        DeflateBlock last;
        last.input = std::move(pending);
        last.dictionary = std::move(dictionary);
        last.last = true;
        last.level = level;
        return compressBlock(last);
    }

    void runHere() {
        std::unique_lock lock(mutex);
        takeOne(lock);
    }
};

BlockDeflateEncoder::BlockDeflateEncoder(int level, std::size_t blockSize, std::size_t inFlight)
    : state_(std::make_unique<State>()) {
    state_->level = level;
    state_->blockSize = std::max<std::size_t>(blockSize, 1);
    state_->inFlight = std::max<std::size_t>(inFlight, 1);
}

BlockDeflateEncoder::~BlockDeflateEncoder() = default;

void BlockDeflateEncoder::release() noexcept { state_.reset(); }

void BlockDeflateEncoder::encodeInto(ByteView chunk, Bytes& out) {
    if (!state_) return;
    State& s = *state_;
    while (!chunk.empty()) {
        const std::size_t take = std::min(s.blockSize - s.pending.size(), chunk.size());
        appendBytes(s.pending, chunk.data(), take);
        chunk = chunk.subspan(take);
        if (s.pending.size() == s.blockSize) s.dispatch(out);
    }
    s.drain(out, s.inFlight);
}

void BlockDeflateEncoder::endInput(Bytes& out) {
    if (!state_ || state_->ended) return;
    State& s = *state_;
    s.ended = true;
    // Too little to be worth a thread's start.
    constexpr std::size_t shortInput = 64 * 1024;
    if (s.running.empty() && s.threads.empty() && s.pending.size() < shortInput) {
        s.tail = s.compressLast();
        return;
    }
    s.dispatch(out, true);
    s.drain(out, s.inFlight);
}

Bytes BlockDeflateEncoder::finish() {
    std::unique_ptr<State> state = std::move(state_);
    Bytes out;
    if (!state) return out;
    state->drain(out, 0);
    const Bytes tail = state->ended ? std::move(state->tail) : state->compressLast();
    appendBytes(out, tail.data(), tail.size());
    return out;
}

}  // namespace razad
