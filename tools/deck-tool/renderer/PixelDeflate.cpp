/*
 * Compresses pixel bytes into a zlib stream, looking for repeats at just two distances: one pixel
 * back and one row back. deflatePixels walks the data greedily and gathers tokens, BlockWriter
 * turns each batch into a deflate block with Huffman codes fitted to it, and an Adler-32 sum
 * closes the stream. Blocks need not end on a byte boundary, so the bit writer's state carries
 * over from one to the next. BlockWriter needs begin() before the first write() and end() after
 * the last.
 */
#include "PixelDeflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>
#include <span>
#include <utility>

namespace orvel::decktool {

namespace {

constexpr std::size_t kLongest = 258;      // deflate's longest match
constexpr std::size_t kFarthest = 32768;   // and its farthest distance
constexpr std::size_t kBlockTokens = 1 << 15;
// The symbol that closes a block; literals lie below it and match lengths above.
constexpr unsigned kEnd = 256;

// Entry i belongs to symbol 257 + i and is the shortest length it covers; the extra bits add to
// it. Length 20 is entry 12 (base 19) with the value 1 in two extra bits.
constexpr std::array<unsigned, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<unsigned, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned, 30> kDistanceBase{1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                 33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// The order the code lengths of the code-length code are sent in.
constexpr std::array<unsigned, 19> kLengthOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits into bytes, the first bit in the lowest place, as deflate packs them,
// into room the caller has made.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* at) : at_(at) {}
    void put(std::uint32_t bits, unsigned count) {
        // Fewer than 32 bits are held between calls, so up to 32 more fit in the 64. Bits of the
        // argument above `count` must be zero, or they would spill into what comes next.
        held_ |= std::uint64_t(bits) << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            for (int i = 0; i < 4; ++i) *at_++ = std::uint8_t(held_ >> (8 * i));
            held_ >>= 32;
            filled_ -= 32;
        }
    }
    // Whole bytes written so far, and what is held of the next ones.
    std::uint8_t* at() const { return at_; }
    std::uint64_t held() const { return held_; }
    unsigned filled() const { return filled_; }
    // Moves the writer to another address without losing the bits of an unfinished byte, for when
    // the buffer has been reallocated.
    void resume(std::uint8_t* at, std::uint64_t held, unsigned filled) {
        at_ = at;
        held_ = held;
        filled_ = filled;
    }
    void flush() {
        // Pads the last byte with zero bits: 11 held bits become two bytes.
        for (; filled_ > 0; filled_ = filled_ > 8 ? filled_ - 8 : 0, held_ >>= 8) *at_++ = std::uint8_t(held_);
    }

private:
    std::uint8_t* at_;
    std::uint64_t held_ = 0;
    unsigned filled_ = 0;
};

// Deflate sends a Huffman code from its highest bit, while BitWriter sends the lowest first, so
// codes are turned round beforehand: 110 becomes 011.
std::uint32_t reversed(std::uint32_t code, unsigned length) {
    std::uint32_t out = 0;
    for (unsigned i = 0; i < length; ++i) out |= ((code >> i) & 1u) << (length - 1 - i);
    return out;
}

// The last entry whose base does not exceed the value. The value must be at least the first base,
// as nothing else ends the search.
unsigned symbolOf(const auto& bases, std::size_t value) {
    unsigned s = unsigned(bases.size()) - 1;
    while (bases[s] > value) --s;
    return s;
}

// Code lengths of at most `limit` bits for the frequencies; every symbol
// that occurs gets one. Where the Huffman tree is too deep the frequencies
// are halved and it is built again: a little longer in bits, never wrong.
std::vector<std::uint8_t> codeLengths(std::vector<std::uint32_t> frequency, unsigned limit) {
    const std::size_t n = frequency.size();
    std::vector<std::uint8_t> lengths(n, 0);
    for (;;) {
        using Node = std::pair<std::uint64_t, std::size_t>;  // weight, node
        // The lightest node comes out first; equal weights go by node number, so the same
        // frequencies give the same lengths on each run.
        std::priority_queue<Node, std::vector<Node>, std::greater<>> open;
        // Nodes below n are the symbols, those from n on the joins. n symbols need at most n - 1
        // joins, so 2n places are enough.
        std::vector<std::size_t> parent(2 * n, 0);
        for (std::size_t s = 0; s < n; ++s)
            if (frequency[s]) open.emplace(frequency[s], s);
        // A lone symbol has no join above it, but still needs a code of one bit.
        if (open.size() == 1) {
            lengths[open.top().second] = 1;
            return lengths;
        }
        std::size_t next = n;
        while (open.size() > 1) {
            const Node a = open.top();
            open.pop();
            const Node b = open.top();
            open.pop();
            parent[a.second] = parent[b.second] = next;
            open.emplace(a.first + b.first, next++);
        }
        const std::size_t root = next - 1;
        std::vector<unsigned> depth(2 * n, 0);
        // A join is numbered after the nodes it joins, so going down from the root meets each
        // parent before its children, with its depth already known.
        for (std::size_t node = root; node-- > n;) depth[node] = depth[parent[node]] + 1;
        unsigned deepest = 0;
        for (std::size_t s = 0; s < n; ++s) {
            lengths[s] = frequency[s] ? std::uint8_t(depth[parent[s]] + 1) : 0;
            deepest = std::max<unsigned>(deepest, lengths[s]);
        }
        if (deepest <= limit) return lengths;
        // The lowest bit is set so that a used symbol never drops to zero and loses its code: 9
        // becomes 5, and 2 becomes 1. Repeated rounds bring the weights to 1 and the tree close to
        // balanced, which fits the limits used here: 286 equal symbols need 9 bits, 19 need 5.
        for (std::uint32_t& f : frequency)
            if (f) f = (f >> 1) | 1;
    }
}

// Every inflater takes a code of two symbols or more; a block that uses one
// (or none) gets unused ones beside it.
void atLeastTwo(std::vector<std::uint32_t>& frequency) {
    auto used = std::count_if(frequency.begin(), frequency.end(), [](std::uint32_t f) { return f != 0; });
    // The lowest unused symbols are taken. Their made-up count of 1 also enters the size estimate
    // in write(), which can only make the room larger.
    for (std::size_t s = 0; used < 2; ++s)
        if (!frequency[s]) frequency[s] = 1, ++used;
}

// Each symbol's code, bit-reversed for the writer, from its length.
std::vector<std::uint32_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
    std::array<std::uint32_t, 16> count{}, next{};
    for (const std::uint8_t length : lengths) ++count[length];
    // Symbols without a code must not shift the first code of the lengths that have one.
    count[0] = 0;
    for (unsigned bits = 1, code = 0; bits < 16; ++bits) {
        // The codes of one length are consecutive and start after those of the shorter lengths.
        // For lengths 2, 1, 3, 3 the first codes are 0, 10 and 110, so the symbols get 10, 0, 110
        // and 111 before reversal.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = reversed(next[lengths[s]]++, lengths[s]);
    return codes;
}

// A match (length, and whether it is of the pixel above) or a literal.
struct Token {
    // Sixteen bits, since a match length reaches 258.
    std::uint16_t lengthOrLiteral;
    bool match;
    // Read only when `match` is set.
    bool above;
};

struct Distance {
    unsigned symbol = 0;
    unsigned extraBits = 0;
    std::uint32_t extra = 0;
};

// The first four symbols stand for one distance each; from there the extra bits grow by one every
// two symbols. Distance 400 is symbol 17 (base 385), with 15 in seven extra bits.
Distance distanceOf(std::size_t distance) {
    const unsigned s = symbolOf(kDistanceBase, distance);
    return {s, s < 4 ? 0 : s / 2 - 1, std::uint32_t(distance - kDistanceBase[s])};
}

// Writes tokens as deflate blocks straight into `out`. Between begin() and end() the size of `out`
// includes spare room, so it does not tell how much has been written. The two distances are fixed
// for the whole stream, so their symbols are worked out once.
class BlockWriter {
public:
    BlockWriter(std::vector<std::uint8_t>& out, Distance left, Distance above) : out_(out), left_(left), above_(above) {
        // Looked up once per length, so that the token loops need no search.
        for (std::size_t n = 3; n <= kLongest; ++n) lengthSymbol_[n] = std::uint16_t(symbolOf(kLengthBase, n));
    }

