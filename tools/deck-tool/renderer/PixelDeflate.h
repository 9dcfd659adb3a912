#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::decktool {

// A zlib stream (RFC 1950, deflate inside) of picture rows: `size` bytes,
// rows of `stride` bytes, pixels of `pixel` bytes. It looks for repeats only
// at the pixel before and the pixel above, where a slide repeats itself:
// flat colour, rules, the rows of a box. That is several times quicker than
// a general deflate, which tries many distances at every byte, for files
// about an eighth larger than its quickest level makes of slides. Codes are
// fitted to each block. `out` is replaced.
void deflatePixels(const std::uint8_t* data, std::size_t size, std::size_t stride, std::size_t pixel,
                   std::vector<std::uint8_t>& out);

}  // namespace orvel::decktool
