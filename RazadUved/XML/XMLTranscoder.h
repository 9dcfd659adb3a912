#pragma once

#include "RazadUved/Container/Bytes.h"

#include <memory>
#include <string>

namespace razad {

// Stand-in for a platform XML parser's encoding support: finds the encoding of
// an XML part (byte-order mark, the shape of its first bytes, its declaration)
// and converts it to UTF-8 piece by piece, with ICU or, for the encodings ICU
// has no converter for ("iso-8859-16"), the C library's iconv. Used only for
// parts not in UTF-8.
namespace XMLTranscoder {

// The name of the part's encoding, "UTF-8" when it needs no converting.
std::string detectEncoding(ByteView bytes);

// One part's conversion to UTF-8, fed its bytes in order. One thread at a time.
class Stream {
public:
    // None when neither ICU nor iconv can convert from `encoding`.
    static std::unique_ptr<Stream> open(const std::string& encoding);
    virtual ~Stream() = default;

    // Appends the UTF-8 of `input` to `out`, only whole characters: the bytes
    // of a character cut by the end of `input` wait for the next call, and
    // `final` ends the text (a cut character then becomes U+FFFD). Bytes that
    // are no character become U+FFFD; a byte-order mark at the start is
    // dropped. False when the converter fails (nothing is appended then).
    bool convert(ByteView input, bool final, Bytes& out);

protected:
    virtual bool convertPiece(ByteView input, bool final, Bytes& out) = 0;

private:
    bool atStart_ = true;
};

}  // namespace XMLTranscoder

}  // namespace razad