    // Goes over the tokens twice: first to count symbols and build the codes, then to write them.
    // The codes themselves precede the tokens, as lengths that are run-length coded and Huffman
    // coded in turn.
    void write(const Token* tokens, std::size_t count, bool last) {
        std::vector<std::uint32_t> literalFrequency(286, 0), distanceFrequency(30, 0);
        for (const Token& token : std::span(tokens, count)) {
            if (token.match) {
                ++literalFrequency[257 + lengthSymbol_[token.lengthOrLiteral]];
                ++distanceFrequency[token.above ? above_.symbol : left_.symbol];
            } else {
                ++literalFrequency[token.lengthOrLiteral];
            }
        }
        // The end symbol is in no token, but is written once per block and so needs a code.
        literalFrequency[kEnd] = 1;
        atLeastTwo(literalFrequency);
        atLeastTwo(distanceFrequency);
        const std::vector<std::uint8_t> literalLengths = codeLengths(literalFrequency, 15);
        const std::vector<std::uint8_t> distanceLengths = codeLengths(distanceFrequency, 15);
        const std::vector<std::uint32_t> literalCodes = canonicalCodes(literalLengths);
        const std::vector<std::uint32_t> distanceCodes = canonicalCodes(distanceLengths);

        // Unused symbols at the end of each table are not sent. The floors of 257 and 1 match the
        // header, which holds the counts less those numbers.
        std::size_t literals = 286, distances = 30;
        while (literals > 257 && !literalLengths[literals - 1]) --literals;
        while (distances > 1 && !distanceLengths[distances - 1]) --distances;
        // Both tables form one sequence, so a run may cross from the literal lengths into the
        // distance lengths, as deflate permits.
        std::vector<std::uint8_t> all(literalLengths.begin(), literalLengths.begin() + std::ptrdiff_t(literals));
        all.insert(all.end(), distanceLengths.begin(), distanceLengths.begin() + std::ptrdiff_t(distances));
        // The lengths, run-length coded: (symbol, extra value).
        std::vector<std::pair<std::uint8_t, std::uint8_t>> runs;
        for (std::size_t i = 0; i < all.size();) {
            const std::uint8_t value = all[i];
            std::size_t run = 1;
            while (i + run < all.size() && all[i + run] == value) ++run;
            i += run;
            if (value == 0) {
                // Symbol 18 covers 11 to 138 zeros and 17 covers 3 to 10. A run of 150 becomes 138
                // and 12; of 140, the two left over go out as plain zeros below.
                for (; run >= 11; run -= std::min<std::size_t>(run, 138))
                    runs.emplace_back(18, std::uint8_t(std::min<std::size_t>(run, 138) - 11));
                if (run >= 3) runs.emplace_back(17, std::uint8_t(run - 3)), run = 0;
            } else {
                // Symbol 16 repeats the previous length 3 to 6 times, so the value itself must go
                // first. Nine 8s become one 8, a repeat of six and two more 8s.
                runs.emplace_back(value, 0), --run;
                for (; run >= 3; run -= std::min<std::size_t>(run, 6))
                    runs.emplace_back(16, std::uint8_t(std::min<std::size_t>(run, 6) - 3));
            }
            for (; run > 0; --run) runs.emplace_back(value, 0);
        }
        std::vector<std::uint32_t> runFrequency(19, 0);
        for (const auto& [symbol, extra] : runs) ++runFrequency[symbol];
        atLeastTwo(runFrequency);
        // At most 7 bits, because these lengths are themselves sent in three bits each.
        const std::vector<std::uint8_t> runLengths = codeLengths(runFrequency, 7);
        const std::vector<std::uint32_t> runCodes = canonicalCodes(runLengths);
        // The header holds this count less 4, so at least four are sent.
        std::size_t sent = 19;
        while (sent > 4 && !runLengths[kLengthOrder[sent - 1]]) --sent;

        // Room for the block: its header (at most 17 + 19 * 3 + 316 * 14 bits)
        // and what its tokens take.
        std::size_t tokenBits = 0;
        for (std::size_t s = 0; s < literalFrequency.size(); ++s)
            tokenBits += std::size_t(literalFrequency[s]) * (literalLengths[s] + (s > kEnd ? kLengthExtra[s - 257] : 0));
        for (std::size_t s = 0; s < distanceFrequency.size(); ++s)
            tokenBits += std::size_t(distanceFrequency[s]) * (distanceLengths[s] + (s < 4 ? 0 : s / 2 - 1));
        // The offset has to be taken before the resize, which may move the buffer and leave the
        // writer's pointer dangling; resume() then points it at the new place.
        const std::size_t written = std::size_t(bits_.at() - out_.data());
        // BitWriter checks no bounds, so this must be an upper limit. The added bytes also cover
        // the bits still held from the block before and the rounding down of the division.
        out_.resize(written + 8 + (17 + 19 * 3 + 316 * 14 + tokenBits) / 8 + 8);
        bits_.resume(out_.data() + written, bits_.held(), bits_.filled());

        // The header's fields have fixed widths and this order: last block or not, kind of block,
        // then the three counts.
        bits_.put(last ? 1 : 0, 1);
        bits_.put(2, 2);  // codes of its own
        bits_.put(std::uint32_t(literals - 257), 5);
        bits_.put(std::uint32_t(distances - 1), 5);
        bits_.put(std::uint32_t(sent - 4), 4);
        for (std::size_t i = 0; i < sent; ++i) bits_.put(runLengths[kLengthOrder[i]], 3);
        for (const auto& [symbol, extra] : runs) {
            bits_.put(runCodes[symbol], runLengths[symbol]);
            if (symbol == 16) bits_.put(extra, 2);
            else if (symbol == 17) bits_.put(extra, 3);
            else if (symbol == 18) bits_.put(extra, 7);
        }
        // Just two distances occur, so their code lengths are fetched once for the loop.
        const unsigned leftBits = distanceLengths[left_.symbol], aboveBits = distanceLengths[above_.symbol];
        for (const Token& token : std::span(tokens, count)) {
            if (!token.match) {
                bits_.put(literalCodes[token.lengthOrLiteral], literalLengths[token.lengthOrLiteral]);
                continue;
            }
            const unsigned s = lengthSymbol_[token.lengthOrLiteral];
            bits_.put(literalCodes[257 + s], literalLengths[257 + s]);
            // A match goes out as length code, extra length bits, distance code, extra distance
            // bits; an inflater reads them in that order.
            if (kLengthExtra[s]) bits_.put(std::uint32_t(token.lengthOrLiteral - kLengthBase[s]), kLengthExtra[s]);
            const Distance& d = token.above ? above_ : left_;
            bits_.put(distanceCodes[d.symbol], token.above ? aboveBits : leftBits);
            if (d.extraBits) bits_.put(d.extra, d.extraBits);
        }
        bits_.put(literalCodes[kEnd], literalLengths[kEnd]);
        // Only the last block is padded to a whole byte, because the checksum after it starts on
        // one. Earlier blocks leave their odd bits for the next.
        if (last) bits_.flush();
    }

    // Starts behind what `out` already holds, here the two bytes of the zlib header.
    void begin() { bits_.resume(out_.data() + out_.size(), 0, 0); }
    // Cuts off the spare room, so that bytes appended afterwards follow the stream directly.
    void end() { out_.resize(std::size_t(bits_.at() - out_.data())); }

private:
    std::vector<std::uint8_t>& out_;
    BitWriter bits_{nullptr};
    Distance left_, above_;
    std::array<std::uint16_t, kLongest + 1> lengthSymbol_{};
};

// Counts how many leading bytes agree, up to `most`, eight at a time while that many are left. The
// ranges may overlap, as they do when a match is longer than its distance.
std::size_t sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t most) {
    std::size_t n = 0;
    for (; n + 8 <= most; n += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            const std::uint64_t differ = x ^ y;
            // The first differing byte is the lowest of the word on a little-endian machine and
            // the highest on a big-endian one. On the former, 24 to 31 trailing zero bits mean
            // that three bytes agree.
            return n + std::size_t((std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                                : std::countl_zero(differ)) /
                                   8);
        }
    }
    while (n < most && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

// Replaces the content of `out` with the zlib stream of `size` bytes. `pixel` and `stride` are the
// two distances in bytes at which repeats are sought; they affect only how small the result gets,
// not what it inflates to.
void deflatePixels(const std::uint8_t* data, std::size_t size, std::size_t stride, std::size_t pixel,
                   std::vector<std::uint8_t>& out) {
    out.assign({0x78, 0x01});
    // A distance deflate cannot express turns its search off; the 1 passed below then merely keeps
    // distanceOf() within its range.
    const bool left = pixel >= 1 && pixel <= kFarthest;
    const bool above = stride >= 1 && stride <= kFarthest;
    BlockWriter blocks(out, distanceOf(left ? pixel : 1), distanceOf(above ? stride : 1));
    blocks.begin();
    std::vector<Token> tokens(kBlockTokens);
    std::size_t count = 0;
    // Whether three bytes at i repeat those `back` before, read as one word
    // where four bytes are left.
    const auto threeRepeat = [&](std::size_t i, std::size_t back) {
        // Near the end one byte is compared instead, to avoid reading past the data. That is
        // enough, as sameBytes() finds the real length and anything under 3 is refused below.
        if (i + 4 > size) return data[i] == data[i - back];
        std::uint32_t a, b;
        std::memcpy(&a, data + i, 4);
        std::memcpy(&b, data + i - back, 4);
        const std::uint32_t differ = a ^ b;
        // The shift drops the fourth byte, which need not match.
        return (std::endian::native == std::endian::little ? differ << 8 : differ >> 8) == 0;
    };
    for (std::size_t i = 0; i < size;) {
        const std::size_t most = std::min(kLongest, size - i);
        const std::size_t fromLeft =
            left && i >= pixel && threeRepeat(i, pixel) ? sameBytes(data + i, data + i - pixel, most) : 0;
        // Skipped when the match from the left is already as long as it can be.
        const std::size_t fromAbove = above && i >= stride && fromLeft < most && threeRepeat(i, stride)
                                          ? sameBytes(data + i, data + i - stride, most)
                                          : 0;
        // Equal lengths go to the left. With 4-byte pixels, 1000 bytes of one colour in a single
        // row become 4 literals, three matches of 258 and one of 222.
        if (fromLeft >= 3 && fromLeft >= fromAbove) {
            tokens[count++] = {std::uint16_t(fromLeft), true, false};
            i += fromLeft;
        } else if (fromAbove >= 3) {
            tokens[count++] = {std::uint16_t(fromAbove), true, true};
            i += fromAbove;
        } else {
            tokens[count++] = {data[i], false, false};
            ++i;
        }
        // A full batch that ends the data is left for the call after the loop, which marks its
        // block as the last. Empty input gives one block with just the end symbol.
        if (count == kBlockTokens && i < size) {
            blocks.write(tokens.data(), count, false);
            count = 0;
        }
    }
    blocks.write(tokens.data(), count, true);
    blocks.end();
    // The sum is of the uncompressed bytes, starts from 1 and is stored highest byte first, as
    // zlib requires.
    const std::uint32_t sum = libdeflate_adler32(1, data, size);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(sum >> shift));
}

}  // namespace orvel::decktool
